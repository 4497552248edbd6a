#pragma once
// TFTP packets of a one-client read server (RFC 1350): the requests it reads and the DATA
// and ERROR packets it writes. Pure code; numbers on the wire are big-endian.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::firmware {

inline constexpr std::size_t TFTP_BLOCK_SIZE = 512;
inline constexpr std::size_t TFTP_DATA_HEADER = 4;

enum : uint16_t { TFTP_RRQ = 1, TFTP_WRQ = 2, TFTP_DATA = 3, TFTP_ACK = 4, TFTP_ERROR = 5 };

// Error codes of RFC 1350.
enum : uint16_t {
    TFTP_ERR_UNDEFINED = 0,
    TFTP_ERR_NOT_FOUND = 1,
    TFTP_ERR_ACCESS = 2,
    TFTP_ERR_DISK_FULL = 3,
    TFTP_ERR_ILLEGAL = 4,
    TFTP_ERR_UNKNOWN_TID = 5,
    TFTP_ERR_EXISTS = 6,
    TFTP_ERR_NO_USER = 7,
};

struct TftpPacket {
    uint16_t opcode = 0;    // TFTP_RRQ, TFTP_ACK or TFTP_ERROR when Parse succeeds
    uint16_t block = 0;     // ACK
    uint16_t errorCode = 0; // ERROR
    std::string text;       // RRQ: file name; ERROR: message (both up to their NUL)
    std::string mode;       // RRQ
};

// Reads an RRQ (file name and mode, each NUL-terminated inside the datagram), an ACK (4 bytes
// or more) or an ERROR (code, then a message whose NUL may be missing). Anything else, WRQ and
// DATA included, gives false.
bool ParseTftpPacket(const uint8_t* data, std::size_t length, TftpPacket& out);

// Writes DATA (opcode, block, then length bytes, at most 512) into out, which holds
// TFTP_DATA_HEADER + TFTP_BLOCK_SIZE bytes. Returns the packet's length.
std::size_t BuildTftpData(uint8_t* out, uint16_t block, const uint8_t* data, std::size_t length);

std::vector<uint8_t> BuildTftpError(uint16_t code, std::string_view message);

} // namespace qvl::firmware

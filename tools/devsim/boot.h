#pragma once
// The boot loader's side of an upgrade: the BOOTP request it broadcasts, the reply it takes,
// the TFTP read it runs (RFC 951, RFC 2132 option 13, RFC 1350) and the check that an image
// belongs to the device. Pure code: no sockets, time passed in.

#include "text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::devsim {

inline constexpr std::size_t BOOTP_REQUEST_LENGTH = 300; // 236 fixed bytes + 64 of vendor area
inline constexpr std::size_t BOOTP_MIN_REPLY = 236;
inline constexpr uint32_t BOOTP_MAGIC = 0x63825363;
inline constexpr std::size_t TFTP_BLOCK = 512;

// op 1, htype 1, hlen 6, the MAC, xid, secs, the broadcast flag, ciaddr (host order; 0 for a
// client that does not know its address), the magic cookie and an end option. Returns the
// length written (300); out holds at least that.
std::size_t BuildBootpRequest(uint8_t* out, const MacAddress& mac, uint32_t xid, uint16_t secs,
                              uint32_t ciaddr = 0);

struct BootpReply {
    uint32_t yiaddr = 0;
    uint32_t siaddr = 0;
    uint32_t serverId = 0;   // option 54, 0 when absent
    std::string file;        // bytes 108..235 up to the first NUL
    int bootFileBlocks = -1; // option 13, -1 when absent
};

// Accepts only a BOOTREPLY (op 2) for our transaction and hardware address.
bool ParseBootpReply(const uint8_t* data, std::size_t length, uint32_t xid, const MacAddress& mac,
                     BootpReply& out);

enum : uint16_t { TFTP_RRQ = 1, TFTP_WRQ = 2, TFTP_DATA = 3, TFTP_ACK = 4, TFTP_ERROR = 5 };

std::vector<uint8_t> BuildTftpReadRequest(std::string_view file); // mode "octet"
std::vector<uint8_t> BuildTftpAck(uint16_t block);
std::vector<uint8_t> BuildTftpError(uint16_t code, std::string_view message);

struct TftpPacket {
    uint16_t opcode = 0;
    uint16_t block = 0; // DATA, ACK
    const uint8_t* data = nullptr;
    std::size_t dataLength = 0; // DATA
    uint16_t errorCode = 0;     // ERROR
    std::string errorMessage;   // ERROR
};
bool ParseTftpPacket(const uint8_t* data, std::size_t length, TftpPacket& out);

// The module code is the first 12 characters of the module name, up to a NUL.
std::string ModuleCode(std::string_view moduleName);
// True when the code, followed by a NUL byte, stands somewhere in the image.
bool ImageHoldsModuleCode(const uint8_t* image, std::size_t length, std::string_view code);

// One read transfer from the client side. The caller sends what the calls return (an empty
// vector: nothing to send) to the address and port they name, and calls OnTimer when
// NextDeadline() has passed.
class CTftpReceiver {
public:
    enum class EState { Idle, Running, Done, Failed };

    struct Settings {
        int timeoutMs = 1000;
        int maxRetries = 5; // retransmissions of one packet before giving up
        std::size_t maxBytes = 4 << 20;
        int stallAfterBlock = -1; // stop answering once this block arrived
        int errorAtBlock = -1;    // answer this block with an error and give up
    };
    struct Output {
        std::vector<uint8_t> bytes;
        uint32_t ip = 0;
        uint16_t port = 0;
    };

    Output Start(int64_t nowMs, uint32_t serverIp, uint16_t serverPort, std::string_view file,
                 const Settings& settings);
    Output OnDatagram(int64_t nowMs, uint32_t fromIp, uint16_t fromPort, const uint8_t* data,
                      std::size_t length);
    Output OnTimer(int64_t nowMs);
    int64_t NextDeadline() const; // -1 when no timer runs

    EState State() const { return m_eState; }
    bool Stalled() const { return m_bStalled; }
    const std::vector<uint8_t>& Image() const { return m_byImage; }
    const std::string& FailureReason() const { return m_strFailure; }
    int Retransmissions() const { return m_nRetransmissions; }
    int DuplicateBlocks() const { return m_nDuplicates; }
    int Blocks() const { return m_nBlocks; }
    uint16_t ServerPort() const { return m_wServerTid; }

private:
    Output Fail(std::string reason, std::vector<uint8_t> packet = {});
    Output SendLast(int64_t nowMs);

    Settings m_settings;
    EState m_eState = EState::Idle;
    uint32_t m_nServerIp = 0;
    uint16_t m_wRequestPort = 0;
    uint16_t m_wServerTid = 0; // 0 until the first DATA fixes the server's transfer port
    uint16_t m_wExpected = 1;
    std::vector<uint8_t> m_byImage;
    std::vector<uint8_t> m_byLast; // the RRQ or the last ACK, resent on time-out
    int64_t m_nDeadline = -1;
    int m_nTries = 0;
    int m_nRetransmissions = 0;
    int m_nDuplicates = 0;
    int m_nBlocks = 0;
    bool m_bStalled = false;
    std::string m_strFailure;
};

} // namespace qvl::devsim

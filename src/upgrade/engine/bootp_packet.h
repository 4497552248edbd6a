#pragma once
// The BOOTP side of a firmware run (RFC 951, options of RFC 2132): which datagrams on port 67
// are a boot loader's request, and the reply built in place over the request. Pure code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvl::firmware {

using MacAddress = std::array<uint8_t, 6>;

// Requests and replies share one buffer of this size; bytes past the request stay zero.
inline constexpr std::size_t PACKET_SIZE = 516;
inline constexpr std::size_t BOOTP_FIXED_LENGTH = 236; // op .. file, without the vendor area
inline constexpr std::size_t BOOTP_FILE_OFFSET = 108;
inline constexpr std::size_t BOOTP_FILE_LENGTH = 128;
inline constexpr std::size_t BOOTP_CIADDR_OFFSET = 12;
inline constexpr std::size_t BOOTP_GIADDR_OFFSET = 24;
inline constexpr std::size_t BOOTP_CHADDR_OFFSET = 28;
inline constexpr std::size_t BOOTP_REPLY_LENGTH = PACKET_SIZE;

enum class EBootpRequest {
    NotBootp,    // not op 1 / hlen 6, or shorter than the fixed part
    NotEthernet, // op 1 but htype is not 1 (Ethernet)
    Request,     // a BOOTREQUEST from an Ethernet client: its chaddr is in mac
};

// op 1, htype 1, hlen 6, and at least the 236 fixed bytes so that chaddr and file are there.
EBootpRequest ClassifyBootpRequest(const uint8_t* data, std::size_t length, MacAddress& mac);

// Turns the request in packet (PACKET_SIZE bytes, zero past the received length) into the
// reply: op 2, yiaddr, siaddr, the boot file (no terminator; the rest of the field as
// received), and the options from 240: message type offer, server identifier, mask
// 255.255.255.0, router 0.0.0.0, boot file size in blocks, end. Addresses in network byte
// order. bootFile longer than 128 bytes is cut to 128. Returns BOOTP_REPLY_LENGTH.
std::size_t BuildBootpReply(uint8_t* packet, uint32_t clientIp, uint32_t serverIp,
                            std::string_view bootFile, uint16_t bootFileBlocks);

} // namespace qvl::firmware

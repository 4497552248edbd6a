#pragma once
// The datagram header shared by every request and reply, message types, ports and the
// default addresses. Pure C++: no Qt, no I/O.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvl::protocol {

inline constexpr char PROTOCOL_TAG[] = "QEV-CXXX"; // 8 bytes on the wire, no terminator
inline constexpr std::size_t TAG_LENGTH = 8;
inline constexpr std::size_t OFFSET_TYPE = 8;
inline constexpr std::size_t OFFSET_FLAGS = 9;

// Requests (byte 8).
inline constexpr uint8_t MSG_QUERY = 0;
inline constexpr uint8_t MSG_SETUP_REQUEST = 2;
inline constexpr uint8_t MSG_UPGRADE_REQUEST = 5;
inline constexpr uint8_t MSG_RESET_REQUEST = 8;
inline constexpr uint8_t MSG_REBOOT_REQUEST = 11;
// Replies (low 4 bits of byte 8).
inline constexpr uint8_t MSG_DEVICE_INFO = 1;
inline constexpr uint8_t MSG_SETUP_ACK = 3;
inline constexpr uint8_t MSG_RESET_ACK = 9;
inline constexpr uint8_t MSG_REBOOT_ACK = 12;

inline constexpr uint16_t PORT_HOST_BROADCAST = 25120;
inline constexpr uint16_t PORT_HOST_MULTICAST = 25121;
inline constexpr uint16_t PORT_DEVICE_BROADCAST = 25122;
inline constexpr uint16_t PORT_DEVICE_MULTICAST = 25123;
inline constexpr uint16_t PORT_DEVICE_UNICAST = 25124;
inline constexpr uint16_t PORT_HOST_UNICAST = 25125;
inline constexpr uint16_t PORT_BOOTP_SERVER = 67;
inline constexpr uint16_t PORT_BOOTP_CLIENT = 68;
inline constexpr uint16_t PORT_TFTP = 69;

inline constexpr std::string_view DEFAULT_BROADCAST_ADDRESS = "255.255.255.255";
inline constexpr std::string_view DEFAULT_MULTICAST_GROUP = "225.1.2.3";
inline constexpr int DEFAULT_MULTICAST_TTL = 1;
inline constexpr std::string_view MODEL_TEXT = "QEV-C3XXX"; // name shown for an empty name field

inline constexpr std::size_t QUERY_LENGTH = 9;
inline constexpr std::size_t REQUEST_LENGTH = 212; // setup, reset, reboot, upgrade requests
inline constexpr std::size_t MAX_DATAGRAM = 2000;  // receive buffers and device-table slots
inline constexpr std::size_t ID_NAME_OFFSET = 10;  // identification block: name, up to 16 bytes
inline constexpr std::size_t ID_NAME_MAX = 16;
inline constexpr std::size_t ID_MAC_OFFSET = 26; // and the MAC address, 6 bytes
inline constexpr std::size_t MAC_LENGTH = 6;
inline constexpr uint8_t CONNECTION_STATE_OFFSET = 69; // replies: 0 idle, 1 client connected
// An upgrade request to a device already waiting in its boot loader: no row to take the name
// and MAC from, so these.
inline constexpr char BOOT_LOADER_NAME[] = "QVL1";
inline constexpr uint8_t BOOT_LOADER_MAC[MAC_LENGTH] = {0, 0, 0, 0, 0, 1};

// Message type of a received datagram: the low 4 bits of byte 8. The caller guarantees at
// least 9 readable bytes (receive buffers are 2000 bytes, pre-filled with 0xCC).
inline uint8_t MessageType(const uint8_t* datagram) {
    return datagram[OFFSET_TYPE] & 0x0F;
}

// The 9-byte query: the tag and type 0. Returns the length written (9); out holds >= 9 bytes.
std::size_t BuildQuery(uint8_t* out);

// A 212-byte identification request (reset, reboot, upgrade): tag, type, 1 at byte 9 for a
// reset, the name at 10 (at most 16 bytes, no terminator), the MAC at 26. Every other byte is
// 0. out holds >= 212 bytes. Returns 212.
std::size_t BuildIdentificationRequest(uint8_t* out, uint8_t type, std::string_view name,
                                       const uint8_t* mac);

// True when the 8 bytes at datagram equal the tag (a zero byte among them makes them unequal).
bool HasProtocolTag(const uint8_t* datagram);

// True for the reply types that carry a configuration (1, 3, 9, 12); pass MessageType().
bool IsConfigurationReply(uint8_t type);

} // namespace qvl::protocol

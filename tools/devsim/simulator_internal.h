#pragma once
// What the simulator's source files share: ports, limits and small text helpers.

#include "simulator.h"

#include "protocol/message.h"

#include <cstring>
#include <string>

namespace qvl::devsim::sim {

using namespace qvl::protocol;
constexpr uint16_t PORT_BROADCAST = PORT_DEVICE_BROADCAST;
constexpr uint16_t PORT_MULTICAST = PORT_DEVICE_MULTICAST;
constexpr uint16_t PORT_UNICAST = PORT_DEVICE_UNICAST;
constexpr uint32_t LIMITED_BROADCAST = 0xFFFFFFFF;
constexpr uint32_t LOOPBACK_BROADCAST = 0x7FFFFFFF;
constexpr std::size_t MAX_PENDING = 200000;
constexpr std::size_t RECEIVE_BUFFER = 4096;
constexpr int DRAIN_PER_WAKE = 256;
constexpr std::size_t MAX_IMAGES_KEPT = 16;
// The PC names this MAC when it upgrades a device that waits in its boot loader.
constexpr MacAddress BOOT_LOADER_MAC = {0, 0, 0, 0, 0, 1};

inline const char* ChannelName(int channel) {
    static const char* const NAMES[] = {"unicast", "broadcast", "multicast"};
    return NAMES[channel];
}

inline std::string Endpoint(uint32_t ip, uint16_t port) {
    return FormatIpv4(ip) + ":" + std::to_string(port);
}

inline int PrefixFor(uint32_t mask) {
    int prefix = MaskPrefix(mask);
    return prefix < 8 ? 32 : prefix;
}

inline bool SameMac(const uint8_t* at, const MacAddress& mac) {
    return std::memcmp(at, mac.data(), 6) == 0;
}

} // namespace qvl::devsim::sim

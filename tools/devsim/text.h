#pragma once
// Parsing and formatting of the small texts devsim reads from flags and fleet files and
// writes into its report: numbers, IPv4 and MAC addresses, hex dumps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvl::devsim {

using MacAddress = std::array<uint8_t, 6>;

// Whole text must be a decimal number within [min, max].
bool ParseInt(std::string_view text, long long min, long long max, long long& out);
// Decimal with an optional fraction ("5", "2.5"), within [min, max].
bool ParsePercent(std::string_view text, double& out);
// "0"/"1", "on"/"off", "yes"/"no", "true"/"false".
bool ParseBool(std::string_view text, bool& out);

// Strict dotted decimal, four parts 0..255. The result is in host byte order.
bool ParseIpv4(std::string_view text, uint32_t& out);
std::string FormatIpv4(uint32_t ip);
// Six two-digit hex groups joined by '-' or ':'.
bool ParseMac(std::string_view text, MacAddress& out);
std::string FormatMac(const MacAddress& mac); // 00-1A-2B-3C-4D-5E

std::string HexBytes(const uint8_t* data, std::size_t length); // lowercase, no separators

// Prefix length of a contiguous netmask, or -1 when the mask has holes.
int MaskPrefix(uint32_t mask);

inline bool IsLoopback(uint32_t ip) {
    return (ip >> 24) == 127;
}
inline bool IsMulticast(uint32_t ip) {
    return (ip >> 28) == 0xE;
}

} // namespace qvl::devsim

#pragma once
// IPv4 addresses typed by a user or read from a file: exactly four decimal parts 0..255
// separated by dots, each of one to three digits, nothing before, between or after them.
// Leading zeros are decimal ("192.168.0.050" is 192.168.0.50), never octal as inet_aton
// reads them. Pure C++: no Qt, no I/O.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qvl::protocol {

// The four parts in dotted order, or nothing when the text is not such an address.
std::optional<std::array<uint8_t, 4>> ParseDottedQuad(std::string_view text);

// The same address as a 32-bit number in host byte order (first part in the high byte).
std::optional<uint32_t> ParseDottedQuadValue(std::string_view text);

// True for 224.0.0.0 to 239.255.255.255.
constexpr bool IsMulticastValue(uint32_t nAddress) {
    return (nAddress >> 28) == 0xE;
}

} // namespace qvl::protocol

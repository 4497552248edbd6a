/*
 * Parses dotted IPv4 text in one left-to-right pass, either to four bytes or to a number built
 * from them. Both forms accept the same text because the second calls the first.
 */
#include "protocol/ipv4_text.h"

namespace qvl::protocol {

std::optional<std::array<uint8_t, 4>> ParseDottedQuad(std::string_view text) {
    std::array<uint8_t, 4> parts{};
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        unsigned value = 0;
        int digits = 0;
        // Reading up to four digits lets the check below reject "0001" by its length, and keeps
        // value at 9999 or less, so it cannot overflow.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + unsigned(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return std::nullopt;
        parts[std::size_t(part)] = uint8_t(value);
    }
    if (pos != text.size())
        return std::nullopt;
    return parts;
}

std::optional<uint32_t> ParseDottedQuadValue(std::string_view text) {
    const auto parts = ParseDottedQuad(text);
    if (!parts)
        return std::nullopt;
    return uint32_t((*parts)[0]) << 24 | uint32_t((*parts)[1]) << 16 | uint32_t((*parts)[2]) << 8 |
           uint32_t((*parts)[3]);
}

} // namespace qvl::protocol

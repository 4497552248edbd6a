/*
 * Converts between text and numbers, addresses and hex without using the locale. The parsers
 * accept only a complete match and write their output argument just before returning true, so a
 * caller's default survives bad input. IPv4 parsing builds on the integer parser, and MAC parsing
 * on a hex digit helper.
 */
#include "text.h"

#include <charconv>

namespace qvl::devsim {

// Comparing ptr with end rejects trailing characters such as "12x"; from_chars itself takes no
// leading space or plus sign.
bool ParseInt(std::string_view text, long long min, long long max, long long& out) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max)
        return false;
    out = value;
    return true;
}

bool ParsePercent(std::string_view text, double& out) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // The range test is negated so that NaN, which fails every comparison, is rejected too. The
    // fixed format leaves an exponent unread, so "1e1" fails on ptr.
    if (text.empty() || ec != std::errc() || ptr != end || !(value >= 0.0 && value <= 100.0))
        return false;
    out = value;
    return true;
}

bool ParseBool(std::string_view text, bool& out) {
    if (text == "1" || text == "on" || text == "yes" || text == "true") {
        out = true;
        return true;
    }
    if (text == "0" || text == "off" || text == "no" || text == "false") {
        out = false;
        return true;
    }
    return false;
}

bool ParseIpv4(std::string_view text, uint32_t& out) {
    uint32_t ip = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part runs to the end of the text, so in "1.2.3.4.5" it is "4.5", which ParseInt
        // refuses.
        std::size_t dot = part < 3 ? text.find('.', pos) : text.size();
        if (dot == std::string_view::npos || dot == pos || dot - pos > 3)
            return false;
        long long value = 0;
        if (!ParseInt(text.substr(pos, dot - pos), 0, 255, value))
            return false;
        ip = (ip << 8) | static_cast<uint32_t>(value);
        pos = dot + 1;
    }
    out = ip;
    return true;
}

std::string FormatIpv4(uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
           std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseMac(std::string_view text, MacAddress& out) {
    if (text.size() != 17)
        return false;
    MacAddress mac{};
    // The first separator fixes the one for the whole text, so mixing '-' and ':' fails.
    const char separator = text[2];
    if (separator != '-' && separator != ':')
        return false;
    for (int i = 0; i < 6; ++i) {
        int hi = HexDigit(text[i * 3]);
        int lo = HexDigit(text[i * 3 + 1]);
        // Each group takes three characters, except the sixth, which has no separator after it.
        if (hi < 0 || lo < 0 || (i < 5 && text[i * 3 + 2] != separator))
            return false;
        mac[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    out = mac;
    return true;
}

std::string FormatMac(const MacAddress& mac) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 6; ++i) {
        if (i)
            text += '-';
        text += DIGITS[mac[i] >> 4];
        text += DIGITS[mac[i] & 0xF];
    }
    return text;
}

std::string HexBytes(const uint8_t* data, std::size_t length) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text += DIGITS[data[i] >> 4];
        text += DIGITS[data[i] & 0xF];
    }
    return text;
}

// Counts leading one bits, then rebuilds the mask from that count: 0xFFFFFF00 gives 24, while
// 0xFF00FF00 stops at 8, rebuilds as 0xFF000000 and yields -1.
int MaskPrefix(uint32_t mask) {
    int prefix = 0;
    while (prefix < 32 && (mask & (0x80000000u >> prefix)))
        ++prefix;
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
    uint32_t expected = prefix == 0 ? 0 : ~0u << (32 - prefix);
    return mask == expected ? prefix : -1;
}

} // namespace qvl::devsim

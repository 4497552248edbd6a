/*
 * Turns datagram bytes into display text and typed text back into numbers, and codes output words.
 * Nothing here keeps state or takes a buffer length, so the caller must supply enough readable
 * bytes. The name readers expect the start of the datagram, while the address, MAC and output-word
 * functions expect a pointer to the field itself. The parsers report no errors: text without a
 * leading number gives 0.
 */
#include "protocol/config_record.h"

#include "protocol/message.h"

#include <climits>

namespace qvl::protocol {

namespace {

uint8_t SwapNibbles(uint8_t by) {
    // The shift is done in int, so the cast must drop the bits above the byte: 0x12 gives 0x121,
    // then 0x21.
    return uint8_t(by << 4 | by >> 4);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char HEX_UPPER[] = "0123456789ABCDEF";
const char HEX_LOWER[] = "0123456789abcdef";

} // namespace

std::array<uint8_t, 2> EncodeOutputWord(uint16_t w) {
    return {uint8_t(~SwapNibbles(uint8_t(w >> 8))), uint8_t(~SwapNibbles(uint8_t(w)))};
}

uint16_t DecodeOutputWord(const uint8_t* p) {
    // Swapping is its own inverse and complementing works bit by bit, so both bytes can be
    // complemented together at the end: DE BC swaps to 0xEDCB, whose complement is 0x1234.
    return uint16_t(~(SwapNibbles(p[0]) << 8 | SwapNibbles(p[1])));
}

std::string Ipv4Text(const uint8_t* p) {
    std::string str;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            str += '.';
        str += std::to_string(p[i]);
    }
    return str;
}

std::string MacText(const uint8_t* p) {
    std::string str;
    for (std::size_t i = 0; i < MAC_LENGTH; ++i) {
        if (i > 0)
            str += '-';
        str += HEX_UPPER[p[i] >> 4];
        str += HEX_UPPER[p[i] & 0x0F];
    }
    return str;
}

std::string DefaultDeviceName(int nRow) {
    return std::string(MODEL_TEXT) + std::to_string(nRow + 1);
}

std::string DeviceNameText(const uint8_t* d) {
    constexpr ConfigField f = ConfigDatagram::DEVICE_NAME;
    std::string str;
    // A name that fills the field has no terminating 0, so the bound is tested before the byte.
    for (std::size_t i = f.m_nOffset; i < f.End() && d[i] != 0; ++i) {
        // 0xCC is what a receive buffer holds where a short reply did not reach.
        if (d[i] != 0xCC)
            str += char(d[i]);
    }
    return str;
}

std::string DeviceNameText(const uint8_t* d, int nRow) {
    std::string str = DeviceNameText(d);
    return str.empty() ? DefaultDeviceName(nRow) : str;
}

std::string ModuleNameText(const uint8_t* d) {
    constexpr ConfigField f = ConfigDatagram::MODULE_NAME;
    std::string str;
    for (std::size_t i = f.m_nOffset; i < f.End() && d[i] != 0; ++i)
        str += char(d[i]);
    return str;
}

std::string ModuleNameText(const uint8_t* d, int nRow) {
    std::string str = ModuleNameText(d);
    return str.empty() ? DefaultDeviceName(nRow) : str;
}

std::string OutputWordText(uint16_t w) {
    // The loop below drops leading zeros and would leave an empty string for 0.
    if (w == 0)
        return "0";
    std::string str;
    for (int nShift = 12; nShift >= 0; nShift -= 4) {
        const int nDigit = (w >> nShift) & 0x0F;
        // Zeros count once a digit has been written: 0x0a05 gives "a05".
        if (nDigit != 0 || !str.empty())
            str += HEX_LOWER[nDigit];
    }
    return str;
}

uint16_t ParseOutputWordText(std::string_view str) {
    unsigned v = 0;
    // Four digits reach at most 0xFFFF, so the final cast loses nothing.
    for (std::size_t i = 0; i < str.size() && i < 4; ++i) {
        const int nDigit = HexDigit(str[i]);
        if (nDigit < 0)
            break;
        v = v * 16 + unsigned(nDigit);
    }
    return uint16_t(v);
}

int ParseDecimal(std::string_view str) {
    std::size_t i = 0;
    while (i < str.size() && (str[i] == ' ' || (str[i] >= '\t' && str[i] <= '\r')))
        ++i;
    bool bNegative = false;
    if (i < str.size() && (str[i] == '+' || str[i] == '-'))
        bNegative = str[i++] == '-';
    long long v = 0;
    for (; i < str.size() && str[i] >= '0' && str[i] <= '9'; ++i) {
        if (v <= INT_MAX) // further digits cannot bring it back into range
            v = v * 10 + (str[i] - '0');
    }
    // The sign is applied before clamping so that -2147483648, whose magnitude exceeds INT_MAX,
    // comes out exactly.
    if (bNegative)
        v = -v;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

} // namespace qvl::protocol

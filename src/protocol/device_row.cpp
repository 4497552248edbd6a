/*
 * Converts a stored reply into the strings of one list row, and typed MAC text back into bytes.
 * Row building delegates field decoding to the config_record accessors; the parser is independent
 * of it and returns nothing on malformed text.
 */
#include "protocol/device_row.h"

#include "protocol/config_record.h"
#include "protocol/message.h"

#include <charconv>

namespace qvl::protocol {

// No length is passed, so slot must be readable at least through byte 69, the connection state.
DeviceRowTexts DeviceRowTextsOf(const uint8_t* slot, int nRow, bool bDefaultName) {
    DeviceRowTexts row;
    row.m_strNumber = std::to_string(nRow + 1);
    row.m_strName = bDefaultName ? DeviceNameText(slot, nRow) : DeviceNameText(slot);
    row.m_strMac = MacText(slot + ID_MAC_OFFSET);
    row.m_strDhcp = GetDhcp(slot) ? "Enable" : "Disable";
    row.m_strIp = Ipv4Text(slot, ConfigDatagram::DYNAMIC_IP);
    row.m_strPort = std::to_string(GetListPort(slot));
    row.m_strMode = GetMode(slot) ? "Slave" : "Master";
    row.m_strStatus = std::string(ConnectionStateText(GetConnectionState(slot)));
    return row;
}

std::string_view ConnectionStateText(uint8_t state) {
    switch (state) {
    case 0:
        return "Idle";
    case 1:
        return "Connected";
    default:
        return "Unknown";
    }
}

std::optional<std::array<uint8_t, 6>> ParseMacText(std::string_view text) {
    constexpr std::size_t LENGTH = 6 * 2 + 5;
    // The length test comes first: it makes text[2] and every later pair access valid, the last
    // pair being characters 15 and 16.
    if (text.size() != LENGTH || (text[2] != '-' && text[2] != ':'))
        return std::nullopt;
    std::array<uint8_t, 6> mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        const char* pair = text.data() + i * 3;
        if (i > 0 && pair[-1] != text[2])
            return std::nullopt;
        unsigned value = 0;
        const auto [end, error] = std::from_chars(pair, pair + 2, value, 16);
        // from_chars succeeds after a single digit, so the end test is what rejects pairs such as
        // "1-" or "0x".
        if (error != std::errc() || end != pair + 2)
            return std::nullopt;
        mac[i] = uint8_t(value);
    }
    return mac;
}

} // namespace qvl::protocol

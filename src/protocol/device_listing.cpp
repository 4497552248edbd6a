#include "protocol/device_listing.h"

#include "protocol/config_codec.h"

#include <cstdio>

namespace qvl::protocol {

namespace {

bool IsControl(unsigned char c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

void AppendUtf8(std::string& out, unsigned char c) {
    if (c < 0x80) {
        out += char(c);
    } else {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string SafeText(std::string_view latin1) {
    std::string out;
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (IsControl(c)) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", unsigned(c));
            out += buffer;
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::string JsonString(std::string_view latin1) {
    std::string out = "\"";
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (IsControl(c)) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(c));
            out += buffer;
        } else {
            AppendUtf8(out, c);
        }
    }
    return out + "\"";
}

std::string CsvField(std::string_view latin1) {
    std::string text = SafeText(latin1);
    const bool bQuote = text.find_first_of(",\"") != std::string::npos ||
                        (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!bQuote)
        return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

DeviceRecord DeviceRecordOf(const uint8_t* slot, int nRow) {
    DeviceRecord record;
    record.m_row = DeviceRowTextsOf(slot, nRow, true);
    NetworkPageValues net;
    SerialPageValues serial;
    int nDhcpDecoded = 0;
    DecodeConfigReply(slot, nRow, net, serial, nDhcpDecoded);
    record.m_strModule = net.m_strModuleName;
    record.m_nDeviceType = net.m_nDeviceType;
    record.m_nFirmwareVersion = net.m_nFirmwareVersion;
    return record;
}

const std::vector<std::string_view>& DeviceKeys() {
    static const std::vector<std::string_view> s_keys = {"no",
                                                         "name",
                                                         "mac",
                                                         "dhcp",
                                                         "ip",
                                                         "port",
                                                         "mode",
                                                         "status",
                                                         "module",
                                                         "device_type",
                                                         "firmware_version"};
    return s_keys;
}

std::vector<DeviceCell> DeviceCellsOf(const DeviceRecord& d) {
    return {{d.m_row.m_strNumber, true},
            {d.m_row.m_strName, false},
            {d.m_row.m_strMac, false},
            {d.m_row.m_strDhcp, false},
            {d.m_row.m_strIp, false},
            {d.m_row.m_strPort, true},
            {d.m_row.m_strMode, false},
            {d.m_row.m_strStatus, false},
            {d.m_strModule, false},
            {std::to_string(d.m_nDeviceType), true},
            {std::to_string(d.m_nFirmwareVersion), true}};
}

std::string DevicesCsv(const std::vector<DeviceRecord>& devices) {
    std::string out;
    for (std::size_t i = 0; i < DeviceKeys().size(); ++i) {
        if (i)
            out += ',';
        out += DeviceKeys()[i];
    }
    out += "\n";
    for (const DeviceRecord& d : devices) {
        const std::vector<DeviceCell> cells = DeviceCellsOf(d);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i)
                out += ',';
            out += CsvField(cells[i].m_strText);
        }
        out += "\n";
    }
    return out;
}

} // namespace qvl::protocol

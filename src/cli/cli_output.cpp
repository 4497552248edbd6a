#include "cli/cli_output.h"

#include "protocol/config_codec.h"
#include "protocol/config_item_names.h"
#include "protocol/config_items.h"

#include <algorithm>
#include <cstdio>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HIDDEN[] = "(hidden)";

// Display width of SafeText: one column per character.
std::size_t Width(const std::string& utf8) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two bytes of 0xE9
    // count as one column.
    return std::size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string Padded(const std::string& text, std::size_t width) {
    // The comparison comes first because the sizes are unsigned: subtracting a larger width would
    // wrap to a huge count. Text that is too long is returned uncut.
    return text + std::string(width > Width(text) ? width - Width(text) : 0, ' ');
}

} // namespace

ReplyValues DecodeReply(const uint8_t* slot, int nRow) {
    ReplyValues values;
    int nDhcpDecoded = 0;
    // The last output is required by the call but dropped here; callers get only the two pages.
    DecodeConfigReply(slot, nRow, values.m_net, values.m_serial, nDhcpDecoded);
    return values;
}

std::string DevicesPlain(const std::vector<DeviceRecord>& devices) {
    static const std::vector<std::string> s_headers = {
        "NO.",  "Device Name", "MAC Address", "DHCP", "IP",      "Port",
        "Mode", "Status",      "Module",      "Type", "Firmware"};
    std::vector<std::vector<std::string>> rows{s_headers};
    for (const DeviceRecord& d : devices) {
        std::vector<std::string> row;
        for (const DeviceCell& cell : DeviceCellsOf(d))
            row.push_back(SafeText(cell.m_strText));
        rows.push_back(std::move(row));
    }
    std::vector<std::size_t> widths(s_headers.size(), 0);
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], Width(row[c]));
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? Padded(row[c], widths[c] + 2) : row[c];
        out += line + "\n";
    }
    return out;
}

std::string DeviceJson(const DeviceRecord& device) {
    const std::vector<DeviceCell> cells = DeviceCellsOf(device);
    std::string out = "{";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += ",";
        out += JsonString(DeviceKeys()[i]) + ":";
        out += cells[i].m_bNumber ? cells[i].m_strText : JsonString(cells[i].m_strText);
    }
    return out + "}\n";
}

std::vector<ItemLine> DeviceItems(const uint8_t* slot, int nRow) {
    const ReplyValues values = DecodeReply(slot, nRow);
    std::vector<ItemLine> items;
    for (int k = 0; k < CONFIG_ITEM_COUNT; ++k) {
        std::string text = ConfigItemListingText(k, slot, values.m_net, values.m_serial);
        // Masking happens here, before the plain or JSON formatter sees the item, and tests the
        // decoded number rather than the listing text.
        if (k == ITEM_DEVICE_PASSWORD && values.m_net.m_wDevicePassword != SENTINEL_PASSWORD)
            text = HIDDEN;
        items.push_back({k, ConfigItemName(k), std::move(text)});
    }
    return items;
}

std::string ItemsPlain(const std::vector<ItemLine>& items) {
    std::size_t nWidth = 0;
    for (const ItemLine& item : items)
        nWidth = std::max(nWidth, item.m_strName.size());
    std::string out;
    for (const ItemLine& item : items) {
        char index[8];
        std::snprintf(index, sizeof index, "%2d  ", item.m_nIndex);
        out += index + Padded(item.m_strName, nWidth + 2) + SafeText(item.m_strText) + "\n";
    }
    return out;
}

std::string ItemsJson(const std::vector<ItemLine>& items) {
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ",";
        // Values are all written as JSON strings, even numeric ones, unlike in DeviceJson.
        out += JsonString(items[i].m_strName) + ":" + JsonString(items[i].m_strText);
    }
    return out + "}\n";
}

} // namespace qvlctl

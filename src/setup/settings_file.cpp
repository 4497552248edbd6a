#include "setup/settings_file.h"

#include "protocol/ipv4_text.h"

namespace qvl::setup {

using namespace qvl::protocol;

namespace {

// A space ends a value too, so a text with a space inside would come back cut off.
bool EndsValue(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

std::string LineList(const std::vector<int>& lines) {
    std::string str = lines.size() == 1 ? "Line " : "Lines ";
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (n > 0)
            str += ", ";
        str += std::to_string(lines[n]);
    }
    return str;
}

} // namespace

// Passwords are written as blanks and passed over when loading.
bool IsPasswordItem(int i) {
    return i == ITEM_NEW_PASSWORD || i == ITEM_DEVICE_PASSWORD;
}

bool IsAddressItem(int i) {
    switch (i) {
    case ITEM_STATIC_IP:
    case ITEM_CLIENT_IP:
    case ITEM_NETMASK:
    case ITEM_GATEWAY:
    case ITEM_DNS:
        return true;
    default:
        return i >= ITEM_UID_IP_FIRST && i < ITEM_UID_IP_FIRST + 7;
    }
}

bool IsSavableDeviceName(std::string_view name) {
    for (char c : name) {
        // Unsigned, because bytes from 0x80 up could be negative as plain char and would then be
        // refused as control characters.
        const auto by = static_cast<unsigned char>(c);
        if (by <= 0x20 || by == 0x7F)
            return false;
    }
    return true;
}

std::string BuildSettingsFile(const ConfigItemTexts& texts) {
    std::string str;
    str.reserve(CONFIG_ITEM_COUNT * 64);
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i) {
        const std::size_t nStart = str.size();
        if (!IsPasswordItem(i))
            str += texts[std::size_t(i)];
        // Pads short values only; a longer one is not cut.
        if (str.size() - nStart < SETTINGS_VALUE_WIDTH)
            str.append(SETTINGS_VALUE_WIDTH - (str.size() - nStart), ' ');
        str += CommentRecord(i);
    }
    return str;
}

// Item i is line i + 1. "1\n\n5" gives "1", an empty value and "5", with m_nItems at 3; a shorter
// file simply holds fewer items. Only an oversized file yields no result.
std::optional<SettingsFileValues> ParseSettingsFile(std::string_view data) {
    if (data.size() > SETTINGS_FILE_MAX_BYTES)
        return std::nullopt;
    SettingsFileValues values;
    std::size_t pos = 0;
    for (int i = 0; i < CONFIG_ITEM_COUNT && pos < data.size(); ++i) {
        std::size_t end = pos;
        while (end < data.size() && !EndsValue(data[end]))
            ++end;
        values.m_strValues[std::size_t(i)] = std::string(data.substr(pos, end - pos));
        values.m_nItems = i + 1;
        // LF ends a line whether a CR stands before it or not.
        const std::size_t nLineEnd = data.find('\n', end);
        pos = nLineEnd == std::string_view::npos ? data.size() : nLineEnd + 1;
    }
    return values;
}

LoadAction ClassifyLoadValue(int i, std::string_view value) {
    if (IsPasswordItem(i))
        return LoadAction::Skip;
    // An empty address is not refused here but offered, so the callback decides about it.
    if (IsAddressItem(i) && !value.empty() && !ParseDottedQuad(value))
        return LoadAction::RefuseAddress;
    return LoadAction::Offer;
}

// With nothing to report the text is empty. If both lists have entries, a blank line separates the
// two parts.
std::string LoadNoticeText(const std::vector<int>& emptyLines,
                           const std::vector<int>& refusedAddressLines) {
    std::string str;
    if (!emptyLines.empty())
        str = "Item is empty!!\n" + LineList(emptyLines);
    if (!refusedAddressLines.empty()) {
        if (!str.empty())
            str += "\n\n";
        str += "Not an IP address of four numbers 0 to 255, left as it was:\n" +
               LineList(refusedAddressLines);
    }
    return str;
}

} // namespace qvl::setup

#include "settings/settings_file.h"

#include "protocol/config_limits.h"
#include "protocol/ipv4_text.h"

namespace qvl::setup {

using namespace qvl::protocol;

namespace {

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

bool IsPasswordItem(int i) {
    return i == ITEM_NEW_PASSWORD || i == ITEM_DEVICE_PASSWORD;
}

bool IsAddressItem(int i) {
    // The dynamic listening IP is the one address the user cannot change.
    const ConfigItem* pItem = FindConfigItem(i);
    return pItem && pItem->m_nTextKind == TextKind::Ipv4 && !pItem->m_bReadOnly;
}

bool IsSavableDeviceName(std::string_view name) {
    for (char c : name) {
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
        if (str.size() - nStart < SETTINGS_VALUE_WIDTH)
            str.append(SETTINGS_VALUE_WIDTH - (str.size() - nStart), ' ');
        str += CommentRecord(i);
    }
    return str;
}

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

LoadAction ClassifyLoadValue(int i, std::string_view value, const LoadContext& context) {
    if (IsPasswordItem(i))
        return LoadAction::Skip;
    if (IsAddressItem(i) && !value.empty() && !ParseDottedQuad(value))
        return LoadAction::RefuseAddress;
    // An empty value is the sheet's to report; the keep-alive list is never taken from a file.
    if (!context.m_shown || !context.m_reported || value.empty() || i == ITEM_KEEP_ALIVE ||
        SameItemValue(i, value, context.m_reported(i)))
        return LoadAction::Offer;
    const std::string strValue(value);
    const ConfigFault fault =
        CheckItemValue(i, [&](int k) { return k == i ? strValue : context.m_shown(k); });
    return fault == ConfigFault::None ? LoadAction::Offer : LoadAction::RefuseValue;
}

LoadOutcome LoadSettingsValues(const SettingsFileValues& values,
                               const std::function<int(const std::string&, int)>& offer,
                               const std::function<void()>& afterItem, const LoadContext& context) {
    LoadOutcome outcome;
    for (int i = 0; i < values.m_nItems; ++i) {
        const std::string& value = values.m_strValues[std::size_t(i)];
        switch (ClassifyLoadValue(i, value, context)) {
        case LoadAction::Offer:
            if (offer(value, i) != 1)
                outcome.m_emptyLines.push_back(i + 1);
            break;
        case LoadAction::RefuseAddress:
            outcome.m_refusedAddressLines.push_back(i + 1);
            break;
        case LoadAction::RefuseValue:
            outcome.m_refusedValueLines.push_back(i + 1);
            break;
        case LoadAction::Skip:
            break;
        }
        if (afterItem)
            afterItem();
    }
    return outcome;
}

std::string LoadNoticeText(const std::vector<int>& emptyLines,
                           const std::vector<int>& refusedAddressLines,
                           const std::vector<int>& refusedValueLines) {
    std::string str;
    if (!emptyLines.empty())
        str = "Item is empty!!\n" + LineList(emptyLines);
    if (!refusedAddressLines.empty()) {
        if (!str.empty())
            str += "\n\n";
        str += "Not an IP address of four numbers 0 to 255, left as it was:\n" +
               LineList(refusedAddressLines);
    }
    if (!refusedValueLines.empty()) {
        if (!str.empty())
            str += "\n\n";
        str += "Not a value the setting offers, left as it was:";
        for (const int nLine : refusedValueLines) {
            const ConfigItem* pItem = FindConfigItem(nLine - 1);
            if (pItem == nullptr)
                continue;
            str += "\nLine " + std::to_string(nLine) + ", " + std::string(pItem->m_strMeaning) +
                   ": " + AcceptedValuesText(nLine - 1);
        }
    }
    return str;
}

} // namespace qvl::setup

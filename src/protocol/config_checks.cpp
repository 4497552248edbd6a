/*
 * Decides whether a configuration's texts may go into a setup request. CheckConfigTexts walks the
 * item table in order, fetching texts through the callback and returning at the first refusal, so
 * one fault is reported at a time. The DHCP text is read up front because it decides whether two
 * address items may be empty.
 */
#include "protocol/config_checks.h"

#include "protocol/config_items.h"
#include "protocol/config_record.h"
#include "protocol/ipv4_text.h"

namespace qvl::protocol {

namespace {

constexpr int PORT_MIN = 100;
constexpr int PORT_MAX = 65535;

// One byte per character and no control characters.
bool IsStorableName(std::u16string_view name) {
    for (const char16_t c : name) {
        if (c > 0xFF || c < 0x20 || (c >= 0x7F && c < 0xA0))
            return false;
    }
    return true;
}

} // namespace

ConfigCheck CheckConfigTexts(const std::function<std::string(int)>& itemText,
                             std::u16string_view name, std::string_view reportedName) {
    // Only the exact text "0" counts as off; with "-1" or an empty text no address is required.
    const bool bDhcpOff = itemText(ITEM_DHCP) == "0";
    for (const ConfigItem& item : CONFIG_ITEMS) {
        const int i = item.m_nIndex;
        if (i == ITEM_DEVICE_NAME) {
            if (name.find(u' ') != std::u16string_view::npos ||
                (name != NameUnits(reportedName) && !IsStorableName(name)))
                return {ConfigFault::Name, i};
        } else if (i == ITEM_DATA_PORT || i == ITEM_CLIENT_PORT) {
            const int nPort = ParseDecimal(itemText(i));
            if (nPort < PORT_MIN || nPort > PORT_MAX)
                return {ConfigFault::Port, i};
        } else if (item.m_nTextKind == TextKind::Ipv4 && !item.m_bDecodingOnly) {
            const std::string strText = itemText(i);
            // 0.0.0.0 as the device's own address or mask would leave it unreachable.
            const bool bRequired = bDhcpOff && (i == ITEM_STATIC_IP || i == ITEM_NETMASK);
            const bool bValid = strText.empty() ? !bRequired : ParseDottedQuad(strText).has_value();
            if (!bValid)
                return {ConfigFault::Address, i};
        }
    }
    return {};
}

std::u16string NameUnits(std::string_view latin1) {
    std::u16string units;
    units.reserve(latin1.size());
    // The cast through uint8_t stops sign extension: byte 0xE9 must become U+00E9, not 0xFFE9,
    // where char is signed.
    for (const char c : latin1)
        units.push_back(char16_t(uint8_t(c)));
    return units;
}

} // namespace qvl::protocol

#include "protocol/config_checks.h"

#include "protocol/config_items.h"
#include "protocol/config_limits.h"
#include "protocol/config_record.h"
#include "protocol/ipv4_text.h"

#include <optional>

namespace qvl::protocol {

namespace {

constexpr int PORT_MIN = SUBMIT_PORT_MIN;
constexpr int PORT_MAX = U16_MAX;

// One byte per character and no control characters.
bool IsStorableName(std::u16string_view name) {
    for (const char16_t c : name) {
        if (c > 0xFF || c < 0x20 || (c >= 0x7F && c < 0xA0))
            return false;
    }
    return true;
}

// A whole decimal integer, an optional sign and digits only: the exchange of a number edit
// refuses anything else, where the encoder would read "42abc" as 42.
std::optional<long long> WholeDecimal(std::string_view text) {
    std::size_t pos = 0;
    bool bNegative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        bNegative = text[pos++] == '-';
    if (pos == text.size() || text.size() - pos > 9)
        return std::nullopt;
    long long v = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9')
            return std::nullopt;
        v = v * 10 + (text[pos] - '0');
    }
    return bNegative ? -v : v;
}

bool IsDhcpOff(const ItemTextFn& itemText) {
    const std::string strDhcp = itemText(ITEM_DHCP);
    return !strDhcp.empty() && ParseDecimal(strDhcp) == 0;
}

// A listening address no host can be reached at: none, every host, a group, or the directed
// broadcast of its own segment.
bool IsUnusableStaticAddress(uint32_t nAddress, std::optional<uint32_t> nMask) {
    if (nAddress == 0 || nAddress == 0xFFFFFFFFu || IsMulticastValue(nAddress))
        return true;
    // A /31 or /32 has no broadcast address of its own.
    return nMask && IsContiguousNetmask(*nMask) && (~*nMask) > 1u &&
           (nAddress | *nMask) == 0xFFFFFFFFu;
}

} // namespace

bool SameItemValue(int i, std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    const ConfigItem* pItem = FindConfigItem(i);
    if (pItem == nullptr || a.empty() || b.empty())
        return false;
    switch (pItem->m_nTextKind) {
    case TextKind::Ipv4: {
        const auto nA = ParseDottedQuadValue(a);
        return nA && nA == ParseDottedQuadValue(b);
    }
    case TextKind::Number:
    case TextKind::ListIndex:
    case TextKind::KeepAliveList:
    case TextKind::CheckBox:
    case TextKind::ModeRadio:
        return ParseDecimal(a) == ParseDecimal(b);
    default:
        return false;
    }
}

ConfigFault CheckItemValue(int i, const ItemTextFn& itemText) {
    const ItemAccepts accepts = ChangeableAccepts(i);
    if (accepts.m_nKind == AcceptKind::None)
        return ConfigFault::None;
    const std::string strText = itemText(i);
    switch (accepts.m_nKind) {
    case AcceptKind::None:
        break;
    case AcceptKind::Choice:
    case AcceptKind::Number: {
        const std::optional<long long> v = WholeDecimal(strText);
        if (!v || *v < accepts.m_nMin || *v > accepts.m_nMax)
            return ConfigFault::Value;
        break;
    }
    case AcceptKind::Text:
        if (strText.size() > std::size_t(accepts.m_nMax))
            return i == ITEM_DEVICE_NAME ? ConfigFault::Name : ConfigFault::Value;
        break;
    case AcceptKind::Address: {
        if (strText.empty())
            break; // whether it may be empty is Submit's address rule
        const std::optional<uint32_t> nAddress = ParseDottedQuadValue(strText);
        if (!nAddress)
            return ConfigFault::Address;
        if (i == ITEM_NETMASK && !IsContiguousNetmask(*nAddress))
            return ConfigFault::Netmask;
        if (i == ITEM_STATIC_IP && IsDhcpOff(itemText) &&
            IsUnusableStaticAddress(*nAddress, ParseDottedQuadValue(itemText(ITEM_NETMASK))))
            return ConfigFault::StaticAddress;
        break;
    }
    }
    return ConfigFault::None;
}

ConfigCheck CheckConfigTexts(const ItemTextFn& itemText, std::u16string_view name,
                             const ItemTextFn& currentText) {
    const bool bDhcpOff = IsDhcpOff(itemText);
    const auto changed = [&](int i) { return !SameItemValue(i, itemText(i), currentText(i)); };
    for (const ConfigItem& item : CONFIG_ITEMS) {
        const int i = item.m_nIndex;
        if (i == ITEM_DEVICE_NAME) {
            const bool bOwn = name == NameUnits(currentText(ITEM_DEVICE_NAME));
            if (name.find(u' ') != std::u16string_view::npos ||
                (!bOwn &&
                 (!IsStorableName(name) || name.size() > std::size_t(ChangeableAccepts(i).m_nMax))))
                return {ConfigFault::Name, i};
            continue;
        }
        if (i == ITEM_DATA_PORT || i == ITEM_CLIENT_PORT) {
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
        // The static IP's rules depend on the DHCP switch and the netmask too.
        const bool bCheck =
            changed(i) || (i == ITEM_STATIC_IP && (changed(ITEM_DHCP) || changed(ITEM_NETMASK)));
        if (!bCheck)
            continue;
        if (const ConfigFault fault = CheckItemValue(i, itemText); fault != ConfigFault::None)
            return {fault, i};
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

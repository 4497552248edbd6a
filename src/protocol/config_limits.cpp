#include "protocol/config_limits.h"

#include <span>

namespace qvl::protocol {

namespace {

std::span<const std::string_view> ListEntries(int i) {
    switch (i) {
    case ITEM_MODE:
        return MODE_ENTRIES;
    case ITEM_DHCP:
        return DHCP_ENTRIES;
    case ITEM_BAUD_RATE:
        return BAUD_RATE_ENTRIES;
    case ITEM_DATA_BITS:
        return DATA_BITS_ENTRIES;
    case ITEM_PARITY:
        return PARITY_ENTRIES;
    case ITEM_STOP_BITS:
        return STOP_BITS_ENTRIES;
    case ITEM_FLOW_CONTROL:
        return FLOW_CONTROL_ENTRIES;
    case ITEM_HEART_BEAT:
        return HEART_BEAT_ENTRIES;
    case ITEM_POLLING:
        return POLLING_ENTRIES;
    case ITEM_CHECKSUM:
        return CHECKSUM_ENTRIES;
    case ITEM_SYSTEM_MODE:
        return SYSTEM_MODE_ENTRIES;
    default:
        return {}; // check boxes; lists whose entries are their own numbers
    }
}

} // namespace

std::string AcceptedValuesText(int i) {
    const ItemAccepts accepts = ChangeableAccepts(i);
    const std::string strMin = std::to_string(accepts.m_nMin);
    const std::string strMax = std::to_string(accepts.m_nMax);
    switch (accepts.m_nKind) {
    case AcceptKind::None:
        return {};
    case AcceptKind::Choice: {
        std::string str = accepts.m_nMax - accepts.m_nMin == 1 ? strMin + " or " + strMax
                                                               : strMin + " to " + strMax;
        const std::span<const std::string_view> entries = ListEntries(i);
        if (i == ITEM_MAX_CONNECTION)
            return str + " (the entries \"1\" to \"" + std::to_string(ListEntryCount(i)) + "\")";
        if (entries.empty())
            return str;
        str += " (";
        for (std::size_t n = 0; n < entries.size(); ++n) {
            if (n > 0)
                str += ", ";
            str += std::to_string(n) + " ";
            str += entries[n];
        }
        return str + ")";
    }
    case AcceptKind::Number:
        return "a number from " + strMin + " to " + strMax;
    case AcceptKind::Text:
        return "at most " + strMax + " characters";
    case AcceptKind::Address:
        if (i == ITEM_NETMASK)
            return "a contiguous netmask such as 255.255.255.0";
        if (i == ITEM_STATIC_IP)
            return "an IPv4 address that is not 0.0.0.0, a broadcast or a multicast address "
                   "while DHCP is off";
        return "an IPv4 address, four numbers from 0 to 255 separated by dots";
    }
    return {};
}

} // namespace qvl::protocol

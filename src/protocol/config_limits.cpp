#include "protocol/config_limits.h"

namespace qvl::protocol {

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
        const std::span<const std::string_view> entries = ListOf(i).m_entries;
        if (i == ITEM_MAX_CONNECTION)
            return str + " (the entries \"1\" to \"" + std::to_string(entries.size()) + "\")";
        if (entries.empty() || i == ITEM_KEEP_ALIVE) // check boxes; entries that are their values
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

/*
 * Turns item numbers into names and back, and makes the text a listing shows for an item. Names
 * are worked out from the table on each call and not stored, so the reverse search rebuilds them
 * in index order and the first match wins. The listing takes items without a text form from the
 * reply, or from the decoded module name, and leaves the rest to ConfigItemText.
 */
#include "protocol/config_item_names.h"

#include "protocol/config_items.h"
#include "protocol/config_record.h"

namespace qvl::protocol {

std::string ConfigItemName(int k) {
    const ConfigItem* pItem = FindConfigItem(k);
    if (pItem == nullptr)
        return {};
    std::string_view meaning = pItem->m_strMeaning;
    if (const std::size_t open = meaning.find(" ("); open != std::string_view::npos)
        meaning = meaning.substr(0, open);
    std::string name;
    bool bGap = false;
    for (const char c : meaning) {
        const bool bAlnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!bAlnum) {
            // A separator is only noted here and written before the next letter or digit, so a run
            // of them gives one "_" and none starts or ends the name: "UID start, rows 1..8"
            // becomes uid_start_rows_1_8.
            bGap = !name.empty();
            continue;
        }
        if (bGap)
            name += '_';
        bGap = false;
        name += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return name;
}

int FindConfigItemByName(std::string_view name) {
    if (!name.empty() && name.size() <= 2 &&
        name.find_first_not_of("0123456789") == std::string_view::npos) {
        // At most two digits get here, so the sum cannot overflow: "07" is item 7, and "95" gives
        // -1 without a search by name.
        const int k = name.size() == 1 ? name[0] - '0' : (name[0] - '0') * 10 + (name[1] - '0');
        return k < CONFIG_ITEM_COUNT ? k : -1;
    }
    for (int k = 0; k < CONFIG_ITEM_COUNT; ++k) {
        if (ConfigItemName(k) == name)
            return k;
    }
    return -1;
}

std::string ConfigItemListingText(int k, const uint8_t* reply, const NetworkPageValues& net,
                                  const SerialPageValues& serial) {
    auto joined = [](int nFirst, int nLast, auto text) {
        std::string str;
        for (int i = nFirst; i <= nLast; ++i) {
            if (i > nFirst)
                str += ',';
            str += text(i);
        }
        return str;
    };
    switch (k) {
    case ITEM_BROADCAST_PORT:
        return std::to_string(GetBroadcastPort(reply));
    case ITEM_MULTICAST_PORT:
        return std::to_string(GetMulticastPort(reply));
    case ITEM_UID_STARTS:
        return joined(0, UID_ROWS - 1,
                      [&](int r) { return std::to_string(GetUidStart(reply, r)); });
    case ITEM_UID_ENDS:
        return joined(0, UID_ROWS - 1, [&](int r) { return std::to_string(GetUidEnd(reply, r)); });
    case ITEM_UID_IPS:
        // Index 1 is row 2; row 1's IP is item 9.
        return joined(1, UID_ROWS - 1,
                      [&](int r) { return Ipv4Text(reply, ConfigDatagram::UidIp(r)); });
    case ITEM_UID_PORTS:
        return joined(1, UID_ROWS - 1, [&](int r) { return std::to_string(GetUidPort(reply, r)); });
    case ITEM_MODULE_NAME:
        return net.m_strModuleName;
    case ITEM_MODBUS_FLAGS:
        return std::to_string(GetField(reply, ConfigDatagram::MODBUS_FLAGS));
    default:
        return ConfigItemText(k, net, serial);
    }
}

} // namespace qvl::protocol

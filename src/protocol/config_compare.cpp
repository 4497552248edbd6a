#include "protocol/config_compare.h"

#include "protocol/config_checks.h"
#include "protocol/config_codec.h"
#include "protocol/config_items.h"

namespace qvl::protocol {

bool IsSettableItem(int i) {
    const ConfigItem* pItem = FindConfigItem(i);
    if (!pItem || pItem->m_bDecodingOnly || IsHeldConfigItem(i))
        return false;
    switch (pItem->m_nTextKind) {
    case TextKind::NoText:
    case TextKind::DisplayOnly:
    case TextKind::KeepAliveList:
        return false;
    default:
        return i != ITEM_DYNAMIC_IP && i != ITEM_FIRMWARE_VERSION;
    }
}

std::vector<ItemDifference> CompareConfigWithReply(const std::function<std::string(int)>& askedText,
                                                   const uint8_t* reply, int nRow) {
    NetworkPageValues net;
    SerialPageValues serial;
    int nDhcpDecoded = 0;
    DecodeConfigReply(reply, nRow, net, serial, nDhcpDecoded);
    std::vector<ItemDifference> differences;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i) {
        if (!IsSettableItem(i))
            continue;
        std::string strAsked = askedText(i);
        std::string strReported = ConfigItemText(i, net, serial);
        if (!SameItemValue(i, strAsked, strReported))
            differences.push_back({i, std::move(strAsked), std::move(strReported)});
    }
    return differences;
}

} // namespace qvl::protocol

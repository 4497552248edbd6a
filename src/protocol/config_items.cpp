/*
 * Builds the numbered description that follows a value in a settings file: item 9 gives " // (10)
 * Client destination IP" and a line end.
 */
#include "protocol/config_items.h"

namespace qvl::protocol {

std::string CommentRecord(int k) {
    if (k < 0 || k >= CONFIG_ITEM_COUNT - 1)
        return {};
    const int nLine = k + 1;
    std::string str = " // (";
    str += nLine < 10 ? ' ' : char('0' + nLine / 10);
    str += char('0' + nLine % 10);
    str += ") ";
    str += CONFIG_ITEMS[std::size_t(k)].m_strComment;
    str += "\r\n";
    return str;
}

} // namespace qvl::protocol

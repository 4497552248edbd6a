#pragma once
// A device's configuration after a setup against what was asked: the settable items whose
// value (not spelling: "010.0.0.1" is 10.0.0.1) differs. qvlctl apply's read-back and the
// window's check after Submit both use it. Pure C++: no Qt, no I/O.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvl::protocol {

// The items a setup sets and a device reports back: not the read-only, display-only or held
// ones (the passwords among them), the dynamic address or the firmware version.
bool IsSettableItem(int i);

struct ItemDifference {
    int m_nItem;
    std::string m_strAsked;
    std::string m_strReported;
};
// The settable items whose text in the device's reply (a 2000-byte slot as row nRow holds it)
// is not the value askedText(i) gives, in item order.
std::vector<ItemDifference> CompareConfigWithReply(const std::function<std::string(int)>& askedText,
                                                   const uint8_t* reply, int nRow);

} // namespace qvl::protocol

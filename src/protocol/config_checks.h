#pragma once
// The whole-configuration check before a setup request is built, shared by the setup sheet and
// the command line, which report a refusal each in its own way: Submit's checks of the name,
// the ports and the addresses, and for every item the user changed, what its control on the
// setup sheet accepts (config_limits.h). An item left as the device reported it passes, so a
// device that reports a value outside a list gets it back as it is. Pure C++.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qvl::protocol {

enum class ConfigFault {
    None,
    Name,          // a space in the name, a character the device cannot hold, or too long
    Port,          // a data or client port outside 100..65535
    Address,       // an address field that is not four decimal parts, or a required one left empty
    Value,         // a value its control does not offer: outside the list, the range, the width
    Netmask,       // a netmask whose ones are not contiguous, or 0.0.0.0
    StaticAddress, // with DHCP off, a listening IP of 0.0.0.0, a broadcast or a multicast address
};

struct ConfigCheck {
    ConfigFault m_nFault = ConfigFault::None;
    int m_nItem = -1; // the item refused
};

// Item i's text form (i from 0 to 90).
using ItemTextFn = std::function<std::string(int)>;

// Checks the items in their order and stops at the first refusal. itemText(i): item i's text as
// asked; currentText(i): as the device reported it (what the sheet decoded). name: the name as
// typed, one UTF-16 unit per character; the device's own name is taken back unchanged whatever
// bytes it holds. The static IP and the netmask must be given while DHCP is off.
ConfigCheck CheckConfigTexts(const ItemTextFn& itemText, std::u16string_view name,
                             const ItemTextFn& currentText);

// Item i's value against what its control accepts, whether changed or not; the other items are
// read from itemText where the rule needs them (the static IP: the DHCP and the netmask).
// ConfigFault::None for an item the user cannot change.
ConfigFault CheckItemValue(int i, const ItemTextFn& itemText);

// True when the two texts of item i mean the same value: "010.0.0.1" is 10.0.0.1, "0100" 100.
bool SameItemValue(int i, std::string_view a, std::string_view b);

// True for a mask of ones then zeros, from 128.0.0.0 to 255.255.255.255.
constexpr bool IsContiguousNetmask(uint32_t nMask) {
    const uint32_t nHost = ~nMask;
    return nMask != 0 && (nHost & (nHost + 1)) == 0;
}

// The name of Latin-1 bytes (a settings file, the command line) as CheckConfigTexts takes it.
std::u16string NameUnits(std::string_view latin1);

} // namespace qvl::protocol

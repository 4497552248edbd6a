#pragma once
// Submit's checks of a configuration's texts before a setup request is built: shared by the
// setup sheet and the command line, which report a refusal each in its own way. Pure C++.

#include <functional>
#include <string>
#include <string_view>

namespace qvl::protocol {

enum class ConfigFault {
    None,
    Name,    // a space in the name, or a character the device cannot hold
    Port,    // a data or client port outside 100..65535
    Address, // an address field that is not four decimal parts, or a required one left empty
};

struct ConfigCheck {
    ConfigFault m_nFault = ConfigFault::None;
    int m_nItem = -1; // the item refused
};

// Checks the items in their order and stops at the first refusal. itemText(i): item i's text
// form. name: the name as typed, one UTF-16 unit per character; reportedName: the name as the
// device reported it, which is taken back unchanged whatever bytes it holds. The static IP and
// the netmask must be given while DHCP is off.
ConfigCheck CheckConfigTexts(const std::function<std::string(int)>& itemText,
                             std::u16string_view name, std::string_view reportedName);

// The name of Latin-1 bytes (a settings file, the command line) as CheckConfigTexts takes it.
std::u16string NameUnits(std::string_view latin1);

} // namespace qvl::protocol

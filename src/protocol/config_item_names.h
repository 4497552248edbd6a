#pragma once
// Stable names of the 91 configuration items for the command line and scripts, made from each
// item's meaning in CONFIG_ITEMS (not from the settings-file comments, several of which
// describe a neighbour): lower case, words joined by "_", a closing remark in parentheses left
// out ("client destination IP (UID row 1 IP)" is client_destination_ip). Pure C++.

#include "protocol/config_codec.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qvl::protocol {

// Item k's name; empty outside 0..90.
std::string ConfigItemName(int k);

// The item of that name, or of that index written in decimal ("5"); -1 for neither.
int FindConfigItemByName(std::string_view name);

// Item k as a listing shows it: its text form (ConfigItemText) where it has one; for the items
// without one, what the reply holds: the broadcast and multicast listening ports (7, 8) in
// decimal, the UID tables (31..34) as their rows' values joined by ",", the module name (65),
// and the device type and Modbus flags byte (67) in decimal. reply is the decoded reply.
std::string ConfigItemListingText(int k, const uint8_t* reply, const NetworkPageValues& net,
                                  const SerialPageValues& serial);

} // namespace qvl::protocol

#pragma once
// A device as the device list shows it: the texts of columns 1..8 taken from a stored reply,
// and the MAC text a user types to name a device. Pure C++: no Qt, no I/O.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvl::protocol {

struct DeviceRowTexts {
    std::string m_strNumber; // column 1: row + 1
    std::string m_strName;   // column 2
    std::string m_strMac;    // column 3
    std::string m_strDhcp;   // column 4: "Enable" / "Disable"
    std::string m_strIp;     // column 5
    std::string m_strPort;   // column 6: the data port of a server, the client port of a client
    std::string m_strMode;   // column 7: "Slave" / "Master"
    std::string m_strStatus; // column 8: "Idle" / "Connected" / "Unknown"
};

// The row's texts from a reply stored in a 2000-byte slot whose unreached bytes hold 0xCC.
// bDefaultName: an empty name field shows "QEV-C3XXX" + (row + 1), as after a search or a
// reset acknowledgement; a setup reply shows it empty.
DeviceRowTexts DeviceRowTextsOf(const uint8_t* slot, int nRow, bool bDefaultName);

// Byte 69 of a reply: 0 "Idle", 1 "Connected", anything else "Unknown".
std::string_view ConnectionStateText(uint8_t state);

// Six pairs of hexadecimal digits, either case, separated by "-" or ":" throughout
// ("00-1A-2B-3C-4D-5E", "00:1a:2b:3c:4d:5e"); nothing else.
std::optional<std::array<uint8_t, 6>> ParseMacText(std::string_view text);

} // namespace qvl::protocol

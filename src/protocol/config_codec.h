#pragma once
// The setup sheet's values without its windows: the members of the network and serial pages,
// the decoding of a device's reply into them, the text form of each of the 91 items taken
// from them, and the encoding of item texts into a setup request. The window's pages derive
// from the two value structs, so the members keep their names there; the command line uses
// the structs alone. Pure C++: no Qt, no I/O.

#include "protocol/config_items.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qvl::protocol {

inline constexpr int UID_ROWS = 8;
inline constexpr int DI_CHANNELS = 16;

// Members of the network page, in their exchange order, with their initial values.
struct NetworkPageValues {
    int m_bBroadcast = 0;
    int m_bMulticast = 0;
    int m_bTcp = 0;
    int m_bUdp = 0;
    std::string m_strClientIp;
    unsigned m_nClientPort = 25122;
    std::string m_strDeviceName; // single-byte (Latin-1) text, as the device holds it
    std::string m_strDns;
    std::string m_strGateway;
    std::string m_strDynamicIp;
    std::string m_strMac;
    std::string m_strNetmask;
    unsigned m_nDataPort = 25122;
    std::string m_strStaticIp;
    int m_nMode = 0;
    int m_nDhcp = 0;
    unsigned m_nTransmitTime = 0;
    int m_bAutoConnect = 0;
    // Before the first decode: a password other than the sentinel, so that the sheet asks for
    // it, and a device type that enables nothing extra.
    uint16_t m_wDevicePassword = 0;
    int m_nHeartBeat = -1;
    int m_nMaxConnection = 0;
    int m_nFirmwareVersion = 0;
    int m_nNewPassword = SENTINEL_PASSWORD;
    int m_nKeepAlive = 0;
    std::array<unsigned, UID_ROWS> m_nUidStart{};
    std::array<unsigned, UID_ROWS> m_nUidEnd{};
    std::array<std::string, UID_ROWS - 1> m_strUidIp; // rows 2..8
    std::array<unsigned, UID_ROWS - 1> m_nUidPort{};  // rows 2..8
    std::string m_strModuleName;
    int m_nDeviceType = 0;

    friend bool operator==(const NetworkPageValues&, const NetworkPageValues&) = default;
};

// Members of the serial and Modbus page, in their exchange order, with their initial values.
struct SerialPageValues {
    int m_nBaudRate = 0;
    int m_nDataBits = 0;
    int m_nFlowControl = 0;
    int m_nParity = 0;
    int m_nStopBits = 0;
    int m_nPolling = -1;
    int m_nSystemMode = -1;
    int m_nChecksum = -1;
    std::string m_strOutputPowerOn;
    std::string m_strOutputSafeOn;
    std::string m_strDiStatus;
    std::string m_strDoStatus;
    int m_nDeviceType = -1;
    unsigned m_nSlaveId = 0;
    std::array<unsigned, DI_CHANNELS> m_nChannel{};

    friend bool operator==(const SerialPageValues&, const SerialPageValues&) = default;
};

struct DecodeOutcome {
    bool m_bDecoded = false;       // false: a reply of another type, nothing changed
    bool m_bShowDynamicIp = false; // DHCP on: show the dynamic listening IP, hide the static one
};

// Decodes bytes 8..187 of a stored reply into both pages' values, item by item in index
// order, with the out-of-range rules and the default names made from the row. The caller
// refreshes the pages afterwards and disables the dynamic listening IP's field. nDhcpDecoded
// is the sheet's flag: set by the DHCP item and cleared by the static IP item, so a decode
// leaves it 0.
DecodeOutcome DecodeConfigReply(const uint8_t* reply, int nRow, NetworkPageValues& net,
                                SerialPageValues& serial, int& nDhcpDecoded);

// Item i's text form as GetConfigItemText gives it when every control shows its member: the
// command line's reading of the pages. Empty for the items without text. A list index the
// list does not have reads as "-1" (the keep-alive list: empty), as the list shows none.
// Items 71 and 72 give the status words as decoded, so that Submit sends them back.
std::string ConfigItemText(int i, const NetworkPageValues& net, const SerialPageValues& serial);

// Writes item i, given as its text form, into the 212-byte setup request. Must be called on a
// zeroed buffer for i = 0, 1, ..., 90 in order (items add to bits earlier ones wrote).
// lastReply is the first 70 bytes of the reply last decoded: the MAC comes from there (with
// nullptr bytes 26..31 stay 0). Item 19 stores the New Password value in nNewPassword.
void EncodeConfigItem(uint8_t* request, int i, std::string_view text, const uint8_t* lastReply,
                      int& nNewPassword);

// The items a Load never takes: read-only, display-only or held values, and the two passwords.
bool IsHeldConfigItem(int i);

// Takes item i's text into the values as a Load takes a settings-file line: 1 taken, 0 empty
// or not an item. The read-only, display-only and held items (the MAC, both passwords, the
// module name, the status words, ...) are never taken and count as taken even when empty; the
// keep-alive list keeps its selection. nDhcpDecoded follows the DHCP item.
int TakeConfigItemText(const std::string& text, int i, NetworkPageValues& net,
                       SerialPageValues& serial, int& nDhcpDecoded);

// Submit's encoding: every item's text (itemText(i), read as each item's turn comes) into the
// zeroed 212-byte request, with the password step after item 19. A device whose password is
// the sentinel takes the new password unasked; otherwise askPassword() must give the device's
// password (nothing: the question was cancelled). wDevicePassword is the password item 27
// sends and nNewPassword item 19's value; both are left as the step leaves them. False when
// the password was not given or wrong: the request must not be sent.
bool BuildSetupRequest(uint8_t* request, const std::function<std::string(int)>& itemText,
                       const uint8_t* lastReply, uint16_t& wDevicePassword, int& nNewPassword,
                       const std::function<std::optional<int>()>& askPassword);

} // namespace qvl::protocol

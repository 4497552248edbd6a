/*
 * Holds one constant table whose row order is the order of the protocol, so an item's number is
 * also its place in the table, in a request and in a settings file. Each row ties a value to its
 * page and controls, to the rule for its text (TextKind) and to its place in the datagram
 * (ConfigField). Other code reaches a row through FindConfigItem or through the ITEM_ constants,
 * which repeat the row numbers and must move with them. For the list items, the entry arrays at
 * the end give the meaning of the index that is stored.
 */
#pragma once
// The 91 configuration items: the order in which the setup request is encoded, a reply is
// decoded and a settings file is written, with each item's control, text form, datagram field
// and the comment a settings file carries beside it. Also the entries of every drop-down list.
// Pure C++: no Qt, no I/O.

#include "protocol/config_record.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvl::protocol {

// Control ids are unique only within a page: 1022 is the firmware version on Network and the flow
// control on Serial, so an id has to be looked up together with its page. None marks the two
// listening ports, items 7 and 8, which have no control.
enum class ConfigPage : uint8_t { None, Network, Serial };

// How an item's value is written as text (settings files, the encoder's input).
enum class TextKind : uint8_t {
    // Used by item 0 alone. The member behind it holds single-byte text, so the limit in bytes is
    // also a limit in characters.
    Name,          // the text as shown, at most 11 bytes encoded
    // The request's address comes from the last decoded reply, so editing this text cannot change
    // a device's MAC.
    Mac,           // 00-1A-2B-3C-4D-5E; never encoded from the text
    // Item 2 is one value shown by two radio buttons, which is why its row lists two controls.
    ModeRadio,     // "0" Server/Master, "1" Client/Slave
    // The digits are a position and not the label shown: for the baud rate, "5" means 9600, the
    // sixth entry. Reordering a list would change what saved files and requests mean.
    ListIndex,     // the selected entry's index, "-1" for none
    // Here the text is the label: "3" is the entry at index 2. Handling it as a ListIndex would
    // shift the timer by one.
    KeepAliveList, // the selected entry's own text "1".."7", empty for none
    Ipv4,          // dotted decimal as typed
    // Also used by items 27 and 28, whose numbers come from values the page holds. The kind
    // carries no range; ports, UIDs, passwords and times all share it.
    Number,        // decimal as typed
    CheckBox,      // "1" ticked, "0" not
    // Items 73 and 74. Four digits cover 16 bits, and the base differs from Number: "1f" is 31,
    // and "10" is 16.
    OutputWord,    // lowercase hexadecimal, at most 4 digits
    // Covers the six decoding-only items and also 7 and 8, whose m_bDecodingOnly is false. The
    // kind and the flag therefore cannot stand in for each other.
    NoText,        // empty: nothing to save or encode
    // Items 71 and 72. This kind is what marks them as display values, because m_bReadOnly is
    // false in both rows.
    DisplayOnly,   // shown from a reply in the output-word form, not taken back from the pages
};

// Sizes CONFIG_ITEMS and bounds the index checks. A row added without raising this does not
// compile, but raising it without adding a row does, and leaves a blank last entry with index 0.
inline constexpr int CONFIG_ITEM_COUNT = 91;
// Eight, because the UID start and UID end items list one control for each of the eight rows.
inline constexpr int CONFIG_MAX_CONTROLS = 8;

// The table fills this struct by position, so the member order must match the table's columns.
// Swapping two of the neighbouring bool members would still compile and would quietly change what
// the rows say.
struct ConfigItem {
    // Equal to the row's position in CONFIG_ITEMS. FindConfigItem goes by position and does not
    // look at this member, so the two have to be kept in step by hand.
    int m_nIndex;
    // ConfigItemName makes the command-line name from this, so "TCP keep-alive timer" is
    // tcp_keep_alive_timer to a script. Rewording it renames the item, and two meanings that
    // reduce to the same name would hide the later item from FindConfigItemByName.
    std::string_view m_strMeaning;
    // A page does not imply a control: item 27 belongs to Network and has none.
    ConfigPage m_nPage;                                    // the page that holds the value
    // Fill from the front without gaps, since ControlCount stops at the first 0.
    std::array<uint16_t, CONFIG_MAX_CONTROLS> m_nControls; // control ids, unused slots 0
    TextKind m_nTextKind;
    // Check the size before using the field, as item 19 has nothing to locate in a datagram.
    ConfigField m_field;           // no field (m_nSize 0) for the new password
    // True for items 31 to 34, 65 and 67. The UID tables are still sent, but row by row: through
    // items 35 to 64, with items 9 and 10 for the IP and port of row 1.
    bool m_bDecodingOnly;          // filled from a reply, never encoded, no text form
    // True for items 1, 4, 28 and 65.
    bool m_bReadOnly;              // its control shows the value but cannot change it
    // True for the device password and the firmware version. The latter also has a control, so the
    // presence of a control does not tell where the text comes from.
    bool m_bHeldValue;             // its text comes from a value the page holds, not from a control
    // Not a label to identify an item by: item 19, the new password, carries "Connection timeout
    // (min)". Use m_strMeaning for that.
    std::string_view m_strComment; // the settings-file description, exact to the byte

    // Counts slots up to the first unused one: item 2 gives 2, item 33 gives 7 and item 7 gives 0.
    constexpr int ControlCount() const {
        int n = 0;
        // The bound is tested first because items 31 and 32 fill all eight slots and have no 0 to
        // stop at; the other way round, the last test would read past the array.
        while (n < CONFIG_MAX_CONTROLS && m_nControls[n] != 0)
            ++n;
        return n;
    }
    // For an item with several controls this is only the first: 1047 for the mode, 1034 for the
    // UID starts.
    constexpr uint16_t Control() const { return m_nControls[0]; } // 0 when it has none
};

// Item indexes that other code names.
inline constexpr int ITEM_DEVICE_NAME = 0;
inline constexpr int ITEM_MAC = 1;
inline constexpr int ITEM_MODE = 2;
// Has to come before items 4 and 5: this item sets the nDhcpDecoded flag and the static IP item
// clears it, so the flag lives only across the two addresses.
inline constexpr int ITEM_DHCP = 3;
// Its edit, 1013, takes the place of the static address's edit, 1018, when a reply has DHCP on.
inline constexpr int ITEM_DYNAMIC_IP = 4;
inline constexpr int ITEM_STATIC_IP = 5;
inline constexpr int ITEM_DATA_PORT = 6;
// The port number, not the check box for broadcast packets, which is ITEM_BROADCAST (14). With
// neither control nor text form, it can be listed only from the reply.
inline constexpr int ITEM_BROADCAST_PORT = 7;
inline constexpr int ITEM_MULTICAST_PORT = 8;
// Doubles as the IP of UID row 1, which is why the items from 51 on begin with row 2.
inline constexpr int ITEM_CLIENT_IP = 9;
// Doubles as the port of UID row 1; the items from 58 on begin with row 2.
inline constexpr int ITEM_CLIENT_PORT = 10;
// Items 11 to 15 are all check boxes, but auto connect sits between UDP and TCP, so the packet
// switches are not one unbroken range.
inline constexpr int ITEM_UDP = 11;
inline constexpr int ITEM_AUTO_CONNECT = 12;
inline constexpr int ITEM_TCP = 13;
inline constexpr int ITEM_BROADCAST = 14;
inline constexpr int ITEM_MULTICAST = 15;
inline constexpr int ITEM_NETMASK = 16;
inline constexpr int ITEM_GATEWAY = 17;
inline constexpr int ITEM_DNS = 18;
// BuildSetupRequest runs its password step right after this item. It has to come before item 27,
// because the step may change the password that item 27 then writes into the request.
inline constexpr int ITEM_NEW_PASSWORD = 19;
inline constexpr int ITEM_TRANSMIT_TIME = 20;
// Items 21 to 25 are list positions on the serial page. Their order differs from the members of
// SerialPageValues, where flow control comes before parity and stop bits, so do not match the two
// by position.
inline constexpr int ITEM_BAUD_RATE = 21;
inline constexpr int ITEM_DATA_BITS = 22;
inline constexpr int ITEM_PARITY = 23;
inline constexpr int ITEM_STOP_BITS = 24;
inline constexpr int ITEM_FLOW_CONTROL = 25;
// Belongs to the network page although its number follows the serial settings.
inline constexpr int ITEM_KEEP_ALIVE = 26;
// Held by the page without a control, and never taken from a settings file, so loading a file
// cannot replace the password in use.
inline constexpr int ITEM_DEVICE_PASSWORD = 27;
inline constexpr int ITEM_FIRMWARE_VERSION = 28;
// Its member starts at -1, which is no selection, until a reply is decoded.
inline constexpr int ITEM_HEART_BEAT = 29;
// Holds a position, one less than the number shown: index 7 is the entry "8".
inline constexpr int ITEM_MAX_CONNECTION = 30;
// Items 31 to 34 take whole columns from a reply, while 35 to 64 carry the same tables one row
// each for text and encoding. A change to a UID field touches both groups.
inline constexpr int ITEM_UID_STARTS = 31; // decoding only: all eight rows
inline constexpr int ITEM_UID_ENDS = 32;
inline constexpr int ITEM_UID_IPS = 33;
inline constexpr int ITEM_UID_PORTS = 34;
// Row r is item 35 + r - 1, so row 3 is 37.
inline constexpr int ITEM_UID_START_FIRST = 35; // rows 1..8: 35..42
// Row r is item 43 + r - 1, so row 3 is 45.
inline constexpr int ITEM_UID_END_FIRST = 43;   // rows 1..8: 43..50
// Row r is item 51 + r - 2, so row 5 is 54; using r - 1 here would address the row below.
inline constexpr int ITEM_UID_IP_FIRST = 51;    // rows 2..8: 51..57
// Row r is item 58 + r - 2, so row 5 is 61.
inline constexpr int ITEM_UID_PORT_FIRST = 58;  // rows 2..8: 58..64
// Shown in a control but without a text form, so a listing takes it from the decoded member
// m_strModuleName.
inline constexpr int ITEM_MODULE_NAME = 65;
inline constexpr int ITEM_SLAVE_ID = 66;
// Lists the same three controls that items 68, 69 and 70 have one each. A search by control id
// meets this row first and has to pass over decoding-only rows to find the item that is encoded.
inline constexpr int ITEM_MODBUS_FLAGS = 67;
inline constexpr int ITEM_POLLING = 68;
// Comes before the system mode here, while the control ids run the other way: 1028 for this one,
// 1027 for item 70.
inline constexpr int ITEM_CHECKSUM = 69;
inline constexpr int ITEM_SYSTEM_MODE = 70;
// Input status is control 1033 and output status 1032, the reverse of the item order, so neither
// can be worked out from the other by counting.
inline constexpr int ITEM_DI_STATUS = 71;
inline constexpr int ITEM_DO_STATUS = 72;
inline constexpr int ITEM_POWER_ON_OUTPUT = 73;
inline constexpr int ITEM_SAFE_ON_OUTPUT = 74;
// Channel c is item 75 + c - 1 with control 1034 + c - 1, so channel 4 is item 78 and control
// 1037.
inline constexpr int ITEM_CHANNEL_FIRST = 75; // channels 1..16: 75..90
// Also the last item of all, CONFIG_ITEM_COUNT - 1. CommentRecord gives it no text, so its value
// in a settings file has no description after it.
inline constexpr int ITEM_CHANNEL_LAST = 90;

// The descriptions keep their spelling and padding: settings files written by earlier versions
// carry them byte for byte. Several from item 65 on do not name the item beside them (items 70
// to 89 carry the next item's description); that too is what the files hold.
// clang-format off
inline constexpr std::array<ConfigItem, CONFIG_ITEM_COUNT> CONFIG_ITEMS = {{
//  index, meaning, page, controls, text form, field, decoding only, read-only, held value, comment
    ConfigItem{0, "device name", ConfigPage::Network, {1011}, TextKind::Name, ConfigDatagram::DEVICE_NAME, false, false, false, "Device name"},
    ConfigItem{1, "MAC address", ConfigPage::Network, {1012}, TextKind::Mac, ConfigDatagram::MAC, false, true, false, "MAC address"},
    ConfigItem{2, "mode", ConfigPage::Network, {1047, 1048}, TextKind::ModeRadio, ConfigDatagram::MODE, false, false, false, "Server/Client switch, 0: Server, 1: Client"},
    ConfigItem{3, "DHCP", ConfigPage::Network, {1019}, TextKind::ListIndex, ConfigDatagram::DHCP, false, false, false, "DHCP function switch, 0: Disable, 1: Enable"},
    ConfigItem{4, "server dynamic listening IP", ConfigPage::Network, {1013}, TextKind::Ipv4, ConfigDatagram::DYNAMIC_IP, false, true, false, "Server dynamic listening IP"},
    ConfigItem{5, "server static listening IP", ConfigPage::Network, {1018}, TextKind::Ipv4, ConfigDatagram::STATIC_IP, false, false, false, "Server static listening IP"},
    ConfigItem{6, "server data listening port", ConfigPage::Network, {1014}, TextKind::Number, ConfigDatagram::DATA_PORT, false, false, false, "Server data listening Port"},
    ConfigItem{7, "server broadcast listening port", ConfigPage::None, {}, TextKind::NoText, ConfigDatagram::BROADCAST_PORT, false, false, false, "Server broadcast listening Port"},
    ConfigItem{8, "server multicast listening port", ConfigPage::None, {}, TextKind::NoText, ConfigDatagram::MULTICAST_PORT, false, false, false, "Server mulitcast listening Port"},
    ConfigItem{9, "client destination IP (UID row 1 IP)", ConfigPage::Network, {1032}, TextKind::Ipv4, ConfigDatagram::CLIENT_IP, false, false, false, "Client destination IP"},
    ConfigItem{10, "client destination port (UID row 1 port)", ConfigPage::Network, {1033}, TextKind::Number, ConfigDatagram::CLIENT_PORT, false, false, false, "Clinet destination Port"},
    ConfigItem{11, "UDP data packets", ConfigPage::Network, {1052}, TextKind::CheckBox, ConfigDatagram::UDP, false, false, false, "UDP Protocol, 0: Disable 1: Enable"},
    ConfigItem{12, "auto connect after reboot", ConfigPage::Network, {1010}, TextKind::CheckBox, ConfigDatagram::AUTO_CONNECT, false, false, false, "Auto connect after reboot, 0: Disable 1: Enable"},
    ConfigItem{13, "TCP data packets", ConfigPage::Network, {1053}, TextKind::CheckBox, ConfigDatagram::TCP, false, false, false, "TCP Protocol, 0: Disable 1: Enable"},
    ConfigItem{14, "broadcast management packets", ConfigPage::Network, {1054}, TextKind::CheckBox, ConfigDatagram::BROADCAST, false, false, false, "Broadcast, 0: Disable 1: Enable"},
    ConfigItem{15, "multicast management packets", ConfigPage::Network, {1055}, TextKind::CheckBox, ConfigDatagram::MULTICAST, false, false, false, "Multicast, 0: Disable 1: Enable"},
    ConfigItem{16, "netmask", ConfigPage::Network, {1015}, TextKind::Ipv4, ConfigDatagram::NETMASK, false, false, false, "Netmask"},
    ConfigItem{17, "gateway", ConfigPage::Network, {1016}, TextKind::Ipv4, ConfigDatagram::GATEWAY, false, false, false, "Gateway"},
    ConfigItem{18, "DNS server", ConfigPage::Network, {1017}, TextKind::Ipv4, ConfigDatagram::DNS, false, false, false, "DNS server"},
    ConfigItem{19, "new password", ConfigPage::Network, {1035}, TextKind::Number, {}, false, false, false, "Connection timeout (min)"},
    ConfigItem{20, "transmit time", ConfigPage::Network, {1036}, TextKind::Number, ConfigDatagram::TRANSMIT_TIME, false, false, false, "Transmission timer (ms)"},
    ConfigItem{21, "baud rate", ConfigPage::Serial, {1024}, TextKind::ListIndex, ConfigDatagram::BAUD_RATE, false, false, false, "Baud rate(bps), 0: 921600, 1: 115200, 2: 57600, 3: 38400, 4: 19200, 5: 9600, 6: 4800, 7: 2400, 8: 1200"},
    ConfigItem{22, "data bits", ConfigPage::Serial, {1020}, TextKind::ListIndex, ConfigDatagram::DATA_BITS, false, false, false, "Data bits, 0: 5bits, 1: 6bits, 2: 7bits, 3: 8bits"},
    ConfigItem{23, "parity", ConfigPage::Serial, {1021}, TextKind::ListIndex, ConfigDatagram::PARITY, false, false, false, "Parity, 0: Odd, 1: Even, 2: None"},
    ConfigItem{24, "stop bits", ConfigPage::Serial, {1023}, TextKind::ListIndex, ConfigDatagram::STOP_BITS, false, false, false, "Stop bits, 0: 1bit, 1: 1.5bits"},
    ConfigItem{25, "flow control", ConfigPage::Serial, {1022}, TextKind::ListIndex, ConfigDatagram::FLOW_CONTROL, false, false, false, "Flow Control, 0: Xon/Xoff, 1: Hardware, 2: None"},
    ConfigItem{26, "TCP keep-alive timer", ConfigPage::Network, {1037}, TextKind::KeepAliveList, ConfigDatagram::KEEP_ALIVE, false, false, false, "UART Transmit Timers"},
    ConfigItem{27, "device password", ConfigPage::Network, {}, TextKind::Number, ConfigDatagram::DEVICE_PASSWORD, false, false, true, "PASSWORD (1000~9999)"},
    ConfigItem{28, "firmware version", ConfigPage::Network, {1022}, TextKind::Number, ConfigDatagram::FIRMWARE_VERSION, false, true, true, "Firmware Version (month+0+Date"},
    ConfigItem{29, "heart beat", ConfigPage::Network, {1020}, TextKind::ListIndex, ConfigDatagram::HEART_BEAT, false, false, false, "Heart Beat Switch 0:OFF 1:ON"},
    ConfigItem{30, "maximum connection", ConfigPage::Network, {1021}, TextKind::ListIndex, ConfigDatagram::MAX_CONNECTION, false, false, false, "Maximun Connection Min:0 MAX :7"},
    ConfigItem{31, "UID start, rows 1..8", ConfigPage::Network, {1034, 1039, 1040, 1041, 1042, 1043, 1044, 1045}, TextKind::NoText, ConfigDatagram::UID_START, true, false, false, "UID  Start 1~255 "},
    ConfigItem{32, "UID end, rows 1..8", ConfigPage::Network, {1038, 1046, 1049, 1050, 1051, 1056, 1057, 1058}, TextKind::NoText, ConfigDatagram::UID_END, true, false, false, "UID  End   1~255 "},
    ConfigItem{33, "UID IP, rows 2..8", ConfigPage::Network, {1059, 1060, 1061, 1062, 1063, 1064, 1065}, TextKind::NoText, ConfigDatagram::UID_IP, true, false, false, "UID  IP          "},
    ConfigItem{34, "UID port, rows 2..8", ConfigPage::Network, {1066, 1067, 1068, 1069, 1070, 1071, 1072}, TextKind::NoText, ConfigDatagram::UID_PORT, true, false, false, "UID  Port 0~65535"},
    ConfigItem{35, "UID row 1 start", ConfigPage::Network, {1034}, TextKind::Number, ConfigDatagram::UidStart(0), false, false, false, "UID1 Start 1~255 "},
    ConfigItem{36, "UID row 2 start", ConfigPage::Network, {1039}, TextKind::Number, ConfigDatagram::UidStart(1), false, false, false, "UID2 Start 1~255 "},
    ConfigItem{37, "UID row 3 start", ConfigPage::Network, {1040}, TextKind::Number, ConfigDatagram::UidStart(2), false, false, false, "UID3 Start 1~255 "},
    ConfigItem{38, "UID row 4 start", ConfigPage::Network, {1041}, TextKind::Number, ConfigDatagram::UidStart(3), false, false, false, "UID4 Start 1~255 "},
    ConfigItem{39, "UID row 5 start", ConfigPage::Network, {1042}, TextKind::Number, ConfigDatagram::UidStart(4), false, false, false, "UID5 Start 1~255 "},
    ConfigItem{40, "UID row 6 start", ConfigPage::Network, {1043}, TextKind::Number, ConfigDatagram::UidStart(5), false, false, false, "UID6 Start 1~255 "},
    ConfigItem{41, "UID row 7 start", ConfigPage::Network, {1044}, TextKind::Number, ConfigDatagram::UidStart(6), false, false, false, "UID7 Start 1~255 "},
    ConfigItem{42, "UID row 8 start", ConfigPage::Network, {1045}, TextKind::Number, ConfigDatagram::UidStart(7), false, false, false, "UID8 Start 1~255 "},
    ConfigItem{43, "UID row 1 end", ConfigPage::Network, {1038}, TextKind::Number, ConfigDatagram::UidEnd(0), false, false, false, "UID1 End   1~255 "},
    ConfigItem{44, "UID row 2 end", ConfigPage::Network, {1046}, TextKind::Number, ConfigDatagram::UidEnd(1), false, false, false, "UID2 End   1~255 "},
    ConfigItem{45, "UID row 3 end", ConfigPage::Network, {1049}, TextKind::Number, ConfigDatagram::UidEnd(2), false, false, false, "UID3 End   1~255 "},
    ConfigItem{46, "UID row 4 end", ConfigPage::Network, {1050}, TextKind::Number, ConfigDatagram::UidEnd(3), false, false, false, "UID4 End   1~255 "},
    ConfigItem{47, "UID row 5 end", ConfigPage::Network, {1051}, TextKind::Number, ConfigDatagram::UidEnd(4), false, false, false, "UID5 End   1~255 "},
    ConfigItem{48, "UID row 6 end", ConfigPage::Network, {1056}, TextKind::Number, ConfigDatagram::UidEnd(5), false, false, false, "UID6 End   1~255 "},
    ConfigItem{49, "UID row 7 end", ConfigPage::Network, {1057}, TextKind::Number, ConfigDatagram::UidEnd(6), false, false, false, "UID7 End   1~255 "},
    ConfigItem{50, "UID row 8 end", ConfigPage::Network, {1058}, TextKind::Number, ConfigDatagram::UidEnd(7), false, false, false, "UID8 End   1~255 "},
    ConfigItem{51, "UID row 2 IP", ConfigPage::Network, {1059}, TextKind::Ipv4, ConfigDatagram::UidIp(1), false, false, false, "UID2 IP          "},
    ConfigItem{52, "UID row 3 IP", ConfigPage::Network, {1060}, TextKind::Ipv4, ConfigDatagram::UidIp(2), false, false, false, "UID3 IP          "},
    ConfigItem{53, "UID row 4 IP", ConfigPage::Network, {1061}, TextKind::Ipv4, ConfigDatagram::UidIp(3), false, false, false, "UID4 IP          "},
    ConfigItem{54, "UID row 5 IP", ConfigPage::Network, {1062}, TextKind::Ipv4, ConfigDatagram::UidIp(4), false, false, false, "UID5 IP          "},
    ConfigItem{55, "UID row 6 IP", ConfigPage::Network, {1063}, TextKind::Ipv4, ConfigDatagram::UidIp(5), false, false, false, "UID6 IP          "},
    ConfigItem{56, "UID row 7 IP", ConfigPage::Network, {1064}, TextKind::Ipv4, ConfigDatagram::UidIp(6), false, false, false, "UID7 IP          "},
    ConfigItem{57, "UID row 8 IP", ConfigPage::Network, {1065}, TextKind::Ipv4, ConfigDatagram::UidIp(7), false, false, false, "UID8 IP          "},
    ConfigItem{58, "UID row 2 port", ConfigPage::Network, {1066}, TextKind::Number, ConfigDatagram::UidPort(1), false, false, false, "UID2 Port        "},
    ConfigItem{59, "UID row 3 port", ConfigPage::Network, {1067}, TextKind::Number, ConfigDatagram::UidPort(2), false, false, false, "UID3 Port        "},
    ConfigItem{60, "UID row 4 port", ConfigPage::Network, {1068}, TextKind::Number, ConfigDatagram::UidPort(3), false, false, false, "UID4 Port        "},
    ConfigItem{61, "UID row 5 port", ConfigPage::Network, {1069}, TextKind::Number, ConfigDatagram::UidPort(4), false, false, false, "UID5 Port        "},
    ConfigItem{62, "UID row 6 port", ConfigPage::Network, {1070}, TextKind::Number, ConfigDatagram::UidPort(5), false, false, false, "UID6 Port        "},
    ConfigItem{63, "UID row 7 port", ConfigPage::Network, {1071}, TextKind::Number, ConfigDatagram::UidPort(6), false, false, false, "UID7 Port        "},
    ConfigItem{64, "UID row 8 port", ConfigPage::Network, {1072}, TextKind::Number, ConfigDatagram::UidPort(7), false, false, false, "UID8 Port        "},
    ConfigItem{65, "module name", ConfigPage::Network, {1023}, TextKind::NoText, ConfigDatagram::MODULE_NAME, true, true, false, "Slave ID         "},
    ConfigItem{66, "Modbus slave ID", ConfigPage::Serial, {1031}, TextKind::Number, ConfigDatagram::SLAVE_ID, false, false, false, "Module Name      "},
    ConfigItem{67, "device type and Modbus flags", ConfigPage::Serial, {1026, 1027, 1028}, TextKind::NoText, ConfigDatagram::MODBUS_FLAGS, true, false, false, "Led Setting      "},
    ConfigItem{68, "polling", ConfigPage::Serial, {1026}, TextKind::ListIndex, ConfigDatagram::POLLING, false, false, false, "Polling Setting  "},
    ConfigItem{69, "checksum", ConfigPage::Serial, {1028}, TextKind::ListIndex, ConfigDatagram::CHECKSUM, false, false, false, "Velmor Checksum  "},
    ConfigItem{70, "system mode", ConfigPage::Serial, {1027}, TextKind::ListIndex, ConfigDatagram::SYSTEM_MODE, false, false, false, "DI               "},
    ConfigItem{71, "digital input status", ConfigPage::Serial, {1033}, TextKind::DisplayOnly, ConfigDatagram::DI_STATUS, false, false, false, "DO               "},
    ConfigItem{72, "digital output status", ConfigPage::Serial, {1032}, TextKind::DisplayOnly, ConfigDatagram::DO_STATUS, false, false, false, "Power On output  "},
    ConfigItem{73, "power-on mode output", ConfigPage::Serial, {1029}, TextKind::OutputWord, ConfigDatagram::POWER_ON_OUTPUT, false, false, false, "Safe On Output   "},
    ConfigItem{74, "safe-on mode output", ConfigPage::Serial, {1030}, TextKind::OutputWord, ConfigDatagram::SAFE_ON_OUTPUT, false, false, false, "Channel 1        "},
    ConfigItem{75, "digital input channel 1 value", ConfigPage::Serial, {1034}, TextKind::Number, ConfigDatagram::Channel(0), false, false, false, "Channel 2        "},
    ConfigItem{76, "digital input channel 2 value", ConfigPage::Serial, {1035}, TextKind::Number, ConfigDatagram::Channel(1), false, false, false, "Channel 3        "},
    ConfigItem{77, "digital input channel 3 value", ConfigPage::Serial, {1036}, TextKind::Number, ConfigDatagram::Channel(2), false, false, false, "Channel 4        "},
    ConfigItem{78, "digital input channel 4 value", ConfigPage::Serial, {1037}, TextKind::Number, ConfigDatagram::Channel(3), false, false, false, "Channel 5        "},
    ConfigItem{79, "digital input channel 5 value", ConfigPage::Serial, {1038}, TextKind::Number, ConfigDatagram::Channel(4), false, false, false, "Channel 6        "},
    ConfigItem{80, "digital input channel 6 value", ConfigPage::Serial, {1039}, TextKind::Number, ConfigDatagram::Channel(5), false, false, false, "Channel 7        "},
    ConfigItem{81, "digital input channel 7 value", ConfigPage::Serial, {1040}, TextKind::Number, ConfigDatagram::Channel(6), false, false, false, "Channel 8        "},
    ConfigItem{82, "digital input channel 8 value", ConfigPage::Serial, {1041}, TextKind::Number, ConfigDatagram::Channel(7), false, false, false, "Channel 9        "},
    ConfigItem{83, "digital input channel 9 value", ConfigPage::Serial, {1042}, TextKind::Number, ConfigDatagram::Channel(8), false, false, false, "Channel 10       "},
    ConfigItem{84, "digital input channel 10 value", ConfigPage::Serial, {1043}, TextKind::Number, ConfigDatagram::Channel(9), false, false, false, "Channel 11       "},
    ConfigItem{85, "digital input channel 11 value", ConfigPage::Serial, {1044}, TextKind::Number, ConfigDatagram::Channel(10), false, false, false, "Channel 12       "},
    ConfigItem{86, "digital input channel 12 value", ConfigPage::Serial, {1045}, TextKind::Number, ConfigDatagram::Channel(11), false, false, false, "Channel 13       "},
    ConfigItem{87, "digital input channel 13 value", ConfigPage::Serial, {1046}, TextKind::Number, ConfigDatagram::Channel(12), false, false, false, "Channel 14       "},
    ConfigItem{88, "digital input channel 14 value", ConfigPage::Serial, {1047}, TextKind::Number, ConfigDatagram::Channel(13), false, false, false, "Channel 15       "},
    ConfigItem{89, "digital input channel 15 value", ConfigPage::Serial, {1048}, TextKind::Number, ConfigDatagram::Channel(14), false, false, false, "Channel 16       "},
    ConfigItem{90, "digital input channel 16 value", ConfigPage::Serial, {1049}, TextKind::Number, ConfigDatagram::Channel(15), false, false, false, ""},
}};
// clang-format on

// Item k, or nullptr when k is outside 0..90.
inline const ConfigItem* FindConfigItem(int k) {
    // Both bounds are tested before the cast, because a negative k would turn into a huge
    // std::size_t. The pointer leads into the constant table: it stays valid for the whole run and
    // must not be freed.
    return k >= 0 && k < CONFIG_ITEM_COUNT ? &CONFIG_ITEMS[std::size_t(k)] : nullptr;
}

// The comment a settings file writes after item k's padded value: " // (kk) description\r\n"
// for k 0..89 (kk is k + 1, right-aligned in two characters), empty for 90 and beyond.
std::string CommentRecord(int k);

// Drop-down entries, in list order: the list index is the value the datagram holds, except
// the keep-alive list, whose index is the value minus 1.
inline constexpr std::array<std::string_view, 2> MODE_ENTRIES = {"Server/Master", "Client/Slave"};
// Index 1 is on, as in the heart beat and checksum lists.
inline constexpr std::array<std::string_view, 2> DHCP_ENTRIES = {"Disable", "Enable"};
inline constexpr std::array<std::string_view, 2> HEART_BEAT_ENTRIES = {"Disable", "Enable"};
// Sixteen entries, so the index runs from 0 to 15 and the label is the index plus 1.
inline constexpr std::array<std::string_view, 16> MAX_CONNECTION_ENTRIES = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"};
// The labels equal the datagram's values: value 1 is index 0 and value 7 is index 6. A value of 0
// has no entry and reads as empty text.
inline constexpr std::array<std::string_view, 7> KEEP_ALIVE_ENTRIES = {"1", "2", "3", "4",
                                                                       "5", "6", "7"};
// Runs from fastest to slowest, so a larger index is a lower speed: 0 is 921600 and 8 is 1200.
inline constexpr std::array<std::string_view, 9> BAUD_RATE_ENTRIES = {
    "921600", "115200", "57600", "38400", "19200", "9600", "4800", "2400", "1200"};
// The index is the number of bits minus 5, so 3 stands for 8 data bits.
inline constexpr std::array<std::string_view, 4> DATA_BITS_ENTRIES = {"5", "6", "7", "8"};
// None is index 2. A member left at its initial 0 means Odd and not the absence of parity.
inline constexpr std::array<std::string_view, 3> PARITY_ENTRIES = {"Odd", "Even", "None"};
// Index 1 is one and a half bits; two stop bits are index 2.
inline constexpr std::array<std::string_view, 3> STOP_BITS_ENTRIES = {"1", "1.5", "2"};
// None comes last here too, so 0 selects Xon/Xoff and does not switch flow control off.
inline constexpr std::array<std::string_view, 3> FLOW_CONTROL_ENTRIES = {"Xon/Xoff", "Hardware",
                                                                         "None"};
// High is index 0. Unlike the Disable/Enable lists, 0 does not mean off.
inline constexpr std::array<std::string_view, 2> POLLING_ENTRIES = {"High", "Low"};
inline constexpr std::array<std::string_view, 3> SYSTEM_MODE_ENTRIES = {
    "Power On Mode", "Safe On Mode", "Pair Mode"};
inline constexpr std::array<std::string_view, 2> CHECKSUM_ENTRIES = {"Disable", "Enable"};

} // namespace qvl::protocol

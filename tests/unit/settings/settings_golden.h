#pragma once
// A known configuration and the settings file it must give, byte for byte: written out line by
// line here, not built by the code under test.

#include "settings/settings_file.h"

#include <string>

namespace settings_golden {

// Item texts 0..90 as the sheet would give them. Items 19 and 27 (the passwords) hold values
// that must never reach a file.
inline const qvl::setup::ConfigItemTexts KNOWN_TEXTS = {
    "Plant7",
    "00-1A-2B-3C-4D-5E",
    "0",
    "1",
    "192.168.0.77",
    "192.168.0.3",
    "4001",
    "",
    "",
    "192.168.0.200",
    "4002",
    "1",
    "0",
    "1",
    "1",
    "0",
    "255.255.255.0",
    "192.168.0.1",
    "8.8.8.8",
    "28513",
    "10",
    "5",
    "3",
    "2",
    "0",
    "2",
    "3",
    "1234",
    "1021",
    "1",
    "5",
    "",
    "",
    "",
    "",
    "1",
    "31",
    "61",
    "91",
    "121",
    "151",
    "181",
    "211",
    "30",
    "60",
    "90",
    "120",
    "150",
    "180",
    "210",
    "240",
    "10.0.0.2",
    "10.0.1.3",
    "10.0.2.4",
    "10.0.3.5",
    "10.0.4.6",
    "10.0.5.7",
    "10.0.6.8",
    "502",
    "503",
    "504",
    "505",
    "506",
    "507",
    "508",
    "",
    "17",
    "",
    "0",
    "1",
    "2",
    "ffff",
    "0",
    "1234",
    "abcd",
    "0",
    "2",
    "4",
    "103",
    "1004",
    "65535",
    "6",
    "8",
    "10",
    "109",
    "1010",
    "40950",
    "12",
    "14",
    "16",
    "115",
};

// clang-format off
inline const std::string GOLDEN_FILE =
    "Plant7                   // ( 1) Device name\r\n"
    "00-1A-2B-3C-4D-5E        // ( 2) MAC address\r\n"
    "0                        // ( 3) Server/Client switch, 0: Server, 1: Client\r\n"
    "1                        // ( 4) DHCP function switch, 0: Disable, 1: Enable\r\n"
    "192.168.0.77             // ( 5) Server dynamic listening IP\r\n"
    "192.168.0.3              // ( 6) Server static listening IP\r\n"
    "4001                     // ( 7) Server data listening Port\r\n"
    "                         // ( 8) Server broadcast listening Port\r\n"
    "                         // ( 9) Server mulitcast listening Port\r\n"
    "192.168.0.200            // (10) Client destination IP\r\n"
    "4002                     // (11) Clinet destination Port\r\n"
    "1                        // (12) UDP Protocol, 0: Disable 1: Enable\r\n"
    "0                        // (13) Auto connect after reboot, 0: Disable 1: Enable\r\n"
    "1                        // (14) TCP Protocol, 0: Disable 1: Enable\r\n"
    "1                        // (15) Broadcast, 0: Disable 1: Enable\r\n"
    "0                        // (16) Multicast, 0: Disable 1: Enable\r\n"
    "255.255.255.0            // (17) Netmask\r\n"
    "192.168.0.1              // (18) Gateway\r\n"
    "8.8.8.8                  // (19) DNS server\r\n"
    "                         // (20) Connection timeout (min)\r\n"
    "10                       // (21) Transmission timer (ms)\r\n"
    "5                        // (22) Baud rate(bps), 0: 921600, 1: 115200, 2: 57600, 3: 38400, 4: 19200, 5: 9600, 6: 4800, 7: 2400, 8: 1200\r\n"
    "3                        // (23) Data bits, 0: 5bits, 1: 6bits, 2: 7bits, 3: 8bits\r\n"
    "2                        // (24) Parity, 0: Odd, 1: Even, 2: None\r\n"
    "0                        // (25) Stop bits, 0: 1bit, 1: 1.5bits\r\n"
    "2                        // (26) Flow Control, 0: Xon/Xoff, 1: Hardware, 2: None\r\n"
    "3                        // (27) UART Transmit Timers\r\n"
    "                         // (28) PASSWORD (1000~9999)\r\n"
    "1021                     // (29) Firmware Version (month+0+Date\r\n"
    "1                        // (30) Heart Beat Switch 0:OFF 1:ON\r\n"
    "5                        // (31) Maximun Connection Min:0 MAX :7\r\n"
    "                         // (32) UID  Start 1~255 \r\n"
    "                         // (33) UID  End   1~255 \r\n"
    "                         // (34) UID  IP          \r\n"
    "                         // (35) UID  Port 0~65535\r\n"
    "1                        // (36) UID1 Start 1~255 \r\n"
    "31                       // (37) UID2 Start 1~255 \r\n"
    "61                       // (38) UID3 Start 1~255 \r\n"
    "91                       // (39) UID4 Start 1~255 \r\n"
    "121                      // (40) UID5 Start 1~255 \r\n"
    "151                      // (41) UID6 Start 1~255 \r\n"
    "181                      // (42) UID7 Start 1~255 \r\n"
    "211                      // (43) UID8 Start 1~255 \r\n"
    "30                       // (44) UID1 End   1~255 \r\n"
    "60                       // (45) UID2 End   1~255 \r\n"
    "90                       // (46) UID3 End   1~255 \r\n"
    "120                      // (47) UID4 End   1~255 \r\n"
    "150                      // (48) UID5 End   1~255 \r\n"
    "180                      // (49) UID6 End   1~255 \r\n"
    "210                      // (50) UID7 End   1~255 \r\n"
    "240                      // (51) UID8 End   1~255 \r\n"
    "10.0.0.2                 // (52) UID2 IP          \r\n"
    "10.0.1.3                 // (53) UID3 IP          \r\n"
    "10.0.2.4                 // (54) UID4 IP          \r\n"
    "10.0.3.5                 // (55) UID5 IP          \r\n"
    "10.0.4.6                 // (56) UID6 IP          \r\n"
    "10.0.5.7                 // (57) UID7 IP          \r\n"
    "10.0.6.8                 // (58) UID8 IP          \r\n"
    "502                      // (59) UID2 Port        \r\n"
    "503                      // (60) UID3 Port        \r\n"
    "504                      // (61) UID4 Port        \r\n"
    "505                      // (62) UID5 Port        \r\n"
    "506                      // (63) UID6 Port        \r\n"
    "507                      // (64) UID7 Port        \r\n"
    "508                      // (65) UID8 Port        \r\n"
    "                         // (66) Slave ID         \r\n"
    "17                       // (67) Module Name      \r\n"
    "                         // (68) Led Setting      \r\n"
    "0                        // (69) Polling Setting  \r\n"
    "1                        // (70) Velmor Checksum  \r\n"
    "2                        // (71) DI               \r\n"
    "ffff                     // (72) DO               \r\n"
    "0                        // (73) Power On output  \r\n"
    "1234                     // (74) Safe On Output   \r\n"
    "abcd                     // (75) Channel 1        \r\n"
    "0                        // (76) Channel 2        \r\n"
    "2                        // (77) Channel 3        \r\n"
    "4                        // (78) Channel 4        \r\n"
    "103                      // (79) Channel 5        \r\n"
    "1004                     // (80) Channel 6        \r\n"
    "65535                    // (81) Channel 7        \r\n"
    "6                        // (82) Channel 8        \r\n"
    "8                        // (83) Channel 9        \r\n"
    "10                       // (84) Channel 10       \r\n"
    "109                      // (85) Channel 11       \r\n"
    "1010                     // (86) Channel 12       \r\n"
    "40950                    // (87) Channel 13       \r\n"
    "12                       // (88) Channel 14       \r\n"
    "14                       // (89) Channel 15       \r\n"
    "16                       // (90) Channel 16       \r\n"
    "115                     ";
// clang-format on

// str with every from replaced by to: a golden file with a line or a value changed.
inline std::string Replace(std::string str, const std::string& from, const std::string& to) {
    for (std::size_t pos = str.find(from); pos != std::string::npos;
         pos = str.find(from, pos + to.size()))
        str.replace(pos, from.size(), to);
    return str;
}

} // namespace settings_golden

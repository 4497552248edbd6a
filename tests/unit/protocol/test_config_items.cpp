/*
 * Pins down the table of configuration items and the texts that go with it. The comment records
 * are compared character by character and then for their common shape. A walk over the table
 * checks that each entry agrees with its own position, that its field suits the way its text is
 * encoded, and that no two items claim the same control. The last test fixes the order of the list
 * entries, because their positions are the numbers that stand for them.
 */
#include "protocol/config_items.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

using namespace qvl::protocol;

// Evaluated by the compiler, so the build itself fails if the table stops being a constant
// expression.
static_assert(CONFIG_ITEMS[ITEM_NEW_PASSWORD].m_field.HasField() == false,
              "the table is usable at compile time");

// Every byte of these lands in users' files beside their values: all 91 records, exactly,
// trailing blanks and misspellings included.
TEST(CommentRecord, ExactTexts) {
    // The number printed in a record is its index plus one, so record 0 shows ( 1). Record 21 is a
    // single text whose literal is split over two source lines. Index 90 is still a valid item
    // number but has an empty record, the same answer as for -1 and 91, which lie outside the
    // table.
    const std::pair<int, const char*> CASES[] = {
        {0, " // ( 1) Device name\r\n"},
        {1, " // ( 2) MAC address\r\n"},
        {2, " // ( 3) Server/Client switch, 0: Server, 1: Client\r\n"},
        {3, " // ( 4) DHCP function switch, 0: Disable, 1: Enable\r\n"},
        {4, " // ( 5) Server dynamic listening IP\r\n"},
        {5, " // ( 6) Server static listening IP\r\n"},
        {6, " // ( 7) Server data listening Port\r\n"},
        {7, " // ( 8) Server broadcast listening Port\r\n"},
        {8, " // ( 9) Server mulitcast listening Port\r\n"},
        {9, " // (10) Client destination IP\r\n"},
        {10, " // (11) Clinet destination Port\r\n"},
        {11, " // (12) UDP Protocol, 0: Disable 1: Enable\r\n"},
        {12, " // (13) Auto connect after reboot, 0: Disable 1: Enable\r\n"},
        {13, " // (14) TCP Protocol, 0: Disable 1: Enable\r\n"},
        {14, " // (15) Broadcast, 0: Disable 1: Enable\r\n"},
        {15, " // (16) Multicast, 0: Disable 1: Enable\r\n"},
        {16, " // (17) Netmask\r\n"},
        {17, " // (18) Gateway\r\n"},
        {18, " // (19) DNS server\r\n"},
        {19, " // (20) Connection timeout (min)\r\n"},
        {20, " // (21) Transmission timer (ms)\r\n"},
        {21, " // (22) Baud rate(bps), 0: 921600, 1: 115200, 2: 57600, 3: 38400, 4: 19200, 5: "
             "9600, 6: 4800, 7: 2400, 8: 1200\r\n"},
        {22, " // (23) Data bits, 0: 5bits, 1: 6bits, 2: 7bits, 3: 8bits\r\n"},
        {23, " // (24) Parity, 0: Odd, 1: Even, 2: None\r\n"},
        {24, " // (25) Stop bits, 0: 1bit, 1: 1.5bits\r\n"},
        {25, " // (26) Flow Control, 0: Xon/Xoff, 1: Hardware, 2: None\r\n"},
        {26, " // (27) UART Transmit Timers\r\n"},
        {27, " // (28) PASSWORD (1000~9999)\r\n"},
        {28, " // (29) Firmware Version (month+0+Date\r\n"},
        {29, " // (30) Heart Beat Switch 0:OFF 1:ON\r\n"},
        {30, " // (31) Maximun Connection Min:0 MAX :7\r\n"},
        {31, " // (32) UID  Start 1~255 \r\n"},
        {32, " // (33) UID  End   1~255 \r\n"},
        {33, " // (34) UID  IP          \r\n"},
        {34, " // (35) UID  Port 0~65535\r\n"},
        {35, " // (36) UID1 Start 1~255 \r\n"},
        {36, " // (37) UID2 Start 1~255 \r\n"},
        {37, " // (38) UID3 Start 1~255 \r\n"},
        {38, " // (39) UID4 Start 1~255 \r\n"},
        {39, " // (40) UID5 Start 1~255 \r\n"},
        {40, " // (41) UID6 Start 1~255 \r\n"},
        {41, " // (42) UID7 Start 1~255 \r\n"},
        {42, " // (43) UID8 Start 1~255 \r\n"},
        {43, " // (44) UID1 End   1~255 \r\n"},
        {44, " // (45) UID2 End   1~255 \r\n"},
        {45, " // (46) UID3 End   1~255 \r\n"},
        {46, " // (47) UID4 End   1~255 \r\n"},
        {47, " // (48) UID5 End   1~255 \r\n"},
        {48, " // (49) UID6 End   1~255 \r\n"},
        {49, " // (50) UID7 End   1~255 \r\n"},
        {50, " // (51) UID8 End   1~255 \r\n"},
        {51, " // (52) UID2 IP          \r\n"},
        {52, " // (53) UID3 IP          \r\n"},
        {53, " // (54) UID4 IP          \r\n"},
        {54, " // (55) UID5 IP          \r\n"},
        {55, " // (56) UID6 IP          \r\n"},
        {56, " // (57) UID7 IP          \r\n"},
        {57, " // (58) UID8 IP          \r\n"},
        {58, " // (59) UID2 Port        \r\n"},
        {59, " // (60) UID3 Port        \r\n"},
        {60, " // (61) UID4 Port        \r\n"},
        {61, " // (62) UID5 Port        \r\n"},
        {62, " // (63) UID6 Port        \r\n"},
        {63, " // (64) UID7 Port        \r\n"},
        {64, " // (65) UID8 Port        \r\n"},
        {65, " // (66) Slave ID         \r\n"},
        {66, " // (67) Module Name      \r\n"},
        {67, " // (68) Led Setting      \r\n"},
        {68, " // (69) Polling Setting  \r\n"},
        {69, " // (70) Velmor Checksum  \r\n"},
        {70, " // (71) DI               \r\n"},
        {71, " // (72) DO               \r\n"},
        {72, " // (73) Power On output  \r\n"},
        {73, " // (74) Safe On Output   \r\n"},
        {74, " // (75) Channel 1        \r\n"},
        {75, " // (76) Channel 2        \r\n"},
        {76, " // (77) Channel 3        \r\n"},
        {77, " // (78) Channel 4        \r\n"},
        {78, " // (79) Channel 5        \r\n"},
        {79, " // (80) Channel 6        \r\n"},
        {80, " // (81) Channel 7        \r\n"},
        {81, " // (82) Channel 8        \r\n"},
        {82, " // (83) Channel 9        \r\n"},
        {83, " // (84) Channel 10       \r\n"},
        {84, " // (85) Channel 11       \r\n"},
        {85, " // (86) Channel 12       \r\n"},
        {86, " // (87) Channel 13       \r\n"},
        {87, " // (88) Channel 14       \r\n"},
        {88, " // (89) Channel 15       \r\n"},
        {89, " // (90) Channel 16       \r\n"},
        {90, ""},
        {-1, ""},
        {91, ""},
    };
    for (const auto& [k, sz] : CASES)
        EXPECT_EQ(CommentRecord(k), sz) << "record " << k;
}

TEST(CommentRecord, EveryRecordHasItsNumberAndLineEnd) {
    // Stops at 89, the last record that has a text.
    for (int k = 0; k < 90; ++k) {
        const std::string str = CommentRecord(k);
        // Numbers below 10 are padded with one blank to keep the column width: k = 8 gives ( 9)
        // and k = 9 gives (10).
        const std::string strPrefix =
            std::string(" // (") + (k < 9 ? " " : "") + std::to_string(k + 1) + ") ";
        // Asks for some text between the number and the line end. A failure has to end the test
        // here, because the lines below subtract 2 from the size and need a record at least that
        // long.
        ASSERT_GT(str.size(), strPrefix.size() + 2) << "record " << k;
        EXPECT_EQ(str.substr(0, strPrefix.size()), strPrefix) << "record " << k;
        EXPECT_EQ(str.substr(str.size() - 2), "\r\n") << "record " << k;
        // The first carriage return is the one that ends the record, so there is none inside the
        // text.
        EXPECT_EQ(str.find('\r'), str.size() - 2) << "record " << k;
    }
}

TEST(ConfigItems, TableIsCompleteAndConsistent) {
    // Page and control number together form the key, so the same number may occur on two pages
    // without counting as a duplicate.
    std::set<std::pair<ConfigPage, uint16_t>> controls;
    for (int k = 0; k < CONFIG_ITEM_COUNT; ++k) {
        SCOPED_TRACE("item " + std::to_string(k));
        const ConfigItem& item = CONFIG_ITEMS[std::size_t(k)];
        // Position and stored index have to agree, because the table is read directly with the
        // ITEM_ constants as array index.
        EXPECT_EQ(item.m_nIndex, k);
        // Compares addresses: the lookup has to return the table's own element, not an equal copy.
        EXPECT_EQ(FindConfigItem(k), &item);
        EXPECT_FALSE(item.m_strMeaning.empty());

        const ConfigField f = item.m_field;
        if (f.HasField()) {
            // A field has to end within the configuration part and may start at byte 9 at the
            // earliest, since bytes 0 to 8 hold the tag and the message type.
            EXPECT_LE(f.End(), ConfigDatagram::CONFIG_END);
            EXPECT_GE(f.m_nOffset, 9);
            if (f.IsBitField()) {
                // A bit field has to stay within one byte: three bits may start at bit 5, since 5
                // + 3 = 8, but not at bit 6.
                EXPECT_EQ(f.m_nSize, 1);
                EXPECT_LE(f.m_nBit + f.m_nBits, 8);
            }
        }

        // A text form fits the field it is encoded into.
        switch (item.m_nTextKind) {
        case TextKind::Name:
            // The name takes bytes 10 to 20. A wider field would run into byte 21, which holds the
            // keep-alive, maximum connection and heart beat.
            EXPECT_EQ(f.m_nSize, 11);
            break;
        case TextKind::Mac:
            EXPECT_EQ(f.m_nSize, 6);
            break;
        case TextKind::Ipv4:
            EXPECT_EQ(f.m_nSize, 4);
            EXPECT_FALSE(f.IsBitField());
            break;
        case TextKind::OutputWord:
        case TextKind::DisplayOnly:
            // Up to four hex digits of text make exactly two bytes.
            EXPECT_EQ(f.m_nSize, 2);
            EXPECT_FALSE(f.IsBitField());
            break;
        case TextKind::ModeRadio:
        case TextKind::ListIndex:
        case TextKind::KeepAliveList:
        case TextKind::CheckBox:
            // These kinds hold small numbers or single flags that share a byte with others, so
            // each one needs a bit position and a width.
            EXPECT_TRUE(f.IsBitField());
            break;
        case TextKind::Number:
            // The new password is left out because it has no field: its number is handed to the
            // password step instead of being stored in the request.
            if (k != ITEM_NEW_PASSWORD) {
                EXPECT_TRUE(f.m_nSize == 1 || f.m_nSize == 2);
                EXPECT_FALSE(f.IsBitField());
            }
            break;
        case TextKind::NoText:
            // No text is encoded for these items, so nothing is asked of their field size.
            break;
        }
        if (item.m_bDecodingOnly) {
            // Having no text keeps such an item from writing to the request when all items are
            // encoded in turn.
            EXPECT_EQ(item.m_nTextKind, TextKind::NoText);
        }
        if (item.m_nPage == ConfigPage::None) {
            EXPECT_EQ(item.ControlCount(), 0);
        }
        // One control per value on a page; the decoding-only items fill the controls of the
        // items that carry each value on its own.
        if (!item.m_bDecodingOnly) {
            // The second member of what insert returns is false when the pair was already in the
            // set, which means that two items claim one control.
            for (int i = 0; i < item.ControlCount(); ++i)
                EXPECT_TRUE(controls.insert({item.m_nPage, item.m_nControls[i]}).second)
                    << "control " << item.m_nControls[i] << " used twice";
        }
    }
    // The numbers just outside the table at either end give a null pointer, so a caller has to
    // test the result before using it.
    EXPECT_EQ(FindConfigItem(CONFIG_ITEM_COUNT), nullptr);
    EXPECT_EQ(FindConfigItem(-1), nullptr);
    // The mode is a single value shown by two controls, so code that walks the controls cannot
    // assume one per item.
    EXPECT_EQ(CONFIG_ITEMS[ITEM_MODE].ControlCount(), 2);
    EXPECT_FALSE(CONFIG_ITEMS[ITEM_NEW_PASSWORD].m_field.HasField());
}

TEST(Enumerations, EntriesInListOrder) {
    // An entry's position is the number that stands for it, so reordering a list would change the
    // meaning of values already stored. For the maximum connection, index 0 is shown as 1 and
    // index 15 as 16, and the index is what gets encoded. The keep-alive differs: its last entry,
    // 7, sits at index 6, but the number encoded is 7.
    EXPECT_EQ(MAX_CONNECTION_ENTRIES.front(), "1");
    EXPECT_EQ(MAX_CONNECTION_ENTRIES.back(), "16");
    EXPECT_EQ(KEEP_ALIVE_ENTRIES.back(), "7");
    // Nine entries match the numbers 0 to 8 that comment record 21 spells out, with 1200 as number
    // 8.
    EXPECT_EQ(BAUD_RATE_ENTRIES.size(), 9u);
    EXPECT_EQ(BAUD_RATE_ENTRIES.back(), "1200");
    EXPECT_EQ(STOP_BITS_ENTRIES[1], "1.5");
    EXPECT_EQ(FLOW_CONTROL_ENTRIES[0], "Xon/Xoff");
    // Index 2 is also the number stored in the system mode bits of byte 142, so this name has to
    // stay in third place.
    EXPECT_EQ(SYSTEM_MODE_ENTRIES[2], "Pair Mode");
    EXPECT_EQ(POLLING_ENTRIES[0], "High");
}

#include "protocol/config_items.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

using namespace qvl::protocol;

static_assert(CONFIG_ITEMS[ITEM_NEW_PASSWORD].m_field.HasField() == false,
              "the table is usable at compile time");

TEST(CommentRecord, ExactTexts) {
    const std::pair<int, const char*> CASES[] = {
        {0, " // ( 1) Device name\r\n"},
        {8, " // ( 9) Server mulitcast listening Port\r\n"},
        {9, " // (10) Client destination IP\r\n"},
        {10, " // (11) Clinet destination Port\r\n"},
        {18, " // (19) DNS server\r\n"},
        {19, " // (20) Connection timeout (min)\r\n"},
        {21, " // (22) Baud rate(bps), 0: 921600, 1: 115200, 2: 57600, 3: 38400, 4: 19200, "
             "5: 9600, 6: 4800, 7: 2400, 8: 1200\r\n"},
        {26, " // (27) UART Transmit Timers\r\n"},
        {28, " // (29) Firmware Version (month+0+Date\r\n"},
        {30, " // (31) Maximun Connection Min:0 MAX :7\r\n"},
        {31, " // (32) UID  Start 1~255 \r\n"},
        {32, " // (33) UID  End   1~255 \r\n"},
        {34, " // (35) UID  Port 0~65535\r\n"},
        {35, " // (36) UID1 Start 1~255 \r\n"},
        {43, " // (44) UID1 End   1~255 \r\n"},
        {51, " // (52) UID2 IP          \r\n"},
        {64, " // (65) UID8 Port        \r\n"},
        {65, " // (66) Slave ID         \r\n"},
        {66, " // (67) Module Name      \r\n"},
        {74, " // (75) Channel 1        \r\n"},
        {83, " // (84) Channel 10       \r\n"},
        {89, " // (90) Channel 16       \r\n"},
        {90, ""},
        {-1, ""},
        {91, ""},
    };
    for (const auto& [k, sz] : CASES)
        EXPECT_EQ(CommentRecord(k), sz) << "record " << k;
}

TEST(CommentRecord, EveryRecordHasItsNumberAndLineEnd) {
    for (int k = 0; k < 90; ++k) {
        const std::string str = CommentRecord(k);
        const std::string strPrefix =
            std::string(" // (") + (k < 9 ? " " : "") + std::to_string(k + 1) + ") ";
        ASSERT_GT(str.size(), strPrefix.size() + 2) << "record " << k;
        EXPECT_EQ(str.substr(0, strPrefix.size()), strPrefix) << "record " << k;
        EXPECT_EQ(str.substr(str.size() - 2), "\r\n") << "record " << k;
        EXPECT_EQ(str.find('\r'), str.size() - 2) << "record " << k;
    }
}

TEST(ConfigItems, TableIsCompleteAndConsistent) {
    std::set<std::pair<ConfigPage, uint16_t>> controls;
    for (int k = 0; k < CONFIG_ITEM_COUNT; ++k) {
        SCOPED_TRACE("item " + std::to_string(k));
        const ConfigItem& item = CONFIG_ITEMS[std::size_t(k)];
        EXPECT_EQ(item.m_nIndex, k);
        EXPECT_EQ(FindConfigItem(k), &item);
        EXPECT_FALSE(item.m_strMeaning.empty());

        const ConfigField f = item.m_field;
        if (f.HasField()) {
            EXPECT_LE(f.End(), ConfigDatagram::CONFIG_END);
            EXPECT_GE(f.m_nOffset, 9);
            if (f.IsBitField()) {
                EXPECT_EQ(f.m_nSize, 1);
                EXPECT_LE(f.m_nBit + f.m_nBits, 8);
            }
        }

        // A text form fits the field it is encoded into.
        switch (item.m_nTextKind) {
        case TextKind::Name:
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
            EXPECT_EQ(f.m_nSize, 2);
            EXPECT_FALSE(f.IsBitField());
            break;
        case TextKind::ModeRadio:
        case TextKind::ListIndex:
        case TextKind::KeepAliveList:
        case TextKind::CheckBox:
            EXPECT_TRUE(f.IsBitField());
            break;
        case TextKind::Number:
            if (k != ITEM_NEW_PASSWORD) {
                EXPECT_TRUE(f.m_nSize == 1 || f.m_nSize == 2);
                EXPECT_FALSE(f.IsBitField());
            }
            break;
        case TextKind::NoText:
            break;
        }
        if (item.m_bDecodingOnly) {
            EXPECT_EQ(item.m_nTextKind, TextKind::NoText);
        }
        if (item.m_nPage == ConfigPage::None) {
            EXPECT_EQ(item.ControlCount(), 0);
        }
        // One control per value on a page; the decoding-only items fill the controls of the
        // items that carry each value on its own.
        if (!item.m_bDecodingOnly) {
            for (int i = 0; i < item.ControlCount(); ++i)
                EXPECT_TRUE(controls.insert({item.m_nPage, item.m_nControls[i]}).second)
                    << "control " << item.m_nControls[i] << " used twice";
        }
    }
    EXPECT_EQ(FindConfigItem(CONFIG_ITEM_COUNT), nullptr);
    EXPECT_EQ(FindConfigItem(-1), nullptr);
    EXPECT_EQ(CONFIG_ITEMS[ITEM_MODE].ControlCount(), 2);
    EXPECT_FALSE(CONFIG_ITEMS[ITEM_NEW_PASSWORD].m_field.HasField());
}

TEST(Enumerations, EntriesInListOrder) {
    EXPECT_EQ(MAX_CONNECTION_ENTRIES.front(), "1");
    EXPECT_EQ(MAX_CONNECTION_ENTRIES.back(), "16");
    EXPECT_EQ(KEEP_ALIVE_ENTRIES.back(), "7");
    EXPECT_EQ(BAUD_RATE_ENTRIES.size(), 9u);
    EXPECT_EQ(BAUD_RATE_ENTRIES.back(), "1200");
    EXPECT_EQ(STOP_BITS_ENTRIES[1], "1.5");
    EXPECT_EQ(FLOW_CONTROL_ENTRIES[0], "Xon/Xoff");
    EXPECT_EQ(SYSTEM_MODE_ENTRIES[2], "Pair Mode");
    EXPECT_EQ(POLLING_ENTRIES[0], "High");
}

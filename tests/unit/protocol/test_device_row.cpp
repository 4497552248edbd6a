#include "protocol/config_item_names.h"
#include "protocol/config_items.h"
#include "protocol/config_record.h"
#include "protocol/device_row.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

using namespace qvl::protocol;

namespace {

using Slot = std::array<uint8_t, MAX_DATAGRAM>;

// A receive slot holding the first `length` bytes of a reply, 0xCC beyond.
Slot ReplySlot(int length) {
    // The order matters: the whole slot is filled first, then the reply's part is zeroed, and the
    // tag and type go on top. The length must lie between 0 and the slot size, since it is cast to
    // an unsigned count.
    Slot slot;
    slot.fill(0xCC);
    std::memset(slot.data(), 0, std::size_t(length));
    // The smaller of the two lengths is copied, so a reply shorter than the tag keeps 0xCC beyond
    // its end.
    std::memcpy(slot.data(), PROTOCOL_TAG, std::min<std::size_t>(TAG_LENGTH, std::size_t(length)));
    // The type is byte 8, so it is part of the reply only from a length of 9.
    if (length > 8)
        slot[8] = MSG_DEVICE_INFO;
    return slot;
}

} // namespace

TEST(DeviceRowTexts, TheListColumnsOfAReply) {
    Slot slot = ReplySlot(212);
    // The name fills bytes 10..20 completely and has no closing 0. The Z in byte 21 would appear
    // at the end of the column if the reader went one byte too far.
    std::memcpy(&slot[10], "ABCDEFGHIJK", 11); // all 11 bytes; byte 21 is no part of it
    slot[21] = 'Z';
    const uint8_t mac[] = {0x00, 0x0A, 0xFF, 0x10, 0x01, 0xB2};
    std::memcpy(&slot[26], mac, 6);
    slot[32] = 0xC0; // DHCP on, Slave: the port from 52..53
    // The address is stored first part first, so these four bytes read 10.77.1.3.
    slot[34] = 10, slot[35] = 77, slot[36] = 1, slot[37] = 3;
    // The two ports differ on purpose, so the column shows which one was taken: 0x0FA1 is 4001 and
    // 0x1773 is 6003.
    slot[42] = 0x0F, slot[43] = 0xA1;
    slot[52] = 0x17, slot[53] = 0x73;
    // Byte 69 holds the connection state; 1 is shown as Connected.
    slot[69] = 1;
    // The index counts from 0 and the number column from 1, so index 4 gives "5".
    DeviceRowTexts row = DeviceRowTextsOf(slot.data(), 4, true);
    EXPECT_EQ(row.m_strNumber, "5");
    EXPECT_EQ(row.m_strName, "ABCDEFGHIJK");
    EXPECT_EQ(row.m_strMac, "00-0A-FF-10-01-B2");
    EXPECT_EQ(row.m_strDhcp, "Enable");
    EXPECT_EQ(row.m_strIp, "10.77.1.3");
    EXPECT_EQ(row.m_strPort, "6003");
    EXPECT_EQ(row.m_strMode, "Slave");
    EXPECT_EQ(row.m_strStatus, "Connected");

    // Clearing byte 32 turns off DHCP and the mode bit together. The mode is then Master and the
    // port comes from bytes 42..43, which still hold 4001.
    slot[32] = 0x00;
    // State 2 has no text of its own here and is shown as Unknown.
    slot[69] = 2;
    row = DeviceRowTextsOf(slot.data(), 4, true);
    EXPECT_EQ(row.m_strDhcp, "Disable");
    EXPECT_EQ(row.m_strMode, "Master");
    EXPECT_EQ(row.m_strPort, "4001");
    EXPECT_EQ(row.m_strStatus, "Unknown");
}

// A 9-byte reply fills a row from the 0xCC the slot held before it.
TEST(DeviceRowTexts, AShortReplyReadsTheFillBytes) {
    const Slot slot = ReplySlot(9);
    // The last argument asks for a default name when the field holds none. Bytes 10..20 are all
    // 0xCC, which counts as no name, so index 0 gives the default ending in 1.
    const DeviceRowTexts row = DeviceRowTextsOf(slot.data(), 0, true);
    EXPECT_EQ(row.m_strName, "QEV-C3XXX1");
    EXPECT_EQ(row.m_strMac, "CC-CC-CC-CC-CC-CC");
    // 0xCC has both 0x80 and 0x40 set, hence Slave and DHCP enabled, although the device sent
    // neither.
    EXPECT_EQ(row.m_strDhcp, "Enable");
    EXPECT_EQ(row.m_strMode, "Slave");
    EXPECT_EQ(row.m_strIp, "204.204.204.204");
    // 0xCC * 256 + 0xCC = 204 * 256 + 204 = 52428.
    EXPECT_EQ(row.m_strPort, "52428");
    // State 0xCC is not a known one, so a short reply does not pass for a connected device.
    EXPECT_EQ(row.m_strStatus, "Unknown");
    // A setup reply's row keeps an empty name.
    EXPECT_EQ(DeviceRowTextsOf(slot.data(), 0, false).m_strName, "");
}

TEST(ParseMacText, Forms) {
    const std::array<uint8_t, 6> mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // Dashes and colons are both accepted, and so are hex digits of either case; the two texts
    // must give the same six bytes.
    EXPECT_EQ(ParseMacText("00-1A-2B-3C-4D-5E"), mac);
    EXPECT_EQ(ParseMacText("00:1a:2b:3c:4d:5e"), mac);
    // The refused forms are a missing sixth byte, a trailing separator, mixed separators, a digit
    // that is not hex, no separators, uneven groups, a leading blank and dots. The one with uneven
    // groups has the same 17 characters as a valid address, so checking the length alone would let
    // it through.
    for (const char* bad :
         {"", "00-1A-2B-3C-4D", "00-1A-2B-3C-4D-5E-", "00-1A:2B-3C-4D-5E", "00-1A-2B-3C-4D-5G",
          "001A2B3C4D5E", "0-1A-2B-3C-4D-5E0", " 00-1A-2B-3C-4D-5E", "00.1A.2B.3C.4D.5E"})
        EXPECT_FALSE(ParseMacText(bad).has_value()) << bad;
}

TEST(OperationWaits, TheWindowsTickCountsInTime) {
    // The poll is given up at the first tick after 10 ticks of 100 ms; the reset acknowledgement
    // for three devices after 103; a search 100 ticks of 10 ms after its last reply.
    EXPECT_EQ(WaitMs(StatusPollTicks(DEFAULT_SEARCH_PERIOD), STATUS_POLL_TICK_MS), 1100);
    // The time is one tick longer than the tick count, because giving up happens on the tick after
    // the last counted one: (103 + 1) * 100 = 10400 ms.
    EXPECT_EQ(WaitMs(ResetAckTicks(DEFAULT_RESTORE_PERIOD, 3), STATUS_POLL_TICK_MS), 10400);
    EXPECT_EQ(WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS), 1010);
    // One device gives 101 ticks, so the wait is (101 + 1) * 10 = 1020 ms.
    EXPECT_EQ(WaitMs(SetupAckTicks(1), SEARCH_TICK_MS), 1020);
}

TEST(OperationWaits, StatusPollOutcome) {
    Slot slot = ReplySlot(212);
    EXPECT_EQ(StatusPollOutcome(slot.data(), 212), StatusPoll::Idle);
    EXPECT_EQ(StatusPollOutcome(slot.data(), -1), StatusPoll::NoAnswer); // an empty slot
    slot[69] = 1;
    EXPECT_EQ(StatusPollOutcome(slot.data(), 212), StatusPoll::Busy);
    slot[69] = 7;
    EXPECT_EQ(StatusPollOutcome(slot.data(), 212), StatusPoll::Busy);
    slot[8] = 0x31; // type 1 in the low bits
    EXPECT_EQ(StatusPollOutcome(slot.data(), 212), StatusPoll::Busy);
    slot[8] = MSG_RESET_ACK;
    EXPECT_EQ(StatusPollOutcome(slot.data(), 212), StatusPoll::NoAnswer);
    EXPECT_TRUE(IsReplyOfType(slot.data(), 212, MSG_RESET_ACK));
    EXPECT_FALSE(IsReplyOfType(slot.data(), 212, MSG_DEVICE_INFO));
}

// Scripts and the README name the items so: a change of an item's meaning must not rename one
// unnoticed.
TEST(ConfigItemNames, StableNamesFromTheMeanings) {
    // The position in this table is the item's index. Too many names do not compile, while too few
    // leave null pointers at the end, so a new item needs its name here, at its own index.
    const char* const EXPECTED[CONFIG_ITEM_COUNT] = {"device_name",
                                                     "mac_address",
                                                     "mode",
                                                     "dhcp",
                                                     "server_dynamic_listening_ip",
                                                     "server_static_listening_ip",
                                                     "server_data_listening_port",
                                                     "server_broadcast_listening_port",
                                                     "server_multicast_listening_port",
                                                     "client_destination_ip",
                                                     "client_destination_port",
                                                     "udp_data_packets",
                                                     "auto_connect_after_reboot",
                                                     "tcp_data_packets",
                                                     "broadcast_management_packets",
                                                     "multicast_management_packets",
                                                     "netmask",
                                                     "gateway",
                                                     "dns_server",
                                                     "new_password",
                                                     "transmit_time",
                                                     "baud_rate",
                                                     "data_bits",
                                                     "parity",
                                                     "stop_bits",
                                                     "flow_control",
                                                     "tcp_keep_alive_timer",
                                                     "device_password",
                                                     "firmware_version",
                                                     "heart_beat",
                                                     "maximum_connection",
                                                     "uid_start_rows_1_8",
                                                     "uid_end_rows_1_8",
                                                     "uid_ip_rows_2_8",
                                                     "uid_port_rows_2_8",
                                                     "uid_row_1_start",
                                                     "uid_row_2_start",
                                                     "uid_row_3_start",
                                                     "uid_row_4_start",
                                                     "uid_row_5_start",
                                                     "uid_row_6_start",
                                                     "uid_row_7_start",
                                                     "uid_row_8_start",
                                                     "uid_row_1_end",
                                                     "uid_row_2_end",
                                                     "uid_row_3_end",
                                                     "uid_row_4_end",
                                                     "uid_row_5_end",
                                                     "uid_row_6_end",
                                                     "uid_row_7_end",
                                                     "uid_row_8_end",
                                                     "uid_row_2_ip",
                                                     "uid_row_3_ip",
                                                     "uid_row_4_ip",
                                                     "uid_row_5_ip",
                                                     "uid_row_6_ip",
                                                     "uid_row_7_ip",
                                                     "uid_row_8_ip",
                                                     "uid_row_2_port",
                                                     "uid_row_3_port",
                                                     "uid_row_4_port",
                                                     "uid_row_5_port",
                                                     "uid_row_6_port",
                                                     "uid_row_7_port",
                                                     "uid_row_8_port",
                                                     "module_name",
                                                     "modbus_slave_id",
                                                     "device_type_and_modbus_flags",
                                                     "polling",
                                                     "checksum",
                                                     "system_mode",
                                                     "digital_input_status",
                                                     "digital_output_status",
                                                     "power_on_mode_output",
                                                     "safe_on_mode_output",
                                                     "digital_input_channel_1_value",
                                                     "digital_input_channel_2_value",
                                                     "digital_input_channel_3_value",
                                                     "digital_input_channel_4_value",
                                                     "digital_input_channel_5_value",
                                                     "digital_input_channel_6_value",
                                                     "digital_input_channel_7_value",
                                                     "digital_input_channel_8_value",
                                                     "digital_input_channel_9_value",
                                                     "digital_input_channel_10_value",
                                                     "digital_input_channel_11_value",
                                                     "digital_input_channel_12_value",
                                                     "digital_input_channel_13_value",
                                                     "digital_input_channel_14_value",
                                                     "digital_input_channel_15_value",
                                                     "digital_input_channel_16_value"};
    // Collects the names to prove that they differ: a duplicate would make the set smaller than
    // the item count.
    std::set<std::string> names;
    for (int k = 0; k < CONFIG_ITEM_COUNT; ++k) {
        EXPECT_EQ(ConfigItemName(k), EXPECTED[k]) << k;
        names.insert(ConfigItemName(k));
        // Name and index must lead back to each other, otherwise a script would address another
        // item than the one listed.
        EXPECT_EQ(FindConfigItemByName(ConfigItemName(k)), k);
        // The plain decimal index is accepted in place of the name.
        EXPECT_EQ(FindConfigItemByName(std::to_string(k)), k);
    }
    EXPECT_EQ(names.size(), std::size_t(CONFIG_ITEM_COUNT));
    // An index just outside the range, on either side, gives an empty name.
    EXPECT_EQ(ConfigItemName(-1), "");
    EXPECT_EQ(ConfigItemName(CONFIG_ITEM_COUNT), "");
    // The last index is 90, so "91" is the first number refused. Names must match exactly,
    // including case, and a number with anything behind it is not a number.
    for (const char* bad : {"", "91", "100", "-1", "Netmask", "net mask", "05x"})
        EXPECT_EQ(FindConfigItemByName(bad), -1) << bad;
}

TEST(ConfigItemListingText, ItemsWithoutATextFormShowWhatTheReplyHolds) {
    Slot slot = ReplySlot(212);
    SetBroadcastPort(slot.data(), 25122);
    SetMulticastPort(slot.data(), 25123);
    for (int r = 0; r < 8; ++r) {
        SetUidStart(slot.data(), r, uint8_t(r + 1));
        SetUidEnd(slot.data(), r, uint8_t(200 + r));
        SetUidPort(slot.data(), r, uint16_t(5000 + r));
        SetIpv4(slot.data(), ConfigDatagram::UidIp(r), 0x0A000000u + uint32_t(r));
    }
    // Nine characters go into the name field, and the zero bytes from ReplySlot end it.
    std::memcpy(&slot[130], "QEV-M4100", 9);
    // The whole byte is listed as one decimal number: 0x80 + 5 = 133.
    slot[142] = 0x85; // checksum on, device type 5
    NetworkPageValues net;
    SerialPageValues serial;
    int nDhcp = 0;
    // Must run after the bytes are set and before the first listing, because the listing reads the
    // page values filled here as well as the raw reply.
    DecodeConfigReply(slot.data(), 0, net, serial, nDhcp);
    auto text = [&](int k) { return ConfigItemListingText(k, slot.data(), net, serial); };
    EXPECT_EQ(text(ITEM_BROADCAST_PORT), "25122");
    EXPECT_EQ(text(ITEM_MULTICAST_PORT), "25123");
    EXPECT_EQ(text(ITEM_UID_STARTS), "1,2,3,4,5,6,7,8");
    EXPECT_EQ(text(ITEM_UID_ENDS), "200,201,202,203,204,205,206,207");
    EXPECT_EQ(text(ITEM_UID_IPS), "10.0.0.1,10.0.0.2,10.0.0.3,10.0.0.4,10.0.0.5,10.0.0.6,10.0.0.7");
    EXPECT_EQ(text(ITEM_UID_PORTS), "5001,5002,5003,5004,5005,5006,5007");
    EXPECT_EQ(text(ITEM_MODULE_NAME), "QEV-M4100");
    EXPECT_EQ(text(ITEM_MODBUS_FLAGS), "133");
    // The others are their text forms.
    for (int k : {ITEM_DEVICE_NAME, ITEM_STATIC_IP, ITEM_UID_IP_FIRST, ITEM_CHANNEL_LAST})
        EXPECT_EQ(text(k), ConfigItemText(k, net, serial)) << k;
}

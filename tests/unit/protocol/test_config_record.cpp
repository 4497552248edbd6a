/*
 * Pins down the byte layout of a 212-byte configuration datagram and the text forms of its values.
 * Setters write into a zeroed buffer, and the tests compare raw bytes at literal offsets before
 * reading them back through the getters, so an error shared by setter and getter still shows. The
 * text tests mostly start from a slot filled with 0xCC, which stands for bytes a short reply did
 * not overwrite. Each test builds its own buffer, so they share no state and may run in any order.
 */
#include "protocol/config_items.h"
#include "protocol/config_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>

using namespace qvl::protocol;
using CD = ConfigDatagram;

namespace {

// Looks a text up in a table of choices, because the datagram stores the position of the choice
// and not its text. A text that is not in the table gives -1, which is no valid position.
template <std::size_t N>
int EntryIndex(const std::array<std::string_view, N>& entries, std::string_view str) {
    const auto it = std::find(entries.begin(), entries.end(), str);
    return it == entries.end() ? -1 : int(it - entries.begin());
}

// A receive slot as the sockets leave it: 0xCC where the datagram did not reach.
std::array<uint8_t, 2000> ReceiveSlot() {
    std::array<uint8_t, 2000> by;
    by.fill(0xCC);
    return by;
}

} // namespace

TEST(BitFields, MasksCoverTheirBitsAndSettersKeepTheRest) {
    struct Case {
        const char* szName;
        // The field under test; its own offset is compared with the literal one, and its m_nBit is
        // the shift that brings the value down to bit 0.
        ConfigField f;
        uint8_t nOffset;
        // The mask is in place, not shifted down: parity is 0xE0, the top three bits of byte 67.
        uint8_t nMask;
    };
    // Fields that share a byte must not overlap. In byte 21 the masks 0x07, 0x78 and 0x80 add up
    // to 0xFF; in byte 32 the listed masks leave 0x30 uncovered, and in byte 142 they leave 0x40.
    const Case CASES[] = {
        {"auto connect", CD::AUTO_CONNECT, 9, 0x02},
        {"keep-alive", CD::KEEP_ALIVE, 21, 0x07},
        {"max connection", CD::MAX_CONNECTION, 21, 0x78},
        {"heart beat", CD::HEART_BEAT, 21, 0x80},
        {"mode", CD::MODE, 32, 0x80},
        {"DHCP", CD::DHCP, 32, 0x40},
        {"UDP", CD::UDP, 32, 0x08},
        {"TCP", CD::TCP, 32, 0x04},
        {"multicast", CD::MULTICAST, 32, 0x02},
        {"broadcast", CD::BROADCAST, 32, 0x01},
        {"baud rate", CD::BAUD_RATE, 66, 0xF8},
        {"data bits", CD::DATA_BITS, 66, 0x07},
        {"parity", CD::PARITY, 67, 0xE0},
        {"flow control", CD::FLOW_CONTROL, 67, 0x1C},
        {"stop bits", CD::STOP_BITS, 67, 0x03},
        {"device type", CD::DEVICE_TYPE, 142, 0x07},
        {"system mode", CD::SYSTEM_MODE, 142, 0x18},
        {"polling", CD::POLLING, 142, 0x20},
        {"checksum", CD::CHECKSUM, 142, 0x80},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(c.f.m_nOffset, c.nOffset);
        uint8_t by[212] = {};
        // All ones is wider than any of these fields, so a setter that did not mask its value
        // would spill into the neighbouring bits. The buffer starts at zero, so what is set
        // afterwards is exactly the field.
        SetField(by, c.f, ~0u);
        EXPECT_EQ(by[c.nOffset], c.nMask) << "too wide a value is cut to the field";
        std::memset(by, 0xFF, sizeof by);
        // The opposite start, all ones, shows that the setter clears its own bits and leaves the
        // others alone. For parity, 0xFF becomes 0x1F.
        SetField(by, c.f, 0);
        EXPECT_EQ(by[c.nOffset], uint8_t(~c.nMask)) << "the byte's other bits stay";
        by[c.nOffset] = c.nMask;
        // With only the field's bits set the getter must return its largest value, shifted down:
        // 0xE0 >> 5 = 7 for parity.
        EXPECT_EQ(GetField(by, c.f), unsigned(c.nMask) >> c.f.m_nBit);
    }
}

TEST(BitFields, TheWorkedBytes) {
    uint8_t by[212] = {};
    SetKeepAlive(by, 3);
    // "6" stands at index 5, so the byte is 3 | 5 << 3 | 0x80 = 0x03 + 0x28 + 0x80 = 0xAB.
    SetMaxConnection(by, EntryIndex(MAX_CONNECTION_ENTRIES, "6"));
    SetHeartBeat(by, true);
    EXPECT_EQ(by[21], 0xAB);

    // Mode 0x80, DHCP 0x40, UDP 0x08 and broadcast 0x01 add up to 0xC9; TCP and multicast stay 0.
    SetMode(by, EntryIndex(MODE_ENTRIES, "Client/Slave"));
    SetDhcp(by, EntryIndex(DHCP_ENTRIES, "Enable"));
    SetUdp(by, true);
    SetTcp(by, false);
    SetMulticast(by, false);
    SetBroadcast(by, true);
    EXPECT_EQ(by[32], 0xC9);

    // Both choices are stored as table positions: "9600" is 5 and "8" is 3, so 5 << 3 | 3 = 0x2B.
    SetBaudRate(by, EntryIndex(BAUD_RATE_ENTRIES, "9600"));
    SetDataBits(by, EntryIndex(DATA_BITS_ENTRIES, "8"));
    EXPECT_EQ(by[66], 0x2B);

    // Parity 2 << 5 is 0x40, flow control 2 << 2 is 0x08 and stop bits are 0, together 0x48.
    SetParity(by, EntryIndex(PARITY_ENTRIES, "None"));
    SetFlowControl(by, EntryIndex(FLOW_CONTROL_ENTRIES, "None"));
    SetStopBits(by, EntryIndex(STOP_BITS_ENTRIES, "1"));
    EXPECT_EQ(by[67], 0x48);

    // And read back from the same bytes.
    EXPECT_EQ(GetKeepAlive(by), 3);
    // The getters return positions as well: 5 here means the entry "6", not five connections.
    EXPECT_EQ(GetMaxConnection(by), 5);
    EXPECT_TRUE(GetHeartBeat(by));
    EXPECT_TRUE(GetMode(by) && GetDhcp(by) && GetUdp(by) && GetBroadcast(by));
    EXPECT_FALSE(GetTcp(by) || GetMulticast(by));
    EXPECT_EQ(GetBaudRate(by), 5);
    EXPECT_EQ(GetDataBits(by), 3);
    EXPECT_EQ(GetParity(by), 2);
    EXPECT_EQ(GetFlowControl(by), 2);
    EXPECT_EQ(GetStopBits(by), 0);
}

TEST(Fields, NumbersAreBigEndianAtTheirOffsets) {
    uint8_t by[212] = {};
    SetDevicePassword(by, 0x1234);
    SetFirmwareVersion(by, 0x0A0B);
    SetDataPort(by, 4001);
    SetClientPort(by, 0xBEEF);
    SetTransmitTime(by, 1000);
    SetUidPort(by, 7, 0x0102);
    SetChannel(by, 15, 0xFFFE);
    SetSlaveId(by, 0x7F);
    EXPECT_EQ(by[22], 0x12);
    EXPECT_EQ(by[23], 0x34);
    EXPECT_EQ(by[24], 0x0A);
    EXPECT_EQ(by[25], 0x0B);
    // 4001 is 0x0FA1, so the high byte 0x0F comes first and 0xA1 follows.
    EXPECT_EQ(by[42], 4001 >> 8);
    EXPECT_EQ(by[43], 4001 & 0xFF);
    EXPECT_EQ(by[52], 0xBE);
    EXPECT_EQ(by[70], 1000 >> 8);
    // Row 7 is the last one, six two-byte steps after row 1: 116 + 6 * 2 = 128.
    EXPECT_EQ(by[128], 0x01);
    EXPECT_EQ(by[129], 0x02);
    EXPECT_EQ(by[186], 0xFF);
    EXPECT_EQ(by[187], 0xFE);
    EXPECT_EQ(by[143], 0x7F);
    EXPECT_EQ(GetUidPort(by, 7), 0x0102);
    EXPECT_EQ(GetChannel(by, 15), 0xFFFE);

    // The UID table's first row is the client destination.
    EXPECT_EQ(CD::UidIp(0).m_nOffset, 48);
    // Rows 1 to 7 lie in a table of their own, apart from row 0: 88 + 6 * 4 = 112 for the last
    // address. A plain row * 4 from offset 48 would hit other fields.
    EXPECT_EQ(CD::UidIp(1).m_nOffset, 88);
    EXPECT_EQ(CD::UidIp(7).m_nOffset, 112);
    EXPECT_EQ(CD::UidPort(0).m_nOffset, 52);
    EXPECT_EQ(CD::UidPort(1).m_nOffset, 116);
    EXPECT_EQ(CD::UidStart(7).m_nOffset, 79);
    EXPECT_EQ(CD::UidEnd(7).m_nOffset, 87);

    SetIpv4(by, CD::NETMASK, 0xFFFFFF00);
    EXPECT_EQ(Ipv4Text(by, CD::NETMASK), "255.255.255.0");
    EXPECT_EQ(GetIpv4(by, CD::NETMASK), 0xFFFFFF00u);
}

TEST(Fields, ListPortFollowsTheMode) {
    uint8_t by[212] = {};
    SetDataPort(by, 4001);
    SetClientPort(by, 5002);
    // The zeroed buffer has mode 0, which selects the data port at 42..43; setting the mode bit
    // switches to the client port at 52..53.
    EXPECT_EQ(GetListPort(by), 4001);
    SetMode(by, true);
    EXPECT_EQ(GetListPort(by), 5002);
}

TEST(OutputWord, EncodingAndText) {
    // The word is complemented and the two hex digits of each byte change places: 0x1234 becomes
    // 0xEDCB and then DE BC. A zero word is therefore FF FF on the wire, not 00 00.
    EXPECT_EQ(EncodeOutputWord(0x1234), (std::array<uint8_t, 2>{0xDE, 0xBC}));
    EXPECT_EQ(EncodeOutputWord(0), (std::array<uint8_t, 2>{0xFF, 0xFF}));
    const uint8_t DE_BC[2] = {0xDE, 0xBC};
    EXPECT_EQ(DecodeOutputWord(DE_BC), 0x1234);

    uint8_t by[212] = {};
    SetOutputWord(by, CD::POWER_ON_OUTPUT, ParseOutputWordText("1234"));
    EXPECT_EQ(by[148], 0xDE);
    EXPECT_EQ(by[149], 0xBC);
    EXPECT_EQ(OutputWordText(by, CD::POWER_ON_OUTPUT), "1234");
    SetOutputWord(by, CD::SAFE_ON_OUTPUT, ParseOutputWordText("0"));
    EXPECT_EQ(by[152], 0xFF);
    EXPECT_EQ(by[153], 0xFF);

    // The counter is unsigned because a uint16_t would wrap from 0xFFFF to 0 and the loop would
    // not end. The assertions stop at the first bad value instead of reporting thousands.
    for (unsigned v = 0; v <= 0xFFFF; ++v) {
        const auto byWord = EncodeOutputWord(uint16_t(v));
        ASSERT_EQ(DecodeOutputWord(byWord.data()), v);
        ASSERT_EQ(ParseOutputWordText(OutputWordText(uint16_t(v))), v);
    }
}

TEST(OutputWord, TextForms) {
    // Output words are shown in lower-case hex without leading zeros, and zero keeps one digit.
    const std::pair<uint16_t, const char*> SHOWN[] = {
        {0, "0"}, {0xAB, "ab"}, {0x0F00, "f00"}, {0xFFFF, "ffff"}, {0x1004, "1004"}};
    for (const auto& [w, sz] : SHOWN)
        EXPECT_EQ(OutputWordText(w), sz);

    // Parsing takes at most four hex digits of either case and stops at the first other character:
    // "12g4" gives 0x12 and "12345" drops its last digit. No digit at all gives 0.
    const std::pair<const char*, uint16_t> PARSED[] = {
        {"abcd", 0xABCD},  {"ABCD", 0xABCD}, {"12g4", 0x12}, {"", 0},
        {"12345", 0x1234}, {"x12", 0},       {"7 8", 0x7},   {"FfFf", 0xFFFF}};
    for (const auto& [sz, w] : PARSED)
        EXPECT_EQ(ParseOutputWordText(sz), w) << '"' << sz << '"';
}

TEST(TextForms, AddressesAndMac) {
    const uint8_t IP[4] = {192, 168, 0, 3};
    const uint8_t ZERO[4] = {};
    const uint8_t MAC[6] = {0x00, 0x0A, 0xFF, 0x10, 0x01, 0xB2};
    EXPECT_EQ(Ipv4Text(IP), "192.168.0.3");
    EXPECT_EQ(Ipv4Text(ZERO), "0.0.0.0");
    EXPECT_EQ(MacText(MAC), "00-0A-FF-10-01-B2");
}

TEST(TextForms, DeviceName) {
    auto by = ReceiveSlot();
    // 0xCC bytes do not count as name characters, so the name is empty and a default takes its
    // place, numbered index + 1. Without an index the empty text is returned.
    EXPECT_EQ(DeviceNameText(by.data(), 0), "QEV-C3XXX1") << "all 0xCC";
    EXPECT_EQ(DeviceNameText(by.data(), 4), "QEV-C3XXX5");
    EXPECT_EQ(DeviceNameText(by.data()), "");

    by[10] = 0;
    by[11] = 'X';
    EXPECT_EQ(DeviceNameText(by.data(), 0), "QEV-C3XXX1") << "starts with 0";

    // 0xCC is skipped in the middle of a name, while 0 ends it, so the X behind the 0 is not read.
    const uint8_t MIXED[] = {'A', 'B', 0xCC, 'C', 0, 'X'};
    std::memcpy(by.data() + 10, MIXED, sizeof MIXED);
    EXPECT_EQ(DeviceNameText(by.data(), 0), "ABC");

    std::memcpy(by.data() + 10, "ABCDEFGHIJKZ", 12); // byte 21 is the TCP options
    EXPECT_EQ(DeviceNameText(by.data(), 0), "ABCDEFGHIJK");
}

TEST(TextForms, ModuleNameStaysInsideItsField) {
    auto by = ReceiveSlot();
    // The count is explicit because the literal contains a 0; a string copy would leave out CD.
    std::memcpy(by.data() + 130, "AB\0CD", 5);
    EXPECT_EQ(ModuleNameText(by.data(), 0), "AB");
    std::memcpy(by.data() + 130, "ABCDEFGHIJKL", 12);
    by[142] = 'M'; // Modbus flags, not part of the name
    EXPECT_EQ(ModuleNameText(by.data(), 0), "ABCDEFGHIJKL");
    by[130] = 0;
    EXPECT_EQ(ModuleNameText(by.data(), 2), "QEV-C3XXX3");
}

TEST(TextForms, ShortReplyReadsTheUnfilledSlot) {
    auto by = ReceiveSlot();
    // Nine bytes are the tag and a type; all later fields still hold 0xCC.
    const uint8_t HEAD[9] = {'Q', 'E', 'V', '-', 'C', 'X', 'X', 'X', 1};
    std::memcpy(by.data(), HEAD, 9);
    EXPECT_EQ(DeviceNameText(by.data(), 0), "QEV-C3XXX1");
    EXPECT_EQ(MacText(by.data() + 26), "CC-CC-CC-CC-CC-CC");
    // 0xCC is 1100 1100 in binary, so the mode bit 0x80 and the DHCP bit 0x40 both read as set.
    EXPECT_TRUE(GetDhcp(by.data()));
    EXPECT_TRUE(GetMode(by.data()));
    EXPECT_EQ(Ipv4Text(by.data(), CD::DYNAMIC_IP), "204.204.204.204");
    // Both port fields hold 0xCCCC, which is 52428, whichever the mode selects.
    EXPECT_EQ(GetListPort(by.data()), 52428);
    EXPECT_EQ(GetConnectionState(by.data()), 0xCC);
}

TEST(TextForms, DecimalNumbers) {
    // Leading blanks and one sign are accepted, and reading stops at the first non-digit, so "- 5"
    // gives 0. Values beyond int are held at its limits, but 65536 passes: a caller that needs 16
    // bits must check the range itself.
    const std::pair<const char*, int> CASES[] = {
        {"", 0},
        {"42", 42},
        {"  42x", 42},
        {"\t12", 12},
        {"-1", -1},
        {"+7", 7},
        {"abc", 0},
        {"- 5", 0},
        {"65536", 65536},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},
    };
    for (const auto& [sz, n] : CASES)
        EXPECT_EQ(ParseDecimal(sz), n) << '"' << sz << '"';
}

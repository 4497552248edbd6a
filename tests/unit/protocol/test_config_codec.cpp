/*
 * Tests both directions of the configuration codec against byte images of a device's reply.
 * DecodeConfigReply fills the two page value structures from a reply, ConfigItemText turns a page
 * value into an item's text, and EncodeConfigItem writes that text into a request, so a round trip
 * runs from reply to pages to texts to request. Encoding goes item by item into one zeroed buffer,
 * with item 0 first in a full run because it writes the header. The helpers at the top build the
 * replies; the tables then vary a few bytes, texts or page values at a time.
 */
#include "protocol/config_codec.h"
#include "protocol/config_record.h"
#include "protocol/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace qvl::protocol;
using CD = ConfigDatagram;

namespace {

using Reply = std::array<uint8_t, MAX_DATAGRAM>;
using Request = std::array<uint8_t, REQUEST_LENGTH>;

// Writes the address parts in reading order, the first at the lowest offset; nOffset + 3 must
// still lie inside the buffer.
void PutIpv4(uint8_t* d, std::size_t nOffset, uint8_t a, uint8_t b, uint8_t c, uint8_t e) {
    d[nOffset] = a;
    d[nOffset + 1] = b;
    d[nOffset + 2] = c;
    d[nOffset + 3] = e;
}

// A server-mode device with DHCP off, as it answers a search: a 212-byte datagram in a receive
// slot that holds 0xCC beyond it. The bytes the request never carries hold something else
// than 0, so that the encoder has to clear them.
Reply ServerReply() {
    Reply by;
    by.fill(0xCC);
    // Zeroing comes after the fill, so 0xCC stays only beyond REQUEST_LENGTH and the short texts
    // copied in below find a zero behind them.
    std::memset(by.data(), 0, REQUEST_LENGTH);
    std::memcpy(by.data(), PROTOCOL_TAG, TAG_LENGTH);
    by[8] = MSG_DEVICE_INFO;
    by[9] = 0x02; // auto connect
    // Ten bytes in an 11-byte field: the zero left in byte 20 ends the name.
    std::memcpy(&by[10], "K\xFChlhaus 2", 10);
    by[21] = 0xAB; // keep-alive 3, maximum connection 5, heart beat on
    SetDevicePassword(by.data(), 1234);
    SetFirmwareVersion(by.data(), 3089);
    const uint8_t MAC[6] = {0x00, 0x0A, 0x1B, 0xC2, 0xFF, 0x05};
    std::memcpy(&by[26], MAC, 6);
    by[32] = 0x0B; // server, DHCP off, UDP, multicast and broadcast
    by[33] = 0x5A;
    // Bytes 34 to 37 hold the dynamic address and 38 to 41 the static one. They differ, so a
    // decoder that mixed them up would show it.
    PutIpv4(by.data(), 34, 169, 254, 3, 4);
    PutIpv4(by.data(), 38, 192, 168, 0, 3);
    SetDataPort(by.data(), 4001);
    SetBroadcastPort(by.data(), 25122);
    SetMulticastPort(by.data(), 25123);
    PutIpv4(by.data(), 48, 192, 168, 0, 200);
    SetClientPort(by.data(), 502);
    PutIpv4(by.data(), 54, 255, 255, 255, 0);
    PutIpv4(by.data(), 58, 192, 168, 0, 1);
    PutIpv4(by.data(), 62, 8, 8, 4, 4);
    by[66] = 0x2B; // 9600, 8 data bits
    by[67] = 0x48; // no parity, no flow control, 1 stop bit
    by[69] = 1;    // a client is connected
    SetTransmitTime(by.data(), 250);
    // Each row gets numbers of its own: row 7 runs from 71 to 79. Row 0 has a UID range but no
    // address or port, so those start at r = 1, and the page arrays hold row r at index r - 1.
    for (int r = 0; r < CD::UID_ROWS; ++r) {
        SetUidStart(by.data(), r, uint8_t(10 * r + 1));
        SetUidEnd(by.data(), r, uint8_t(10 * r + 9));
        if (r > 0) {
            PutIpv4(by.data(), CD::UidIp(r).m_nOffset, 10, 0, uint8_t(r), uint8_t(200 + r));
            SetUidPort(by.data(), r, uint16_t(502 + r));
        }
    }
    std::memcpy(&by[130], "QEV-C3100", 9);
    by[142] = 0xF6; // device type 6, Pair Mode, polling Low, bit 6, checksum on
    by[143] = 17;
    SetOutputWord(by.data(), CD::DI_STATUS, 0x00A5);
    SetOutputWord(by.data(), CD::DO_STATUS, 0x0F00);
    SetOutputWord(by.data(), CD::POWER_ON_OUTPUT, 0x1234);
    by[150] = 0x11;
    by[151] = 0x22;
    SetOutputWord(by.data(), CD::SAFE_ON_OUTPUT, 0xBEEF);
    by[154] = 0x33;
    by[155] = 0x44;
    // Channel c holds 1000 * c + 7, so channel 15 holds 15007 and a value read from the wrong
    // place gives a wrong number.
    for (int c = 0; c < CD::CHANNELS; ++c)
        SetChannel(by.data(), c, uint16_t(1000 * c + 7));
    // The channels end at byte 187. The tail gets a non-zero pattern because the request has to
    // carry zeros there.
    std::memset(&by[188], 0x5C, REQUEST_LENGTH - 188);
    return by;
}

// A client-mode device with DHCP on, an 11-byte name, no TCP options and no password.
Reply ClientReply() {
    // What is not overwritten below, such as the addresses and the channels, is the same as in the
    // server reply.
    Reply by = ServerReply();
    by[8] = 0x23; // a setup acknowledgement
    // Fills all 11 bytes of the name field, so no zero ends the name and byte 21 follows it
    // directly.
    std::memcpy(&by[10], "ABCDEFGHIJK", 11);
    by[21] = 0x00;
    SetDevicePassword(by.data(), SENTINEL_PASSWORD);
    by[32] = 0xC9;  // client, DHCP, UDP, broadcast
    by[66] = 0x00;  // 921600, 5 data bits
    by[67] = 0x25;  // even parity, hardware flow control, 1.5 stop bits
    by[142] = 0x01; // device type 1, Power On Mode, polling High, checksum off
    SetOutputWord(by.data(), CD::DI_STATUS, 0);
    return by;
}

// The request that an unchanged Submit of reply should produce: the reply's configuration,
// with the header of a setup request and the bytes no item carries cleared.
Request ExpectedRequest(const Reply& reply) {
    Request by;
    // Begins as a copy, so a byte not named below has to come back unchanged, the MAC and the
    // dynamic address included.
    std::memcpy(by.data(), reply.data(), REQUEST_LENGTH);
    by[8] = MSG_SETUP_REQUEST;
    by[9] = uint8_t(0x01 | (reply[9] & 0x02));
    by[33] = 0;
    // The broadcast and multicast ports: their items have no text, so nothing is encoded over the
    // zeros.
    std::memset(&by[44], 0, 4);
    by[68] = by[69] = 0;
    // The module name is decoded into the page, but no item text carries it back.
    std::memset(&by[130], 0, 12);
    by[142] &= 0xB8; // bits 0..2 and 6
    by[150] = by[151] = by[154] = by[155] = 0;
    std::memset(&by[188], 0, REQUEST_LENGTH - 188);
    return by;
}

// Plays the part of a Submit: every item once, in ascending order, into a zeroed buffer. The order
// lets item 0 set byte 9 to 1 before item 12 adds the auto connect bit. The zeroed start matters
// because the flags in byte 32 are added, so old contents or a repeated item would carry into
// other bits. The MAC comes from lastReply, and the new password leaves through nNewPassword
// instead of the request.
Request EncodeAll(const NetworkPageValues& net, const SerialPageValues& serial,
                  const uint8_t* lastReply, int& nNewPassword) {
    Request by{};
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i)
        EncodeConfigItem(by.data(), i, ConfigItemText(i, net, serial), lastReply, nNewPassword);
    return by;
}

void ExpectSameBytes(const Request& actual, const Request& expected) {
    // The casts make a failure print numbers, since a uint8_t would be printed as a character.
    for (std::size_t n = 0; n < REQUEST_LENGTH; ++n)
        EXPECT_EQ(int(actual[n]), int(expected[n])) << "byte " << n;
}

// Page values that differ from anything the replies above hold, to see what a decode keeps.
void Previous(NetworkPageValues& net, SerialPageValues& serial) {
    net.m_strDeviceName = "old";
    // Decoding replaces this number with SENTINEL_PASSWORD, whereas the serial settings below
    // survive when the reply holds a number outside their lists.
    net.m_nNewPassword = 4711;
    net.m_nKeepAlive = 4;
    serial.m_nDataBits = 1;
    serial.m_nParity = 1;
    serial.m_nStopBits = 2;
    serial.m_nFlowControl = 1;
}

} // namespace

TEST(DecodeConfigReply, AcceptsOnlyConfigurationReplies) {
    // Pairs a message type for byte 8 with whether it counts as a configuration reply. 0x02, the
    // type of the setup request itself, is among those refused.
    const std::pair<uint8_t, bool> TYPES[] = {{0x01, true},  {0x21, true},  {0x03, true},
                                              {0x09, true},  {0xFC, true},  {0x02, false},
                                              {0x05, false}, {0x00, false}, {0x0B, false}};
    for (const auto& [nType, bDecoded] : TYPES) {
        SCOPED_TRACE(int(nType));
        Reply reply = ServerReply();
        reply[8] = nType;
        NetworkPageValues net;
        SerialPageValues serial;
        Previous(net, serial);
        // Copies taken before the call, to prove that a refused reply leaves both pages as they
        // were.
        const NetworkPageValues netBefore = net;
        const SerialPageValues serialBefore = serial;
        // 7 is neither of the values a DHCP switch takes, so a write to it shows.
        int nDhcpDecoded = 7;
        const DecodeOutcome outcome = DecodeConfigReply(reply.data(), 0, net, serial, nDhcpDecoded);
        EXPECT_EQ(outcome.m_bDecoded, bDecoded);
        if (bDecoded) {
            EXPECT_EQ(net.m_strDeviceName, "K\xFChlhaus 2") << "single bytes, kept as they are";
            EXPECT_EQ(nDhcpDecoded, 0) << "set by the DHCP item, reset by the static IP";
        } else {
            EXPECT_TRUE(net == netBefore);
            EXPECT_TRUE(serial == serialBefore);
            EXPECT_EQ(nDhcpDecoded, 7);
            EXPECT_FALSE(outcome.m_bShowDynamicIp);
        }
    }
}

// Each case edits a few bytes of the server reply, decodes it over the values from Previous and
// checks the fields concerned. Cases with an empty edit check the reply as it was built.
TEST(DecodeConfigReply, EdgeCases) {
    using Check = std::function<void(const NetworkPageValues&, const SerialPageValues&,
                                     const DecodeOutcome&)>;
    struct Case {
        const char* szName;
        std::function<void(uint8_t*)> edit;
        // Matters where a name is empty: the default name ends in nRow + 1, so row 4 gives
        // QEV-C3XXX5.
        int nRow;
        Check check;
    };
    const Case CASES[] = {
        {"name all 0xCC, row 0", [](uint8_t* d) { std::memset(d + 10, 0xCC, 11); }, 0,
         [](auto& net, auto&, auto&) { EXPECT_EQ(net.m_strDeviceName, "QEV-C3XXX1"); }},
        {"names starting with 0, row 4",
         [](uint8_t* d) {
             // A zero in the first byte makes a name empty, so both names fall back to the default
             // for the row.
             d[10] = 0;
             d[130] = 0;
         },
         4,
         [](auto& net, auto&, auto&) {
             EXPECT_EQ(net.m_strDeviceName, "QEV-C3XXX5");
             EXPECT_EQ(net.m_strModuleName, "QEV-C3XXX5");
         }},
        {"A B 0xCC C 0 X",
         [](uint8_t* d) {
             // The literal is split because the escape would otherwise take the C after it as
             // another hex digit, and the count of 6 is given because the text has a zero inside.
             // Decoding skips the 0xCC and stops at the zero, so ABC remains and the X is dropped.
             std::memcpy(d + 10,
                         "AB\xCC"
                         "C\0X",
                         6);
         },
         2,
         [](auto& net, auto&, auto&) {
             EXPECT_EQ(net.m_strDeviceName, "ABC");
             EXPECT_EQ(net.m_strModuleName, "QEV-C3100");
         }},
        {"module name keeps 0xCC", [](uint8_t* d) { std::memcpy(d + 130, "M\xCCN", 4); }, 0,
         [](auto& net, auto&, auto&) { EXPECT_EQ(net.m_strModuleName, "M\xCCN"); }},
        {"byte 32 = 0xC9", [](uint8_t* d) { d[32] = 0xC9; }, 0,
         [](auto& net, auto&, auto& outcome) {
             // 0xC9 is 1100 1001. Bit 7 is the mode, bit 6 DHCP, bit 3 UDP, bit 2 TCP, bit 1
             // multicast and bit 0 broadcast.
             EXPECT_EQ(net.m_nMode, 1);
             EXPECT_EQ(net.m_nDhcp, 1);
             EXPECT_EQ(net.m_bUdp, 1);
             EXPECT_EQ(net.m_bBroadcast, 1);
             EXPECT_EQ(net.m_bTcp, 0);
             EXPECT_EQ(net.m_bMulticast, 0);
             // With DHCP on, the outcome asks for the dynamic address to be shown, which was read
             // from bytes 34 to 37.
             EXPECT_TRUE(outcome.m_bShowDynamicIp);
             EXPECT_EQ(net.m_strDynamicIp, "169.254.3.4");
         }},
        {"byte 32 = 0x36, DHCP off", [](uint8_t* d) { d[32] = 0x36; }, 0,
         [](auto& net, auto&, auto& outcome) {
             // 0x36 is 0011 0110. Bits 1 and 2 give multicast and TCP; bits 4 and 5 are set as
             // well and must not disturb the fields checked here.
             EXPECT_EQ(net.m_nMode, 0);
             EXPECT_EQ(net.m_nDhcp, 0);
             EXPECT_EQ(net.m_bUdp, 0);
             EXPECT_EQ(net.m_bTcp, 1);
             EXPECT_EQ(net.m_bMulticast, 1);
             EXPECT_EQ(net.m_bBroadcast, 0);
             EXPECT_FALSE(outcome.m_bShowDynamicIp);
             EXPECT_EQ(net.m_strStaticIp, "192.168.0.3");
         }},
        {"byte 21 = 0x00", [](uint8_t* d) { d[21] = 0x00; }, 0,
         [](auto& net, auto& serial, auto&) {
             // The page holds a list index, one less than the number in the datagram, so 0 becomes
             // -1, which means no selection and gives an empty text. The maximum connection is
             // carried over without that shift, so its 0 stays 0.
             EXPECT_EQ(net.m_nKeepAlive, -1);
             EXPECT_EQ(net.m_nMaxConnection, 0);
             EXPECT_EQ(net.m_nHeartBeat, 0);
             EXPECT_EQ(ConfigItemText(ITEM_KEEP_ALIVE, net, serial), "");
             EXPECT_EQ(ConfigItemText(ITEM_MAX_CONNECTION, net, serial), "0");
         }},
        {"byte 21 = 0xAB", [](uint8_t*) {}, 0,
         [](auto& net, auto& serial, auto&) {
             // 0xAB is 1 0101 011: heart beat in bit 7, maximum connection 5 in bits 3 to 6 and
             // keep-alive 3 in bits 0 to 2. The 3 becomes index 2 and turns back into 3 as text.
             EXPECT_EQ(net.m_nKeepAlive, 2);
             EXPECT_EQ(net.m_nMaxConnection, 5);
             EXPECT_EQ(net.m_nHeartBeat, 1);
             EXPECT_EQ(ConfigItemText(ITEM_KEEP_ALIVE, net, serial), "3");
         }},
        {"byte 67 = 0xFF keeps the previous values", [](uint8_t* d) { d[67] = 0xFF; }, 0,
         [](auto&, auto& serial, auto&) {
             // With all bits set, each of the three numbers lies past the end of its list, so the
             // values from Previous stay.
             EXPECT_EQ(serial.m_nParity, 1);
             EXPECT_EQ(serial.m_nStopBits, 2);
             EXPECT_EQ(serial.m_nFlowControl, 1);
         }},
        {"byte 67 = 0x7B: parity 3, stop bits 3, flow control 6", [](uint8_t* d) { d[67] = 0x7B; },
         0,
         [](auto&, auto& serial, auto&) {
             // 0x7B is 011 110 11: parity from bit 5 up, flow control in bits 2 to 4, stop bits in
             // bits 0 and 1. Here too, none of the numbers is a choice in its list.
             EXPECT_EQ(serial.m_nParity, 1);
             EXPECT_EQ(serial.m_nStopBits, 2);
             EXPECT_EQ(serial.m_nFlowControl, 1);
         }},
        {"byte 67 = 0x48", [](uint8_t*) {}, 0,
         [](auto&, auto& serial, auto&) {
             // 0x48 is 010 010 00, which gives parity 2, flow control 2 and stop bits 0. All three
             // are valid, so they replace the previous values.
             EXPECT_EQ(serial.m_nParity, 2);
             EXPECT_EQ(serial.m_nStopBits, 0);
             EXPECT_EQ(serial.m_nFlowControl, 2);
         }},
        {"byte 66 = 0xFC: negative baud rate, data bits kept", [](uint8_t* d) { d[66] = 0xFC; }, 0,
         [](auto& net, auto& serial, auto&) {
             // The byte is taken as signed: 0xFC is -4, and -4 shifted right by 3 is -1. The low
             // three bits give 4, past the four data bits choices 0 to 3, so the previous 1 stays.
             // A baud rate index outside its list is stored all the same and becomes -1 when its
             // text is made.
             EXPECT_EQ(serial.m_nBaudRate, -1);
             EXPECT_EQ(serial.m_nDataBits, 1);
             EXPECT_EQ(ConfigItemText(ITEM_BAUD_RATE, net, serial), "-1");
         }},
        {"byte 66 = 0x80", [](uint8_t* d) { d[66] = 0x80; }, 0,
         [](auto&, auto& serial, auto&) {
             // 0x80 is -128, and shifted right by 3 that gives -16. The low three bits give 0, a
             // valid choice, so the data bits do change.
             EXPECT_EQ(serial.m_nBaudRate, -16);
             EXPECT_EQ(serial.m_nDataBits, 0);
         }},
        {"byte 66 = 0x2B", [](uint8_t*) {}, 0,
         [](auto&, auto& serial, auto&) {
             // 0x2B is 00101 011: baud rate index 5 in the upper five bits, data bits index 3 in
             // the lower three.
             EXPECT_EQ(serial.m_nBaudRate, 5);
             EXPECT_EQ(serial.m_nDataBits, 3);
         }},
        {"MAC text", [](uint8_t*) {}, 0,
         [](auto& net, auto&, auto&) { EXPECT_EQ(net.m_strMac, "00-0A-1B-C2-FF-05"); }},
        {"byte 142 = 0xF6", [](uint8_t*) {}, 0,
         [](auto& net, auto& serial, auto&) {
             // 0xF6 is 1 1 1 10 110: checksum in bit 7, polling in bit 5, system mode 2 in bits 3
             // and 4, device type 6 in bits 0 to 2. Bit 6 goes into none of these fields. The
             // device type lands in both pages, which have to agree.
             EXPECT_EQ(net.m_nDeviceType, 6);
             EXPECT_EQ(serial.m_nDeviceType, 6);
             EXPECT_EQ(serial.m_nSystemMode, 2);
             EXPECT_EQ(serial.m_nPolling, 1);
             EXPECT_EQ(serial.m_nChecksum, 1);
         }},
        {"numbers, addresses and words", [](uint8_t*) {}, 0,
         [](auto& net, auto& serial, auto&) {
             EXPECT_EQ(net.m_wDevicePassword, 1234);
             EXPECT_EQ(net.m_nFirmwareVersion, 3089);
             EXPECT_EQ(net.m_nDataPort, 4001u);
             EXPECT_EQ(net.m_nClientPort, 502u);
             EXPECT_EQ(net.m_strClientIp, "192.168.0.200");
             EXPECT_EQ(net.m_strNetmask, "255.255.255.0");
             EXPECT_EQ(net.m_strGateway, "192.168.0.1");
             EXPECT_EQ(net.m_strDns, "8.8.4.4");
             EXPECT_EQ(net.m_nTransmitTime, 250u);
             EXPECT_EQ(net.m_bAutoConnect, 1);
             EXPECT_EQ(net.m_nUidStart[7], 71u);
             EXPECT_EQ(net.m_nUidEnd[0], 9u);
             EXPECT_EQ(net.m_strUidIp[0], "10.0.1.201");
             EXPECT_EQ(net.m_strUidIp[6], "10.0.7.207");
             EXPECT_EQ(net.m_nUidPort[6], 509u);
             EXPECT_EQ(serial.m_nSlaveId, 17u);
             // Status and output words become lower-case hex without leading zeros, so 0x00A5
             // reads a5.
             EXPECT_EQ(serial.m_strDiStatus, "a5");
             EXPECT_EQ(serial.m_strDoStatus, "f00");
             EXPECT_EQ(serial.m_strOutputPowerOn, "1234");
             EXPECT_EQ(serial.m_strOutputSafeOn, "beef");
             EXPECT_EQ(serial.m_nChannel[0], 7u);
             EXPECT_EQ(serial.m_nChannel[15], 15007u);
         }},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.szName);
        Reply reply = ServerReply();
        c.edit(reply.data());
        NetworkPageValues net;
        SerialPageValues serial;
        // Known starting values let a field that the decoder leaves alone be told from one that it
        // sets.
        Previous(net, serial);
        int nDhcpDecoded = 7;
        const DecodeOutcome outcome =
            DecodeConfigReply(reply.data(), c.nRow, net, serial, nDhcpDecoded);
        // A failure here ends the whole test, because the checks that follow mean nothing without
        // a decoded reply.
        ASSERT_TRUE(outcome.m_bDecoded);
        c.check(net, serial, outcome);
        EXPECT_EQ(net.m_nNewPassword, SENTINEL_PASSWORD) << "whatever byte 33 holds";
        EXPECT_EQ(nDhcpDecoded, 0);
    }
}

// Encodes the listed items into a zeroed request and compares a stretch of its bytes. Flags in
// byte 32 are added: mode 1 with DHCP -1 gives 0x80 - 0x40 = 0x40, and UDP with TCP twice gives 8
// + 4 + 4 = 0x10. Byte 142 is masked instead: polling -1 sets just bit 5, and system mode 2
// followed by 1 leaves 1. In byte 66 a baud rate of -1 fills the upper five bits, so with data
// bits 3 the result is 0xF8 + 3 = 0xFB.
TEST(EncodeConfigItem, Conversions) {
    struct Case {
        const char* szName;
        // Order counts: item 0 writes 1 to byte 9, and auto connect then brings it to 3.
        std::vector<std::pair<int, std::string>> items; // encoded in this order
        // First byte compared. Together with the size of expected it must not pass REQUEST_LENGTH,
        // as the iterators built from it are not checked.
        std::size_t nOffset;
        std::vector<uint8_t> expected;
    };
    // Eleven characters, the full width of the name field. With an L appended, the twelfth
    // character is cut off and does not reach byte 21, which then gets 3 + 128 + 5 * 8 = 0xAB from
    // its own items.
    const std::string NAME = "ABCDEFGHIJK";
    // Status and output words use up to four leading hex digits, swap the two digits within each
    // byte and invert all bits: abcd becomes badc and then 45 23. Reading stops at the first
    // character that is no hex digit, so 12g4 counts as 0012, swapped 0021, inverted FF DE. The
    // fifth digit of 12345 is ignored, and empty text counts as 0, which gives FF FF.
    const Case CASES[] = {
        {"header", {{0, ""}}, 0, {'Q', 'E', 'V', '-', 'C', 'X', 'X', 'X', 2, 1, 0}},
        {"IPv4", {{5, "192.168.0.3"}}, 38, {192, 168, 0, 3}},
        {"IPv4 of two parts", {{5, "10.1"}}, 38, {10, 0, 0, 1}},
        {"IPv4 of five parts", {{5, "1.2.3.4.5"}}, 38, {1, 2, 4, 5}},
        {"IPv4 empty", {{5, ""}}, 38, {0, 0, 0, 0}},
        {"IPv4 part above 255", {{16, "192.168.0.300"}}, 54, {192, 168, 0, 44}},
        {"IPv4 UID row 8", {{57, "10.0.7.207"}}, 112, {10, 0, 7, 207, 0}},
        {"output word abcd", {{73, "abcd"}}, 148, {0x45, 0x23}},
        {"output word ABCD", {{73, "ABCD"}}, 148, {0x45, 0x23}},
        {"output word 12g4", {{74, "12g4"}}, 152, {0xFF, 0xDE}},
        {"output word empty", {{74, ""}}, 152, {0xFF, 0xFF}},
        {"output word of 5 digits", {{73, "12345"}}, 148, {0xDE, 0xBC}},
        {"digital input status", {{71, "a5"}}, 144, {0xFF, 0xA5, 0, 0}},
        {"digital output status", {{72, "f00"}}, 146, {0x0F, 0xFF}},
        {"name of 12 characters, then byte 21",
         {{0, NAME + "L"}, {26, "3"}, {29, "1"}, {30, "5"}},
         10,
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 0xAB}},
        {"short name", {{0, "ab"}}, 10, {'a', 'b', 0}},
        {"heart beat 0 clears bit 7", {{26, "255"}, {29, "0"}}, 21, {0x7F}},
        {"mode 1, DHCP -1", {{2, "1"}, {3, "-1"}}, 32, {0x40}},
        {"mode 0, DHCP -1", {{2, "0"}, {3, "-1"}}, 32, {0xC0}},
        {"byte 32 = 0xC9",
         {{2, "1"}, {3, "1"}, {11, "1"}, {13, "0"}, {14, "1"}, {15, "0"}},
         32,
         {0xC9}},
        {"byte 32 additions carry", {{2, "0"}, {11, "1"}, {13, "1"}, {13, "1"}}, 32, {0x10}},
        {"auto connect", {{0, ""}, {12, "1"}}, 9, {0x03}},
        {"byte 66", {{21, "5"}, {22, "3"}}, 66, {0x2B}},
        {"byte 67", {{23, "2"}, {24, "0"}, {25, "2"}}, 67, {0x48}},
        {"baud rate -1", {{21, "-1"}, {22, "3"}}, 66, {0xFB}},
        {"system mode -1", {{68, "0"}, {69, "0"}, {70, "-1"}}, 142, {0x18}},
        {"polling -1", {{68, "-1"}}, 142, {0x20}},
        {"system mode keeps the other bits",
         {{68, "1"}, {69, "1"}, {70, "2"}, {70, "1"}},
         142,
         {0xA8}},
        {"number", {{6, "4001"}}, 42, {0x0F, 0xA1}},
        {"number, low 16 bits", {{10, "65538"}}, 52, {0x00, 0x02}},
        {"number with blanks, sign and tail", {{20, "  +250ms"}}, 70, {0x00, 0xFA}},
        {"not a number", {{27, "abc"}}, 22, {0, 0}},
        {"number into a byte", {{66, "258"}}, 143, {0x02}},
        {"UID start -1", {{42, "-1"}}, 79, {0xFF}},
        {"UID port", {{64, "509"}}, 128, {0x01, 0xFD}},
        {"channel 16", {{90, "15007"}}, 186, {0x3A, 0x9F}},
        {"MAC from the last reply",
         {{1, "11-22-33-44-55-66"}},
         26,
         {0x00, 0x0A, 0x1B, 0xC2, 0xFF, 0x05}},
        {"no-text and decoding-only items",
         {{7, "1"}, {8, "2"}, {31, "3"}, {65, "x"}, {67, "9"}},
         0,
         std::vector<uint8_t>(REQUEST_LENGTH, 0)},
    };
    // Source of the MAC bytes: the encoder copies them from here and ignores the text of item 1,
    // as the case with 11-22-33-44-55-66 shows.
    const Reply lastReply = ServerReply();
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.szName);
        Request by{};
        // A marker that has to survive, since none of the cases encodes the new password item.
        int nNewPassword = -5;
        for (const auto& [i, str] : c.items)
            EncodeConfigItem(by.data(), i, str, lastReply.data(), nNewPassword);
        const std::vector<uint8_t> actual(by.begin() + long(c.nOffset),
                                          by.begin() + long(c.nOffset + c.expected.size()));
        EXPECT_EQ(actual, c.expected);
        EXPECT_EQ(nNewPassword, -5);
        if (c.items.front().first != 0) {
            EXPECT_EQ(by[8], 0) << "the header comes with item 0 only";
        }
    }
}

TEST(EncodeConfigItem, NewPasswordGoesToThePasswordStep) {
    Request by{};
    by[33] = 0x5A;
    int nNewPassword = SENTINEL_PASSWORD;
    EncodeConfigItem(by.data(), ITEM_NEW_PASSWORD, "70000", nullptr, nNewPassword);
    EXPECT_EQ(nNewPassword, 70000) << "the whole number, for the range check";
    // The old 0x5A is cleared, and the count below shows that the password leaves no trace in any
    // other byte either.
    EXPECT_EQ(by[33], 0);
    EXPECT_EQ(std::count(by.begin(), by.end(), 0), long(REQUEST_LENGTH));
}

TEST(ConfigCodec, UnchangedSubmitReproducesTheReply) {
    // The client reply brings the awkward values: a name with no terminating zero, and a
    // keep-alive of 0, whose text is empty and has to encode back to 0.
    const std::pair<const char*, Reply> REPLIES[] = {{"server", ServerReply()},
                                                     {"client", ClientReply()}};
    for (const auto& [szName, reply] : REPLIES) {
        SCOPED_TRACE(szName);
        NetworkPageValues net;
        SerialPageValues serial;
        int nDhcpDecoded = 0;
        ASSERT_TRUE(DecodeConfigReply(reply.data(), 3, net, serial, nDhcpDecoded).m_bDecoded);
        int nNewPassword = 0;
        const Request actual = EncodeAll(net, serial, reply.data(), nNewPassword);
        ExpectSameBytes(actual, ExpectedRequest(reply));
        // Decoding reset the page's new password to the sentinel, and encoding passes it on here,
        // replacing the 0.
        EXPECT_EQ(nNewPassword, SENTINEL_PASSWORD);

        // The password step writes the new password into the page; it goes out as item 27.
        net.m_wDevicePassword = 0x10E1;
        // Encodes the same pages again, so bytes 22 and 23 now take the high and low byte of the
        // changed password.
        const Request changed = EncodeAll(net, serial, reply.data(), nNewPassword);
        EXPECT_EQ(changed[22], 0x10);
        EXPECT_EQ(changed[23], 0xE1);
    }
    // The client-mode reply keeps its auto connect bit: clearing it is the page's business.
    const Reply client = ClientReply();
    NetworkPageValues net;
    SerialPageValues serial;
    int nDhcpDecoded = 0;
    DecodeConfigReply(client.data(), 0, net, serial, nDhcpDecoded);
    int nNewPassword = 0;
    // The fixed 0x01 from the header plus the auto connect bit 0x02 that was decoded from the
    // reply.
    EXPECT_EQ(EncodeAll(net, serial, client.data(), nNewPassword)[9], 0x03);
}

// Each case takes freshly made pages, sets at most one value and asks for the text of one item.
// The defaults are under test as well: an untouched heart beat list gives -1, while an untouched
// keep-alive list gives its first entry.
TEST(ConfigItemText, FormsOfTheControls) {
    struct Case {
        const char* szName;
        std::function<void(NetworkPageValues&, SerialPageValues&)> set;
        int nItem;
        std::string strExpected;
    };
    using N = NetworkPageValues;
    using S = SerialPageValues;
    const Case CASES[] = {
        {"check box ticked", [](N& n, S&) { n.m_bUdp = 1; }, ITEM_UDP, "1"},
        {"check box clear", [](N&, S&) {}, ITEM_TCP, "0"},
        {"mode server", [](N&, S&) {}, ITEM_MODE, "0"},
        {"mode client", [](N& n, S&) { n.m_nMode = 1; }, ITEM_MODE, "1"},
        {"list with no selection", [](N&, S&) {}, ITEM_HEART_BEAT, "-1"},
        {"serial list with no selection", [](N&, S&) {}, ITEM_SYSTEM_MODE, "-1"},
        {"list last entry", [](N&, S& s) { s.m_nBaudRate = 8; }, ITEM_BAUD_RATE, "8"},
        {"list index past its entries", [](N&, S& s) { s.m_nBaudRate = 9; }, ITEM_BAUD_RATE, "-1"},
        {"negative list index", [](N&, S& s) { s.m_nBaudRate = -16; }, ITEM_BAUD_RATE, "-1"},
        {"maximum connection 16", [](N& n, S&) { n.m_nMaxConnection = 15; }, ITEM_MAX_CONNECTION,
         "15"},
        {"keep-alive first entry", [](N&, S&) {}, ITEM_KEEP_ALIVE, "1"},
        {"keep-alive last entry", [](N& n, S&) { n.m_nKeepAlive = 6; }, ITEM_KEEP_ALIVE, "7"},
        {"keep-alive none", [](N& n, S&) { n.m_nKeepAlive = -1; }, ITEM_KEEP_ALIVE, ""},
        {"keep-alive past its entries", [](N& n, S&) { n.m_nKeepAlive = 7; }, ITEM_KEEP_ALIVE, ""},
        {"number", [](N&, S&) {}, ITEM_DATA_PORT, "25122"},
        {"new password", [](N&, S&) {}, ITEM_NEW_PASSWORD, "28513"},
        {"held password", [](N& n, S&) { n.m_wDevicePassword = 65535; }, ITEM_DEVICE_PASSWORD,
         "65535"},
        {"held firmware version", [](N& n, S&) { n.m_nFirmwareVersion = 3089; },
         ITEM_FIRMWARE_VERSION, "3089"},
        {"channel", [](N&, S& s) { s.m_nChannel[15] = 65535; }, ITEM_CHANNEL_LAST, "65535"},
        {"UID row 8 port", [](N& n, S&) { n.m_nUidPort[6] = 509; }, 64, "509"},
        {"address as held", [](N& n, S&) { n.m_strStaticIp = "192.168.0.300"; }, ITEM_STATIC_IP,
         "192.168.0.300"},
        {"UID row 2 IP", [](N& n, S&) { n.m_strUidIp[0] = "10.0.1.201"; }, 51, "10.0.1.201"},
        {"single-byte name", [](N& n, S&) { n.m_strDeviceName = "K\xFChl"; }, ITEM_DEVICE_NAME,
         "K\xFChl"},
        {"output word as held", [](N&, S& s) { s.m_strOutputSafeOn = "BeeF"; }, ITEM_SAFE_ON_OUTPUT,
         "BeeF"},
        {"digital input status", [](N&, S& s) { s.m_strDiStatus = "a5"; }, ITEM_DI_STATUS, "a5"},
        {"digital output status", [](N&, S& s) { s.m_strDoStatus = "0"; }, ITEM_DO_STATUS, "0"},
        {"module name has no text", [](N& n, S&) { n.m_strModuleName = "QEV-C3100"; },
         ITEM_MODULE_NAME, ""},
        {"UID group has no text", [](N& n, S&) { n.m_nUidStart[0] = 5; }, ITEM_UID_STARTS, ""},
        {"device flags have no text", [](N& n, S&) { n.m_nDeviceType = 3; }, ITEM_MODBUS_FLAGS, ""},
        {"broadcast port has no text", [](N&, S&) {}, ITEM_BROADCAST_PORT, ""},
        {"no item 91", [](N&, S&) {}, CONFIG_ITEM_COUNT, ""},
        {"no item -1", [](N&, S&) {}, -1, ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.szName);
        NetworkPageValues net;
        SerialPageValues serial;
        c.set(net, serial);
        EXPECT_EQ(ConfigItemText(c.nItem, net, serial), c.strExpected);
    }
}

// devsim's boot loader: the BOOTP request it sends and the reply it takes, the TFTP packets,
// the image check, and the read transfer driven by an in-memory server and a fake clock.

#include "boot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace qvl::devsim;

namespace {

const MacAddress MAC{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
constexpr uint32_t XID = 0x12345678;

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(Bootp, RequestCarriesTheMacAndTransaction) {
    uint8_t p[BOOTP_REQUEST_LENGTH + 8];
    std::memset(p, 0xEE, sizeof p);
    ASSERT_EQ(BuildBootpRequest(p, MAC, XID, 0x0102), 300u);
    EXPECT_EQ(p[0], 1); // BOOTREQUEST
    EXPECT_EQ(p[1], 1); // Ethernet
    EXPECT_EQ(p[2], 6);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(std::vector<uint8_t>(p + 4, p + 12),
              (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x01, 0x02, 0x80, 0x00}));
    for (int i = 12; i < 28; ++i) // ciaddr, yiaddr, siaddr, giaddr
        EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(0, std::memcmp(p + 28, MAC.data(), 6));
    for (int i = 34; i < 236; ++i) // rest of chaddr, sname, file
        EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(std::vector<uint8_t>(p + 236, p + 241),
              (std::vector<uint8_t>{0x63, 0x82, 0x53, 0x63, 255}));
    EXPECT_EQ(p[300], 0xEE); // nothing written past the request
}

// A reply as the PC's responder builds it: the request with op 2, yiaddr, siaddr, the file
// name and the options 53, 54, 1, 3, 13, 255, in a 516-byte datagram.
std::vector<uint8_t> PcReply(const std::string& file, uint16_t blocks) {
    std::vector<uint8_t> r(516, 0);
    BuildBootpRequest(r.data(), MAC, XID, 0);
    r[0] = 2;
    const uint8_t yiaddr[] = {10, 77, 1, 1}, siaddr[] = {10, 77, 0, 1};
    std::memcpy(&r[16], yiaddr, 4);
    std::memcpy(&r[20], siaddr, 4);
    std::memcpy(&r[108], file.data(), file.size());
    // clang-format off
    const uint8_t options[] = {
        53, 1, 2,
        54, 4, 10, 77, 0, 1,
        1, 4, 255, 255, 255, 0,
        3, 4, 0, 0, 0, 0,
        13, 2, static_cast<uint8_t>(blocks >> 8), static_cast<uint8_t>(blocks),
        255
    };
    // clang-format on
    std::memcpy(&r[240], options, sizeof options);
    return r;
}

TEST(Bootp, ReplyGivesAddressServerFileAndSize) {
    // A 128-character file name fills the field with no terminator.
    const std::string longName(128, 'f');
    for (const std::string& file : {std::string("C:\\fw\\QEV-C3210.bin"), longName}) {
        auto r = PcReply(file, 391);
        BootpReply out;
        ASSERT_TRUE(ParseBootpReply(r.data(), r.size(), XID, MAC, out));
        EXPECT_EQ(out.yiaddr, 0x0A4D0101u);
        EXPECT_EQ(out.siaddr, 0x0A4D0001u);
        EXPECT_EQ(out.serverId, 0x0A4D0001u);
        EXPECT_EQ(out.file, file);
        EXPECT_EQ(out.bootFileBlocks, 391);
    }
}

TEST(Bootp, RepliesForOthersOrMalformedAreRefused) {
    const auto good = PcReply("a.bin", 2);
    BootpReply out;
    auto refused = [&](std::vector<uint8_t> r, std::size_t length) {
        return !ParseBootpReply(r.data(), length, XID, MAC, out);
    };
    auto op1 = good;
    op1[0] = 1;
    auto otherXid = good;
    otherXid[7] ^= 1;
    auto otherMac = good;
    otherMac[33] ^= 1;
    EXPECT_TRUE(refused(op1, good.size()));
    EXPECT_TRUE(refused(otherXid, good.size()));
    EXPECT_TRUE(refused(otherMac, good.size()));
    EXPECT_TRUE(refused(good, 235));

    // Without cookie, or with an option that runs past the end, the fixed fields still count
    // and the options read before the damage are kept.
    auto noCookie = good;
    noCookie[236] = 0;
    ASSERT_TRUE(ParseBootpReply(noCookie.data(), noCookie.size(), XID, MAC, out));
    EXPECT_EQ(out.bootFileBlocks, -1);
    EXPECT_EQ(out.file, "a.bin");
    auto cut = good;
    cut[240 + 22] = 200; // option 13 claims 200 bytes
    ASSERT_TRUE(ParseBootpReply(cut.data(), 240 + 30, XID, MAC, out));
    EXPECT_EQ(out.serverId, 0x0A4D0001u);
    EXPECT_EQ(out.bootFileBlocks, -1);
}

TEST(Tftp, PacketsOnTheWire) {
    EXPECT_EQ(BuildTftpReadRequest("fw.bin"), Bytes(std::string("\0\1fw.bin\0octet\0", 15)));
    EXPECT_EQ(BuildTftpAck(0x1234), (std::vector<uint8_t>{0, 4, 0x12, 0x34}));
    EXPECT_EQ(BuildTftpError(4, "x"), (std::vector<uint8_t>{0, 5, 0, 4, 'x', 0}));

    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        uint16_t opcode, block;
        std::size_t dataLength;
    } cases[] = {
        {{0, 3, 0, 7, 'a', 'b'}, true, 3, 7, 2},
        {{0, 3, 0xFF, 0xFF}, true, 3, 0xFFFF, 0},
        {{0, 4, 0, 9}, true, 4, 9, 0},
        {{0, 4, 0, 9, 0}, false, 0, 0, 0}, // an ACK is 4 bytes
        {{0, 3, 0}, false, 0, 0, 0},
        {{0, 1, 'f', 0}, false, 0, 0, 0}, // a request is not for a client
        {{0, 6, 0, 0}, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TftpPacket p;
        EXPECT_EQ(ParseTftpPacket(c.bytes.data(), c.bytes.size(), p), c.ok);
        if (c.ok) {
            EXPECT_EQ(p.opcode, c.opcode);
            EXPECT_EQ(p.block, c.block);
            EXPECT_EQ(p.dataLength, c.dataLength);
        }
    }
    std::vector<uint8_t> big(4 + 513, 0);
    big[1] = 3;
    TftpPacket p;
    EXPECT_FALSE(ParseTftpPacket(big.data(), big.size(), p));
    const uint8_t unterminated[] = {0, 5, 0, 1, 'n', 'o'};
    ASSERT_TRUE(ParseTftpPacket(unterminated, sizeof unterminated, p));
    EXPECT_EQ(p.errorCode, 1);
    EXPECT_EQ(p.errorMessage, "no");
}

TEST(Image, HoldsTheModuleCodeFollowedByNul) {
    EXPECT_EQ(ModuleCode("QEV-C3210"), "QEV-C3210");
    EXPECT_EQ(ModuleCode("QEV-ABCDEFGHIJ"), "QEV-ABCDEFGH"); // 12 characters
    EXPECT_EQ(ModuleCode(std::string("QEV\0X", 5)), "QEV");

    struct Case {
        std::string image;
        bool holds;
    } cases[] = {
        {std::string("QEV-C3210\0", 10), true},
        {std::string("xxQEV-C3210\0yy", 14), true},
        {std::string("QEV-C3210"), false},        // at the end, no NUL after it
        {std::string("QEV-C32100\0", 11), false}, // followed by another character
        {std::string("QEV-C321\0", 9), false},    // a shorter code
        {std::string("QEV-C3210xQEV-C3210\0", 20), true},
        {std::string(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageHoldsModuleCode(reinterpret_cast<const uint8_t*>(c.image.data()),
                                       c.image.size(), "QEV-C3210"),
                  c.holds)
            << c.image;
    const std::string nul("\0", 1);
    EXPECT_FALSE(ImageHoldsModuleCode(reinterpret_cast<const uint8_t*>(nul.data()), 1, ""));
}

// ---------------------------------------------------------------- transfer

constexpr uint32_t SERVER = 0x0A4D0001;
constexpr uint16_t TID = 40001;

std::vector<uint8_t> Data(uint16_t block, std::size_t length, uint8_t fill) {
    std::vector<uint8_t> p(4 + length, fill);
    p[0] = 0;
    p[1] = TFTP_DATA;
    p[2] = static_cast<uint8_t>(block >> 8);
    p[3] = static_cast<uint8_t>(block);
    return p;
}

class TftpTransfer : public ::testing::Test {
protected:
    CTftpReceiver rx;
    CTftpReceiver::Settings settings;
    int64_t now = 1000;

    CTftpReceiver::Output Start() { return rx.Start(now, SERVER, 69, "fw.bin", settings); }
    CTftpReceiver::Output Deliver(const std::vector<uint8_t>& p, uint16_t port = TID,
                                  uint32_t ip = SERVER) {
        return rx.OnDatagram(now, ip, port, p.data(), p.size());
    }
    static void ExpectAck(const CTftpReceiver::Output& out, uint16_t block) {
        EXPECT_EQ(out.bytes, BuildTftpAck(block));
        EXPECT_EQ(out.ip, SERVER);
        EXPECT_EQ(out.port, TID);
    }
};

TEST_F(TftpTransfer, ReadsEveryBlockAndEndsOnTheShortOne) {
    auto rrq = Start();
    EXPECT_EQ(rrq.bytes, BuildTftpReadRequest("fw.bin"));
    EXPECT_EQ(rrq.ip, SERVER);
    EXPECT_EQ(rrq.port, 69);
    // 1024 bytes: two full blocks and an empty third.
    ExpectAck(Deliver(Data(1, 512, 0xA1)), 1);
    EXPECT_EQ(rx.ServerPort(), TID);
    ExpectAck(Deliver(Data(2, 512, 0xA2)), 2);
    EXPECT_EQ(rx.State(), CTftpReceiver::EState::Running);
    ExpectAck(Deliver(Data(3, 0, 0)), 3);
    EXPECT_EQ(rx.State(), CTftpReceiver::EState::Done);
    EXPECT_EQ(rx.NextDeadline(), -1);
    ASSERT_EQ(rx.Image().size(), 1024u);
    EXPECT_EQ(rx.Image()[511], 0xA1);
    EXPECT_EQ(rx.Image()[512], 0xA2);
    EXPECT_EQ(rx.Blocks(), 3);
    // Our last ACK was lost: the server sends block 3 again and gets its ACK again.
    ExpectAck(Deliver(Data(3, 0, 0)), 3);
    EXPECT_TRUE(Deliver(Data(4, 0, 0)).bytes.empty());
}

TEST_F(TftpTransfer, RetransmitsOnTimeOutAndGivesUp) {
    settings.timeoutMs = 100;
    settings.maxRetries = 2;
    Start();
    EXPECT_EQ(rx.NextDeadline(), 1100);
    now = 1099;
    EXPECT_TRUE(rx.OnTimer(now).bytes.empty());
    now = 1100;
    auto again = rx.OnTimer(now);
    EXPECT_EQ(again.bytes, BuildTftpReadRequest("fw.bin"));
    EXPECT_EQ(again.port, 69); // no transfer port yet: the request goes to 69 again
    EXPECT_EQ(rx.NextDeadline(), 1200);

    // An answer resets the count; a lost DATA makes us resend the ACK to the transfer port.
    ExpectAck(Deliver(Data(1, 512, 1)), 1);
    now = 1300;
    ExpectAck(rx.OnTimer(now), 1);
    now = 1400;
    ExpectAck(rx.OnTimer(now), 1);
    now = 1500;
    EXPECT_TRUE(rx.OnTimer(now).bytes.empty());
    EXPECT_EQ(rx.State(), CTftpReceiver::EState::Failed);
    EXPECT_NE(rx.FailureReason().find("no answer after 2"), std::string::npos);
    EXPECT_EQ(rx.Retransmissions(), 3);
}

TEST_F(TftpTransfer, DuplicatesAndStrayBlocksLeaveTheImageWhole) {
    Start();
    ExpectAck(Deliver(Data(1, 512, 1)), 1);
    ExpectAck(Deliver(Data(1, 512, 1)), 1); // server resent it: ACK again, keep one copy
    ExpectAck(Deliver(Data(2, 512, 2)), 2);
    EXPECT_TRUE(Deliver(Data(1, 512, 1)).bytes.empty()); // a late copy of an older block
    EXPECT_TRUE(Deliver(Data(3, 10, 3), TID, SERVER + 1).bytes.empty()); // another host
    // A second transfer (the server answered a resent request) is told off, ours goes on.
    auto other = Deliver(Data(1, 512, 9), TID + 1);
    EXPECT_EQ(other.bytes[1], TFTP_ERROR);
    EXPECT_EQ(other.bytes[3], 5);
    EXPECT_EQ(other.port, TID + 1);
    EXPECT_TRUE(Deliver({0, 4, 0, 1}).bytes.empty()); // an ACK is no DATA
    ExpectAck(Deliver(Data(3, 10, 3)), 3);
    EXPECT_EQ(rx.State(), CTftpReceiver::EState::Done);
    EXPECT_EQ(rx.Image().size(), 1034u);
    EXPECT_EQ(rx.DuplicateBlocks(), 1);
}

TEST_F(TftpTransfer, FailuresEndTheTransfer) {
    struct Case {
        const char* what;
        std::function<void(CTftpReceiver::Settings&)> setup;
        std::vector<std::vector<uint8_t>> packets;
        int errorCode; // what we send back, -1 nothing
        const char* reason;
    } cases[] = {
        {"a block skipped", nullptr, {Data(1, 512, 1), Data(3, 512, 3)}, 4, "block 3 arrived"},
        {"the server's error",
         nullptr,
         {Data(1, 512, 1), {0, 5, 0, 1, 'g', 'o', 'n', 'e', 0}},
         -1,
         "server error 1: gone"},
        {"an image too large",
         [](CTftpReceiver::Settings& s) { s.maxBytes = 1000; },
         {Data(1, 512, 1), Data(2, 512, 2)},
         3,
         "larger than 1000"},
        {"an injected error",
         [](CTftpReceiver::Settings& s) { s.errorAtBlock = 2; },
         {Data(1, 512, 1), Data(2, 512, 2)},
         3,
         "error at block 2"},
    };
    for (const auto& c : cases) {
        rx = CTftpReceiver();
        settings = CTftpReceiver::Settings();
        if (c.setup)
            c.setup(settings);
        Start();
        CTftpReceiver::Output last;
        for (const auto& p : c.packets)
            last = Deliver(p);
        EXPECT_EQ(rx.State(), CTftpReceiver::EState::Failed) << c.what;
        EXPECT_NE(rx.FailureReason().find(c.reason), std::string::npos)
            << c.what << ": " << rx.FailureReason();
        if (c.errorCode < 0) {
            EXPECT_TRUE(last.bytes.empty()) << c.what;
        } else {
            ASSERT_GE(last.bytes.size(), 4u) << c.what;
            EXPECT_EQ(last.bytes[1], TFTP_ERROR) << c.what;
            EXPECT_EQ(last.bytes[3], c.errorCode) << c.what;
        }
        EXPECT_EQ(rx.NextDeadline(), -1) << c.what;
        EXPECT_TRUE(Deliver(Data(2, 512, 2)).bytes.empty()) << c.what; // nothing after that
    }
}

TEST_F(TftpTransfer, StallStopsAnsweringAfterItsBlock) {
    settings.stallAfterBlock = 2;
    Start();
    ExpectAck(Deliver(Data(1, 512, 1)), 1);
    EXPECT_TRUE(Deliver(Data(2, 512, 2)).bytes.empty());
    EXPECT_TRUE(rx.Stalled());
    EXPECT_EQ(rx.NextDeadline(), -1);
    now += 60000;
    EXPECT_TRUE(rx.OnTimer(now).bytes.empty());
    EXPECT_TRUE(Deliver(Data(2, 512, 2)).bytes.empty());
    EXPECT_EQ(rx.Blocks(), 2);
}

} // namespace

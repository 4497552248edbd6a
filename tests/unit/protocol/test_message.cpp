/*
 * Checks the requests that are built and the first look at a reply, its tag and type. Buffers are
 * filled with 0xAA beforehand, so a byte the builder left out or wrote too far is visible. Replies
 * are bare arrays of just the bytes the functions read.
 */
#include "protocol/message.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

using namespace qvl::protocol;

namespace {

const uint8_t MAC_BYTES[6] = {0x00, 0x0A, 0xFF, 0x10, 0x01, 0xB2};

} // namespace

TEST(Query, IsTheTagAndTypeZero) {
    std::array<uint8_t, 16> by;
    by.fill(0xAA);
    // The return value is the number of bytes to send, here the tag's eight and the type.
    ASSERT_EQ(BuildQuery(by.data()), 9u);
    const uint8_t EXPECTED[9] = {'Q', 'E', 'V', '-', 'C', 'X', 'X', 'X', 0};
    EXPECT_EQ(0, std::memcmp(by.data(), EXPECTED, 9));
    EXPECT_EQ(by[9], 0xAA) << "the query must not write past its 9 bytes";
    EXPECT_TRUE(HasProtocolTag(by.data()));
    EXPECT_FALSE(IsConfigurationReply(MessageType(by.data())));
}

TEST(IdentificationRequest, LayoutForResetRebootAndUpgrade) {
    struct Case {
        uint8_t nType;
        std::string strName;
        std::string strExpectedName; // what lands at 10.., the rest up to 25 is 0
        // Expected in byte 9: 1 for a reset, 0 for a reboot or an upgrade.
        uint8_t nFlags;
    };
    // The 20-letter name is cut to the 16 bytes of its field, 10..25, so it does not run into the
    // MAC address at 26.
    const Case CASES[] = {
        {MSG_RESET_REQUEST, "abc", "abc", 1},
        {MSG_REBOOT_REQUEST, "QEV-C3XXX12", "QEV-C3XXX12", 0},
        {MSG_UPGRADE_REQUEST, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP", 0},
        {MSG_RESET_REQUEST, "", "", 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.strName);
        std::array<uint8_t, MAX_DATAGRAM> by;
        by.fill(0xAA); // a reused buffer: every byte not named must come out 0
        ASSERT_EQ(BuildIdentificationRequest(by.data(), c.nType, c.strName, MAC_BYTES), 212u);
        EXPECT_TRUE(HasProtocolTag(by.data()));
        EXPECT_EQ(by[8], c.nType);
        EXPECT_EQ(by[9], c.nFlags);
        // Shorter names are padded with zeros, while a full one has no closing 0.
        for (std::size_t i = 10; i < 26; ++i) {
            const std::size_t k = i - 10;
            const uint8_t nExpected = k < c.strExpectedName.size() ? c.strExpectedName[k] : 0;
            EXPECT_EQ(by[i], nExpected) << "byte " << i;
        }
        EXPECT_EQ(0, std::memcmp(by.data() + 26, MAC_BYTES, 6));
        for (std::size_t i = 32; i < 212; ++i)
            ASSERT_EQ(by[i], 0) << "byte " << i;
        EXPECT_EQ(by[212], 0xAA) << "the request must not write past its 212 bytes";
    }
}

TEST(Reply, TypeIsTheLowNibbleAndOnlyFourCarryAConfiguration) {
    // 0x31 & 0x0F = 1; the high four bits do not count.
    uint8_t by[9] = {'Q', 'E', 'V', '-', 'C', 'X', 'X', 'X', 0x31};
    EXPECT_EQ(MessageType(by), MSG_DEVICE_INFO);
    by[8] = 0x13;
    EXPECT_EQ(MessageType(by), MSG_SETUP_ACK);
    // All sixteen possible types are tried, so one that is newly accepted by mistake fails here.
    for (int t = 0; t < 16; ++t) {
        const bool bExpected = t == 1 || t == 3 || t == 9 || t == 12;
        EXPECT_EQ(IsConfigurationReply(uint8_t(t)), bExpected) << "type " << t;
    }
}

TEST(Reply, ProtocolTagMustMatchAllEightBytes) {
    // The array ends with the tag, so there is no closing 0 to rely on. Changing the last byte and
    // then one in the middle shows that neither is left out of the comparison.
    uint8_t by[8] = {'Q', 'E', 'V', '-', 'C', 'X', 'X', 'X'};
    EXPECT_TRUE(HasProtocolTag(by));
    by[7] = 'Y';
    EXPECT_FALSE(HasProtocolTag(by));
    by[7] = 'X';
    by[4] = 0;
    EXPECT_FALSE(HasProtocolTag(by));
}

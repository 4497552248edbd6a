// The junk datagrams of the junk=N fault: noise that the PC must drop, never a reply it takes
// or a request a device would answer.

#include "protocol/message.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qvl::devsim;
namespace p = qvl::protocol;

namespace {

TEST(Junk, TaggedJunkCarriesNoTypeOfTheProtocol) {
    CRandom rng(7);
    int tagged = 0, shortOnes = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::vector<uint8_t> junk = MakeJunk(rng, i % 2 == 1);
        ASSERT_GE(junk.size(), 1u);
        ASSERT_LE(junk.size(), 64u);
        if (junk.size() <= p::OFFSET_TYPE) {
            ++shortOnes;
            continue;
        }
        if (i % 2 == 0)
            continue;
        ++tagged;
        ASSERT_TRUE(p::HasProtocolTag(junk.data()));
        const uint8_t type = junk[p::OFFSET_TYPE];
        EXPECT_FALSE(p::IsConfigurationReply(p::MessageType(junk.data()))) << int(type);
        for (uint8_t request : {p::MSG_QUERY, p::MSG_SETUP_REQUEST, p::MSG_UPGRADE_REQUEST,
                                p::MSG_RESET_REQUEST, p::MSG_REBOOT_REQUEST})
            EXPECT_NE(type, request);
    }
    // Both kinds came up often enough for the checks to mean something.
    EXPECT_GT(tagged, 1000);
    EXPECT_GT(shortOnes, 100);
}

} // namespace

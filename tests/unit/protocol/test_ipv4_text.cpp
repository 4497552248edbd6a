/*
 * Checks the reading of IPv4 addresses in dotted form and the test for multicast addresses. The
 * address texts run as one parameterised test, so each reports its own failure. The multicast test
 * builds its values with the same parser.
 */
#include "protocol/ipv4_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace qvl::protocol;

namespace {

struct Case {
    const char* text;
    bool valid;
    uint32_t value;
};

class DottedQuadTest : public ::testing::TestWithParam<Case> {};

TEST_P(DottedQuadTest, ReadsFourDecimalPartsOnly) {
    const Case& c = GetParam();
    const auto value = ParseDottedQuadValue(c.text);
    // This must stop the test on a mismatch, because the value is dereferenced below.
    ASSERT_EQ(value.has_value(), c.valid) << c.text;
    if (c.valid) {
        EXPECT_EQ(*value, c.value) << c.text;
    }
}

// Each part takes one to three digits up to 255, so 0003 is refused for its length and 300 for its
// value.
INSTANTIATE_TEST_SUITE_P(
    Texts, DottedQuadTest,
    ::testing::Values(Case{"192.168.0.3", true, 0xC0A80003}, Case{"0.0.0.0", true, 0},
                      Case{"255.255.255.255", true, 0xFFFFFFFF},
                      // Leading zeros are decimal: inet_aton would read 050 as 40 and refuse 08.
                      Case{"192.168.0.050", true, 0xC0A80032}, Case{"10.0.0.08", true, 0x0A000008},
                      Case{"010.001.002.003", true, 0x0A010203}, Case{"192.168.0.300", false, 0},
                      Case{"192.168.0.2555", false, 0}, Case{"192.168.0.0003", false, 0},
                      Case{"192.168.O.11", false, 0}, Case{"10.1", false, 0},
                      Case{"1.2.3.4.5", false, 0}, Case{"", false, 0}, Case{"1.2.3.", false, 0},
                      Case{".1.2.3", false, 0}, Case{"1..2.3", false, 0},
                      Case{" 1.2.3.4", false, 0}, Case{"1.2.3.4 ", false, 0},
                      Case{"+1.2.3.4", false, 0}, Case{"0x7f.0.0.1", false, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(MulticastValueTest, ClassDRangeOnly) {
    // The four addresses are the first and last of the range and their nearest neighbours outside
    // it.
    EXPECT_TRUE(IsMulticastValue(*ParseDottedQuadValue("224.0.0.0")));
    EXPECT_TRUE(IsMulticastValue(*ParseDottedQuadValue("239.255.255.255")));
    EXPECT_FALSE(IsMulticastValue(*ParseDottedQuadValue("223.255.255.255")));
    EXPECT_FALSE(IsMulticastValue(*ParseDottedQuadValue("240.0.0.0")));
}

} // namespace

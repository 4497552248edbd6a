// The check after a setup: the device found again by its MAC is held against the request
// that was sent, item by item and by value; the status line and a box say how it went.
#include "main_dlg_fixture.h"
#include "main_dlg_probe.h"
#include "unit/setup/setup_test_support.h"

#include "protocol/config_record.h"

#include <cstring>

using namespace qvltest;
using namespace qvl::protocol;

namespace {

class SetupVerifyTest : public MainDlgTest {
protected:
    // The device's configuration as a reply, listed in row 0 (and others before it).
    void ListSlots(const std::vector<std::vector<uint8_t>>& replies) {
        for (const auto& slot : replies)
            ASSERT_GE(Dlg().ParseSearchReply(slot.data(), 212), 0);
    }
    // Row row asked for config: the request carries it as the sheet encodes it.
    void Submitted(const std::vector<uint8_t>& config, int row) {
        std::memcpy(Probe().m_bySetupRequest, config.data(), REQUEST_LENGTH);
        Probe().m_bySetupRequest[8] = 2; // a setup request
        Probe().ArmSetupVerify(row);
    }
    static std::vector<uint8_t> Other() {
        std::vector<uint8_t> slot = ConfigReply();
        slot[31] = 0x77; // another MAC
        return slot;
    }
};

TEST_F(SetupVerifyTest, ADeviceThatTookEveryItemIsVerified) {
    std::vector<uint8_t> asked = ConfigReply(6);
    SetDevicePassword(asked.data(), 4321); // the new password: never reported back
    Submitted(asked, 0);
    // Found again in another row, reporting its own password.
    ListSlots({Other(), ConfigReply(6)});
    Probe().VerifySetupAfterSearch();
    EXPECT_EQ(Status(), QStringLiteral(" Setup verified"));
    EXPECT_TRUE(m_boxes.Calls().empty());
    // Checked once: the next search says nothing of it.
    Probe().ShowStatus(QStringLiteral(" Idle"));
    Probe().VerifySetupAfterSearch();
    EXPECT_EQ(Status(), QStringLiteral(" Idle"));
}

TEST_F(SetupVerifyTest, TheItemsADeviceDidNotTakeAreNamedWithBothValues) {
    std::vector<uint8_t> asked = ConfigReply(6);
    SetIpv4(asked.data(), ConfigDatagram::GATEWAY, 0xC0A800FE);
    SetDataPort(asked.data(), 4001);
    Submitted(asked, 0);
    ListSlots({ConfigReply(6)}); // gateway 192.168.0.1, port 4000 as before
    Probe().VerifySetupAfterSearch();
    EXPECT_TRUE(Status().startsWith(QStringLiteral(" Setup differs: "))) << Status().toStdString();
    EXPECT_TRUE(Status().contains(QStringLiteral("gateway"))) << Status().toStdString();
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    const MessageBoxCall& box = m_boxes.Calls()[0];
    EXPECT_EQ(box.caption, QStringLiteral("Setting Result"));
    EXPECT_TRUE(box.text.contains(QStringLiteral("asked '192.168.0.254', device '192.168.0.1'")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("asked '4001', device '4000'")))
        << box.text.toStdString();
    EXPECT_EQ(box.text.count(QLatin1Char('\n')), 2) << box.text.toStdString();
}

TEST_F(SetupVerifyTest, ADeviceNotFoundAgainIsSaidSo) {
    Submitted(ConfigReply(6), 0);
    ListSlots({Other()});
    Probe().VerifySetupAfterSearch();
    EXPECT_EQ(Status(), QStringLiteral(" Setup not verified: 00-0A-1B-C2-FF-05 did not answer"));
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_TRUE(m_boxes.Calls()[0].text.contains(QStringLiteral("00-0A-1B-C2-FF-05")));
}

} // namespace

// Device Setup of the real program against devsim: the sheet opened on a listed device,
// edits on both pages, Submit and Yes, and then exactly the expected 212 bytes at the device,
// its acknowledgement and the search that shows the new settings. A strict device takes only
// a request that carries its password; a wrong password or Cancel sends nothing.
#include "lab_fixture.h"

#include "protocol/message.h"
#include "res/resource.h"
#include "setup/device_setup_main.h"

#include <QComboBox>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cstring>

using namespace qvle2e;
using namespace qvl::protocol;

namespace {

constexpr int FLEET = 3;
constexpr int CLIENT_DEVICE = 1; // client mode, type 1
constexpr int STRICT_DEVICE = 2; // password 1234, password-check=strict

// A device without a stored setup reads as false: QJsonObject gives an undefined value for a
// missing key, which turns into an empty object and then false.
bool LastSetupApplied(int index) {
    return DevsimState(index).value("last_setup").toObject().value("applied").toBool();
}

} // namespace

class LabSetupTest : public LabMainDlgTest {
protected:
    void SetUp() override {
        LabMainDlgTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before the lab is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        SetPeriods(10, 10, 10);
        std::vector<SimDevice> fleet;
        // The search comes only after every device reports running, because both tests need the
        // whole fleet in the list.
        ASSERT_TRUE(WaitForDevsim(AllRunning, 15000, fleet));
        ASSERT_EQ(int(fleet.size()), FLEET);
        ASSERT_TRUE(Search(false));
        ASSERT_EQ(List().GetItemCount(), FLEET) << Boxes();
    }
};

TEST_F(LabSetupTest, EditsOnBothPagesReachTheDeviceByteForByte) {
    // The UID table is editable for a client-mode type-1 device with a second destination:
    // give the device one first, straight from the test.
    int row = RowOf(CLIENT_DEVICE);
    ASSERT_GE(row, 0);
    {
        std::vector<uint8_t> request = SetupRequestFrom(
            Probe().m_byReply[row], Probe().m_nReplyLen[row], List().GetItemText(row, 2), 4001);
        request[116] = 0x01; // UID row 2 port 502
        request[117] = 0xF6;
        CLabPeer peer;
        ASSERT_TRUE(peer.Exchange(request, List().GetItemText(row, 5), MSG_SETUP_ACK, 1000, 3));
        std::vector<SimDevice> fleet;
        ASSERT_TRUE(WaitForDevsim(
            [](const std::vector<SimDevice>& devices) {
                return devices[CLIENT_DEVICE].setups == 1 &&
                       devices[CLIENT_DEVICE].runState == QLatin1String("running");
            },
            15000, fleet));
        ASSERT_TRUE(Search(false));
        row = RowOf(CLIENT_DEVICE);
        ASSERT_GE(row, 0);
    }
    const uint8_t* reply = Probe().m_byReply[row];
    ASSERT_EQ(reply[32] & 0x80, 0x80) << "not in client mode";
    ASSERT_EQ(reply[142] & 0x07, 1) << "not of type 1";
    ASSERT_EQ(reply[116] * 256 + reply[117], 502);

    const QString oldIp = List().GetItemText(row, 5);
    QStringList parts = oldIp.split(QLatin1Char('.'));
    parts[3] = QString::number(parts[3].toInt() + 50);
    const QString newIp = parts.join(QLatin1Char('.'));
    const QString newName = QStringLiteral("LABSETUP1");

    std::vector<uint8_t> expected = UnchangedSetupRequest(reply);
    std::fill(expected.begin() + 10, expected.begin() + 21, 0);
    std::memcpy(&expected[10], "LABSETUP1", 9);
    PutIpv4(expected, 38, newIp);
    expected[66] = uint8_t((1 << 3) | (reply[66] & 0x07)); // 115200
    expected[74] = 20;                                     // UID row 3: 20 to 30
    expected[82] = 30;
    PutIpv4(expected, 92, QStringLiteral("10.20.30.40"));
    expected[118] = 0x01; // port 503
    expected[119] = 0xF7;

    m_boxes.Clear();
    const bool opened = SetUpRow(row, [&](CDeviceSetupMain& sheet) {
        CDialog& net = sheet.m_pageNetwork;
        EXPECT_TRUE(net.GetDlgItem(1040).IsWindowEnabled()) << "UID table disabled";
        net.SetDlgItemText(1011, newName);
        net.SetDlgItemText(1018, newIp);
        net.SetDlgItemText(1040, QStringLiteral("20"));
        net.SetDlgItemText(1049, QStringLiteral("30"));
        net.SetDlgItemText(1060, QStringLiteral("10.20.30.40"));
        net.SetDlgItemText(1067, QStringLiteral("503"));
        sheet.SetActivePage(1);
        auto* baud = qobject_cast<QComboBox*>(sheet.m_pageSerial.GetDlgItem(1024).widget());
        baud->setCurrentIndex(1);
        sheet.GetDlgItem(IDOK).Click();
    });
    ASSERT_TRUE(opened);
    ASSERT_EQ(Status(), QStringLiteral(" Device setting ...")) << Boxes();
    ASSERT_TRUE(WaitForOperationAndSearch()) << Boxes();

    const std::vector<std::vector<uint8_t>> seen = RequestsSeen(CLIENT_DEVICE, MSG_SETUP_REQUEST);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(Hex(seen.back()), Hex(expected));
    EXPECT_TRUE(LastSetupApplied(CLIENT_DEVICE));

    row = RowOf(CLIENT_DEVICE);
    ASSERT_GE(row, 0) << Boxes();
    EXPECT_EQ(List().GetItemText(row, 2), newName);
    EXPECT_EQ(List().GetItemText(row, 5), newIp);
    const uint8_t* now = Probe().m_byReply[row];
    EXPECT_EQ(now[66] >> 3, 1);
    EXPECT_EQ(now[118] * 256 + now[119], 503);
}

TEST_F(LabSetupTest, AStrictDeviceIsSetUpOnlyWithItsPassword) {
    int row = RowOf(STRICT_DEVICE);
    ASSERT_GE(row, 0);
    const auto submitWithPassword = [](const QString& password) {
        // The password is captured by value because the returned lambda outlives the parameter.
        // The answer is queued before the click, which brings up the password prompt.
        return [password](CDeviceSetupMain& sheet) {
            sheet.m_pageNetwork.SetDlgItemText(1011, QStringLiteral("STRICTOK"));
            AnswerPassword(password);
            sheet.GetDlgItem(IDOK).Click();
        };
    };
    for (const QString& wrong : {QStringLiteral("999"), QString()}) {
        m_boxes.Clear();
        ASSERT_TRUE(SetUpRow(row, submitWithPassword(wrong)));
        EXPECT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
        EXPECT_EQ(
            CountBoxes(QStringLiteral("Password Error !!"), QStringLiteral("Password Check Error")),
            1);
        EXPECT_EQ(Status(), QStringLiteral(" Idle"));
        EXPECT_EQ(List().GetCheck(row), 0);
        EXPECT_FALSE(Dlg().IsTimerRunning(TIMER_STATUS_POLL));
    }
    // Whatever was under way has reached devsim by now: no setup request came.
    WaitUntil([] { return false; }, 1500);
    // That nothing was sent can only be checked after a full wait: the condition above never
    // holds, so it lasts the whole 1500 ms.
    EXPECT_TRUE(RequestsSeen(STRICT_DEVICE, MSG_SETUP_REQUEST).empty());
    EXPECT_EQ(Devsim()[STRICT_DEVICE].setups, 0);

    m_boxes.Clear();
    ASSERT_TRUE(SetUpRow(row, submitWithPassword(QStringLiteral("1234"))));
    ASSERT_EQ(Status(), QStringLiteral(" Device setting ...")) << Boxes();
    ASSERT_TRUE(WaitForOperationAndSearch()) << Boxes();
    const std::vector<std::vector<uint8_t>> seen = RequestsSeen(STRICT_DEVICE, MSG_SETUP_REQUEST);
    // Exactly one request also shows that the two refused attempts sent nothing late. Its password
    // bytes are high byte first: 0x04D2 is 1234.
    ASSERT_EQ(seen.size(), 1u);
    // The request carries the device's own password (compared, never printed).
    EXPECT_TRUE(seen[0][22] == 0x04 && seen[0][23] == 0xD2);
    // Arrival alone does not prove success, so devsim's own state must also say that the strict
    // device applied the request.
    EXPECT_TRUE(LastSetupApplied(STRICT_DEVICE));
    row = RowOf(STRICT_DEVICE);
    ASSERT_GE(row, 0);
    EXPECT_EQ(List().GetItemText(row, 2), QStringLiteral("STRICTOK"));
}

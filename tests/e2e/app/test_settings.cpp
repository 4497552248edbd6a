// Settings files of the real program against devsim: device A's settings saved from its setup
// sheet, loaded into device B's sheet, the IP changed, Submit. B must receive exactly what the
// load takes from A's file, its own values where the load takes nothing, and the new IP.
#include "lab_fixture.h"

#include "platform/file_dialog.h"
#include "protocol/message.h"
#include "res/resource.h"
#include "setup/device_setup_main.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

using namespace qvle2e;
using namespace qvl::protocol;

namespace {

constexpr int FLEET = 2;
constexpr int DEVICE_A = 0; // password 1111, settings of its own (see CMakeLists.txt)
constexpr int DEVICE_B = 1; // password 4321, client mode, type 3

// B's request after a Load of A's file: every item comes from A except those a Load does not
// take (MAC, dynamic IP, both passwords, the keep-alive timer, the decoding-only items, the
// device type and the status words), which stay B's.
std::vector<uint8_t> LoadedRequest(const std::vector<uint8_t>& replyA,
                                   const std::vector<uint8_t>& replyB) {
    const std::vector<uint8_t> a = UnchangedSetupRequest(replyA.data());
    std::vector<uint8_t> b = UnchangedSetupRequest(replyB.data());
    const auto take = [&](size_t from, size_t to) {
        std::copy(a.begin() + long(from), a.begin() + long(to), b.begin() + long(from));
    };
    take(9, 21);                                      // auto connect (by A's mode), name
    b[21] = uint8_t((a[21] & 0xF8) | (b[21] & 0x07)); // heart beat, max connection; B's timer
    take(24, 26);                                     // firmware version, a number of the file
    take(32, 33);                                     // mode, DHCP, UDP, TCP, broadcast, multicast
    take(38, 44);                                     // static IP, data port
    take(48, 130);  // client row, netmask .. DNS, serial, UID table
    take(142, 144); // polling, checksum, system mode; slave ID
    take(148, 150); // power-on output
    take(152, 154); // safe-on output
    take(156, 188); // channels
    return b;
}

} // namespace

class LabSettingsTest : public LabMainDlgTest {
protected:
    void SetUp() override {
        LabMainDlgTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetPeriods(10, 10, 10);
        std::vector<SimDevice> fleet;
        ASSERT_TRUE(WaitForDevsim(AllRunning, 15000, fleet));
        ASSERT_EQ(int(fleet.size()), FLEET);
        ASSERT_TRUE(Search(false));
        ASSERT_EQ(List().GetItemCount(), FLEET) << Boxes();
    }

    std::vector<uint8_t> StoredReply(int row) {
        return {Probe().m_byReply[row], Probe().m_byReply[row] + 212};
    }
};

TEST_F(LabSettingsTest, DeviceBTakesDeviceAsSettingsFromItsFile) {
    // What devsim's keys cannot set, A gets straight from the test: another keep-alive timer,
    // maximum connection and heart beat, a UID row, both output words and two channels.
    int rowA = RowOf(DEVICE_A);
    ASSERT_GE(rowA, 0);
    {
        std::vector<uint8_t> request = SetupRequestFrom(
            Probe().m_byReply[rowA], Probe().m_nReplyLen[rowA], List().GetItemText(rowA, 2), 5001);
        request[21] = uint8_t(0x80 | (6 << 3) | 5);
        request[74] = 20; // UID row 3: 20 to 30, 10.20.30.40:503
        request[82] = 30;
        const uint8_t uidIp[4] = {10, 20, 30, 40};
        std::memcpy(&request[92], uidIp, 4);
        request[118] = 0x01;
        request[119] = 0xF7;
        request[148] = 0xDE; // power-on output 1234
        request[149] = 0xBC;
        request[152] = 0x45; // safe-on output abcd
        request[153] = 0x23;
        request[156] = 0x01; // channel 1: 258
        request[157] = 0x02;
        request[186] = 0x03; // channel 16: 772
        request[187] = 0x04;
        CLabPeer peer;
        ASSERT_TRUE(peer.Exchange(request, List().GetItemText(rowA, 5), MSG_SETUP_ACK, 1000, 3));
        std::vector<SimDevice> fleet;
        ASSERT_TRUE(WaitForDevsim(
            [](const std::vector<SimDevice>& devices) {
                return devices[DEVICE_A].setups == 1 &&
                       devices[DEVICE_A].runState == QLatin1String("running");
            },
            15000, fleet));
        ASSERT_TRUE(Search(false));
        rowA = RowOf(DEVICE_A);
        ASSERT_GE(rowA, 0);
    }
    const int rowB = RowOf(DEVICE_B);
    ASSERT_GE(rowB, 0);
    const std::vector<uint8_t> replyA = StoredReply(rowA);
    const std::vector<uint8_t> replyB = StoredReply(rowB);
    ASSERT_EQ(replyA[21] & 0x07, 5);
    ASSERT_NE(replyB[21] & 0x07, 5) << "B's keep-alive timer must differ from A's";
    ASSERT_EQ(replyB[142] & 0x07, 3);
    const QString nameA = List().GetItemText(rowA, 2);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("deviceA.log");

    // A: Save behind A's password; the sheet is closed without Submit.
    m_boxes.Clear();
    ASSERT_TRUE(SetUpRow(rowA, [&](CDeviceSetupMain& sheet) {
        AnswerPassword(QStringLiteral("1111"));
        QueueFileDialogAnswer(path);
        sheet.GetDlgItem(IDCANCEL).Click();
    }));
    ASSERT_EQ(CountBoxes(QStringLiteral("File saved."), QStringLiteral("File Info")), 1) << Boxes();
    ASSERT_EQ(Status(), QStringLiteral(" Idle"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith(nameA.toLatin1() + ' '));

    // B: Load behind B's password, a new static IP, Submit with B's password.
    QStringList parts = List().GetItemText(rowB, 5).split(QLatin1Char('.'));
    parts[3] = QString::number(parts[3].toInt() + 50);
    const QString newIp = parts.join(QLatin1Char('.'));
    std::vector<uint8_t> expected = LoadedRequest(replyA, replyB);
    PutIpv4(expected, 38, newIp);

    m_boxes.Clear();
    ASSERT_TRUE(SetUpRow(rowB, [&](CDeviceSetupMain& sheet) {
        AnswerPassword(QStringLiteral("4321"));
        QueueFileDialogAnswer(path);
        sheet.GetDlgItem(ID_APPLY_NOW).Click();
        EXPECT_TRUE(m_boxes.Calls().empty()) << Boxes();
        EXPECT_EQ(sheet.m_pageNetwork.GetDlgItemText(1011), nameA);
        sheet.m_pageNetwork.SetDlgItemText(1018, newIp);
        AnswerPassword(QStringLiteral("4321"));
        sheet.GetDlgItem(IDOK).Click();
    }));
    ASSERT_EQ(Status(), QStringLiteral(" Device setting ...")) << Boxes();
    ASSERT_TRUE(WaitForOperationAndSearch()) << Boxes();

    const std::vector<std::vector<uint8_t>> seen = RequestsSeen(DEVICE_B, MSG_SETUP_REQUEST);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(Hex(seen[0]), Hex(expected));
    // The password bytes stayed B's (compared, never printed).
    EXPECT_TRUE(seen[0][22] == 0x10 && seen[0][23] == 0xE1);
    EXPECT_TRUE(RequestsSeen(DEVICE_A, MSG_SETUP_REQUEST).size() == 1u)
        << "A got a request of the sheet";

    const int row = RowOf(DEVICE_B);
    ASSERT_GE(row, 0) << Boxes();
    EXPECT_EQ(List().GetItemText(row, 2), nameA);
    EXPECT_EQ(List().GetItemText(row, 5), newIp);
}

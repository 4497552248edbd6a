// The window for people who look after fleets, against devsim in the lab: the list exported
// as qvlctl's search prints it, and two devices at one address marked in the list.
#include "cli_run.h"
#include "lab_fixture.h"

#include "platform/file_dialog.h"
#include "res/resource.h"

#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace qvle2e;

namespace {

// Devices the fleet sets apart (0-based devsim indexes; see DEVSIM_ARGS in CMakeLists.txt).
constexpr int SAME_IP_A = 4; // 10.77.1.5, its own address
constexpr int SAME_IP_B = 5; // set to 10.77.1.5 as well

class LabFleetTest : public LabMainDlgTest {
protected:
    void SetUp() override {
        LabMainDlgTest::SetUp();
        const QStringList args = QCoreApplication::arguments();
        ASSERT_GE(args.size(), 2) << "usage: test_e2e_app_fleet QVLCTL";
        SetQvlctl(args.last());
    }
    QString Note() {
        auto* pNote = Dlg().GetWidget()->findChild<QLabel*>(QStringLiteral("adapterNote"));
        return pNote ? pNote->text() : QString();
    }
};

} // namespace

TEST_F(LabFleetTest, ExportListWritesWhatQvlctlSearchCsvPrints) {
    ASSERT_TRUE(Search(false)) << Boxes();
    ASSERT_EQ(List().GetItemCount(), Lab().devices) << Boxes();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fleet.csv"));
    QueueFileDialogAnswer(path);
    Dlg().OnExportList();
    EXPECT_EQ(CountBoxes(QStringLiteral("File saved."), QStringLiteral("File Info")), 1) << Boxes();
    // The window's sockets hold the protocol's ports that qvlctl opens too.
    m_pDlg.reset();

    const CliRun csv =
        Qvlctl({QStringLiteral("search"), QStringLiteral("--broadcast"), QStringLiteral("--csv")});
    ASSERT_EQ(csv.m_nCode, 0) << csv;
    // Both number the devices in the order they answered, which the fleet keeps.
    EXPECT_EQ(QString::fromUtf8(ReadAll(path)), csv.m_strOut);
    EXPECT_EQ(csv.m_strOut.count(QLatin1Char('\n')), Lab().devices + 1);
}

TEST_F(LabFleetTest, TwoDevicesAtOneAddressAreMarked) {
    ASSERT_TRUE(Search(false)) << Boxes();
    ASSERT_EQ(List().GetItemCount(), Lab().devices) << Boxes();
    const std::vector<SimDevice> fleet = Devsim();
    ASSERT_GT(int(fleet.size()), SAME_IP_B);
    const int rowA = RowOfMac(fleet[SAME_IP_A].current.mac);
    const int rowB = RowOfMac(fleet[SAME_IP_B].current.mac);
    ASSERT_GE(rowA, 0);
    ASSERT_GE(rowB, 0);
    const QString strLine = QStringLiteral("2 devices answer at 10.77.1.5: rows %1, %2")
                                .arg(std::min(rowA, rowB) + 1)
                                .arg(std::max(rowA, rowB) + 1);
    EXPECT_EQ(Note(), strLine);
    QTableWidget* pTable = List().GetTable();
    // The marks follow the row's own tooltip, the adapter it answered on.
    const QString strAnswered = pTable->item(0, 1)->data(ROLE_ANSWERED_TIP).toString();
    EXPECT_TRUE(strAnswered.startsWith(QStringLiteral("Answered on ")))
        << strAnswered.toStdString();
    for (int row = 0; row < List().GetItemCount(); ++row) {
        const bool bMarked = row == rowA || row == rowB;
        EXPECT_EQ(pTable->item(row, 2)->toolTip(),
                  bMarked ? strAnswered + QLatin1Char('\n') + strLine : strAnswered)
            << row;
        // Marked rows keep a search reply's colours.
        EXPECT_EQ(List().GetCellBkColor(row, 2), CLR_ROW_REPLY) << row;
    }
}

namespace {

constexpr int IGNORES_GATEWAY = 1; // acknowledges a setup but keeps its gateway
constexpr int STAYS_DOWN = 2;      // stays down for ten minutes once rebooted
constexpr int TAKES_ALL = 3;

class LabVerifyTest : public LabFleetTest {
protected:
    void SetUp() override {
        LabFleetTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetPeriods(10, 10, 10);
        std::vector<SimDevice> fleet;
        ASSERT_TRUE(WaitForDevsim(AllRunning, 15000, fleet));
        ASSERT_TRUE(Search(false)) << Boxes();
        ASSERT_EQ(List().GetItemCount(), Lab().devices) << Boxes();
        m_boxes.Clear();
    }
    // Device Setup of devsim's device index with a new name and gateway, submitted; waits
    // for the reboot and the search that follows.
    void SetUpDevice(int index, const QString& name, const QString& gateway) {
        const int row = RowOf(index);
        ASSERT_GE(row, 0);
        ASSERT_TRUE(SetUpRow(row, [&](CDeviceSetupMain& sheet) {
            sheet.m_pageNetwork.SetDlgItemText(IDC_EDIT_DEVICE_NAME, name);
            sheet.m_pageNetwork.SetDlgItemText(IDC_EDIT_GATEWAY, gateway);
            sheet.GetDlgItem(IDOK).Click();
        }));
        ASSERT_EQ(Status(), QStringLiteral(" Device setting ...")) << Boxes();
        ASSERT_TRUE(WaitForOperationAndSearch()) << Boxes();
    }
};

} // namespace

TEST_F(LabVerifyTest, ASetupTheDeviceTookWhollyIsVerified) {
    SetUpDevice(TAKES_ALL, QStringLiteral("WHOLE3"), QStringLiteral("10.77.0.254"));
    EXPECT_EQ(Status(), QStringLiteral(" Setup verified")) << Boxes();
    EXPECT_EQ(CountBoxes(QStringLiteral("Setup verified"), QStringLiteral("Setting Result")), 0);
    EXPECT_TRUE(m_boxes.Calls().size() <= 1u) << Boxes(); // only the reboot question
}

TEST_F(LabVerifyTest, ASetupTheDeviceTookInPartNamesTheItemsItKeptAsTheyWere) {
    SetUpDevice(IGNORES_GATEWAY, QStringLiteral("PART1"), QStringLiteral("10.77.0.254"));
    EXPECT_EQ(Status(), QStringLiteral(" Setup differs: gateway")) << Boxes();
    bool bListed = false;
    for (const MessageBoxCall& box : m_boxes.Calls())
        bListed =
            bListed ||
            (box.caption == QStringLiteral("Setting Result") &&
             box.text.contains(QStringLiteral("gateway: asked '10.77.0.254', device '10.77.0.1'")));
    EXPECT_TRUE(bListed) << Boxes();
    // The name it took is not among the differences.
    EXPECT_FALSE(Status().contains(QStringLiteral("name"))) << Status();
}

TEST_F(LabVerifyTest, ADeviceThatDoesNotComeBackIsSaidSo) {
    const QString strMac = Devsim()[STAYS_DOWN].current.mac;
    SetUpDevice(STAYS_DOWN, QStringLiteral("GONE2"), QStringLiteral("10.77.0.1"));
    EXPECT_EQ(Status(), QStringLiteral(" Setup not verified: %1 did not answer").arg(strMac))
        << Boxes();
    bool bSaid = false;
    for (const MessageBoxCall& box : m_boxes.Calls())
        bSaid = bSaid ||
                (box.caption == QStringLiteral("Setting Result") && box.text.contains(strMac) &&
                 box.text.contains(QStringLiteral("did not answer")));
    EXPECT_TRUE(bSaid) << Boxes();
}

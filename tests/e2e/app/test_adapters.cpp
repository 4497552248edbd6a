// Two device networks on two interfaces of the PC (scripts/lab.sh --second-network): "All
// adapters" lists both fleets, each row with the adapter it answered on; one adapter finds
// only its own fleet; Restore and Device Setup on a device of the second network go out of
// the second interface, also where both networks use the same addresses, and an upgrade
// there names that interface's address as the BOOTP server.
#include "lab_fixture.h"
#include "unit/upgrade/upgrade_test_support.h"

#include "platform/async_socket.h"
#include "platform/host_address.h"
#include "res/resource.h"
#include "setup/device_setup_main.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

using namespace qvle2e;

namespace {

// These names must match the interfaces the lab creates. They also appear literally in the notices
// that the tests expect.
const QString FIRST_IF = QStringLiteral("lab0");
const QString SECOND_IF = QStringLiteral("lab2");

QString Env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

// A failed read gives an empty fleet, which AllRunning() reports as not running, so the waits
// simply poll again.
std::vector<SimDevice> SecondFleet() {
    std::vector<SimDevice> devices;
    ReadDevsimFile(Env("QVL_DEVSIM2_STATE"), devices, nullptr);
    return devices;
}

QJsonObject SecondFleetDevice(int index) {
    return DevsimState(index, Env("QVL_DEVSIM2_STATE"));
}

// The second devsim's BOOTP reply to device `index`, as it logged it.
QJsonObject SecondFleetBootpReply(int index) {
    for (const QJsonObject& o : DevsimEvents("bootloader", Env("QVL_DEVSIM2_LOG")))
        if (o.value("device").toInt(-1) == index &&
            o.value("phase").toString() == QLatin1String("bootp_reply"))
            return o;
    return {};
}

} // namespace

class LabAdaptersTest : public LabMainDlgTest {
protected:
    void SetUp() override {
        if (Env("QVL_LAB2").isEmpty())
            GTEST_SKIP() << "needs a lab with a second device network";
        // Every test starts on the default: the first network carries the default route.
        CMainDlgProbe::SaveAdapterChoice(QString());
        LabMainDlgTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetPeriods(10, 10, 10);
        std::vector<SimDevice> first;
        ASSERT_TRUE(WaitForDevsim(AllRunning, 15000, first));
        ASSERT_TRUE(WaitUntil([] { return AllRunning(SecondFleet()); }, 15000));
        ASSERT_EQ(Probe().m_strHostAdapter, FIRST_IF);
    }

    void Choose(const QString& choice) {
        Dlg().OnAdapterChosen(choice);
        ASSERT_EQ(CMainDlgProbe::LoadAdapterChoice(), choice);
    }

    // The rows of the fleet's devices, by MAC; -1 for a device not listed.
    std::vector<int> RowsOf(const std::vector<SimDevice>& fleet) {
        std::vector<int> rows;
        for (const SimDevice& d : fleet)
            rows.push_back(RowOfMac(d.current.mac));
        return rows;
    }

    QString ToolTip(int row) {
        // The tool tip belongs to the MAC cell, column 3, the same column RowOfMac() searches.
        const QTableWidgetItem* item = List().GetTable()->item(row, 3);
        return item ? item->toolTip() : QString();
    }

    QString Note() { return Probe().m_pAdapterNote ? Probe().m_pAdapterNote->text() : QString(); }
};

TEST_F(LabAdaptersTest, AllAdaptersListsBothFleetsEachOnItsAdapter) {
    const std::vector<SimDevice> first = Devsim();
    const std::vector<SimDevice> second = SecondFleet();
    Choose(ALL_ADAPTERS);
    for (bool multicast : {false, true}) {
        SCOPED_TRACE(multicast ? "multicast" : "broadcast");
        ASSERT_TRUE(Search(multicast));
        EXPECT_EQ(List().GetItemCount(), int(first.size() + second.size())) << Boxes();
        for (const auto& [fleet, adapter, pcIp] :
             {std::tuple(first, FIRST_IF, Lab().pcIp),
              std::tuple(second, SECOND_IF, Env("QVL_LAB2_PC_IP"))}) {
            for (int row : RowsOf(fleet)) {
                ASSERT_GE(row, 0);
                EXPECT_EQ(Probe().m_strRowAdapter[row], adapter) << "row " << row;
                EXPECT_EQ(ToolTip(row), QStringLiteral("Answered on %1 %2/16").arg(adapter, pcIp));
            }
        }
        EXPECT_TRUE(Note().contains(FIRST_IF) && Note().contains(SECOND_IF)) << Note();
    }
}

TEST_F(LabAdaptersTest, OneAdapterFindsOnlyItsFleetAndIsRemembered) {
    const struct {
        QString adapter;
        QString pcIp;
        std::vector<SimDevice> fleet;
    } networks[] = {{SECOND_IF, Env("QVL_LAB2_PC_IP"), SecondFleet()},
                    {FIRST_IF, Lab().pcIp, Devsim()}};
    for (const auto& n : networks) {
        SCOPED_TRACE(n.adapter.toStdString());
        Choose(n.adapter);
        EXPECT_EQ(Probe().m_strHostIP, n.pcIp);
        for (bool multicast : {false, true}) {
            ASSERT_TRUE(Search(multicast));
            EXPECT_EQ(List().GetItemCount(), int(n.fleet.size())) << Boxes();
            for (int row : RowsOf(n.fleet))
                EXPECT_GE(row, 0);
        }
        EXPECT_EQ(Probe().IPSearchDefault(n.pcIp, QString()), Probe().m_dlgIPSearch.m_strIP);
    }

    // A new window starts on the remembered adapter; one that is gone falls back, with a note.
    Choose(SECOND_IF);
    m_pDlg = std::make_unique<CMainDlg>();
    ASSERT_TRUE(m_pDlg->Create());
    EXPECT_EQ(Probe().m_strHostIP, Env("QVL_LAB2_PC_IP"));
    EXPECT_EQ(Probe().m_pAdapterBox->currentData().toString(), SECOND_IF);
    m_boxes.Clear();
    CMainDlgProbe::SaveAdapterChoice(QStringLiteral("gone0"));
    m_pDlg = std::make_unique<CMainDlg>();
    ASSERT_TRUE(m_pDlg->Create());
    EXPECT_EQ(Probe().m_strHostIP, Lab().pcIp);
    ASSERT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
    EXPECT_EQ(m_boxes.Calls()[0].text,
              QStringLiteral("The network adapter gone0 is not available; working on lab0 %1/16.")
                  .arg(Lab().pcIp));
}

TEST_F(LabAdaptersTest, ASearchThatFindsNothingNamesWhereItLooked) {
    Choose(SECOND_IF);
    m_boxes.Clear();
    // True here means only that the search ran and ended; that nothing was found is checked
    // through the box and the note.
    ASSERT_TRUE(IPSearch(QStringLiteral("10.99.9.9")));
    EXPECT_EQ(m_boxes.Count(QStringLiteral("No device has found.")), 1) << Boxes();
    EXPECT_EQ(Note(), QStringLiteral("No device on lab2 %1/16").arg(Env("QVL_LAB2_PC_IP")));
}

TEST_F(LabAdaptersTest, RestoreAndSetupOnTheSecondNetworkLeaveByItsInterface) {
    Choose(ALL_ADAPTERS);
    ASSERT_TRUE(Search(false));
    std::vector<SimDevice> second = SecondFleet();
    ASSERT_GE(second.size(), 2u);

    // Restore of the second network's device 0 (in the overlapping lab, device 0 of the
    // first network has the same address).
    int row = RowOfMac(second[0].current.mac);
    ASSERT_GE(row, 0);
    ClickRow(row);
    m_boxes.Clear();
    Dlg().OnRestore();
    EXPECT_EQ(Probe().m_strHostIP, Env("QVL_LAB2_PC_IP"));
    ASSERT_TRUE(Dlg().IsTimerRunning(TIMER_RESET_SEQUENCE)) << Boxes();
    ASSERT_TRUE(WaitForOperationAndSearch()) << Boxes();
    ASSERT_TRUE(WaitUntil([] { return SecondFleet()[0].resets == 1; }, 5000));

    // Device Setup of its device 1: a new name.
    ASSERT_TRUE(WaitUntil([] { return AllRunning(SecondFleet()); }, 15000));
    ASSERT_TRUE(Search(false));
    row = RowOfMac(second[1].current.mac);
    ASSERT_GE(row, 0);
    m_boxes.Clear();
    ASSERT_TRUE(SetUpRow(row, [](CDeviceSetupMain& sheet) {
        sheet.m_pageNetwork.SetDlgItemText(IDC_EDIT_DEVICE_NAME, QStringLiteral("NET2-SETUP"));
        sheet.GetDlgItem(IDOK).Click();
    }));
    ASSERT_EQ(Status(), QStringLiteral(" Device setting ...")) << Boxes();
    ASSERT_TRUE(WaitForOperationAndSearch()) << Boxes();
    std::vector<SimDevice> now;
    ASSERT_TRUE(WaitUntil(
        [&] {
            now = SecondFleet();
            return now[1].setups == 1 && now[1].current.name == QStringLiteral("NET2-SETUP");
        },
        5000));

    // Nothing of either reached the first network.
    for (const SimDevice& d : Devsim()) {
        EXPECT_EQ(d.resets, 0) << "first network, device " << d.index;
        EXPECT_EQ(d.setups, 0) << "first network, device " << d.index;
    }
    row = RowOfMac(second[1].current.mac);
    ASSERT_GE(row, 0);
    EXPECT_EQ(List().GetItemText(row, 2), QStringLiteral("NET2-SETUP"));
    EXPECT_EQ(Probe().m_strRowAdapter[row], SECOND_IF);
}

TEST_F(LabAdaptersTest, AnUpgradeOnTheSecondNetworkIsServedFromItsAddress) {
    CConfigHome home;
    home.Write("\r\n0.0.0.0\r\n");
    // Any bytes with devsim's module code and its NUL.
    QByteArray image(20000, 'x');
    image.replace(10000, 10, QByteArray("QEV-C3210\0", 10));
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/firmware.bin");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(image), image.size());
    }
    const QString pc2 = Env("QVL_LAB2_PC_IP");
    constexpr int UPGRADED = 2;
    ASSERT_TRUE(WaitUntil([] { return AllRunning(SecondFleet()); }, 15000));
    Choose(ALL_ADAPTERS);
    ASSERT_TRUE(Search(false));
    const int row = RowOfMac(SecondFleet()[UPGRADED].current.mac);
    ASSERT_GE(row, 0);
    ClickRow(row);
    PushModalResponder([=](CDialog& dlg) {
        dlg.SetDlgItemText(IDC_EDIT_FIRMWARE_PATH, path);
        dlg.GetDlgItem(IDOK).Click();
    });
    m_boxes.Clear();
    Dlg().OnUpgrade();
    EXPECT_EQ(Probe().m_upgradeAddresses.serverIp, InetAddr(pc2));
    ASSERT_TRUE(WaitUntil([&] { return !Probe().IsFirmwareRunning(); }, 60000)) << Boxes();

    EXPECT_EQ(SecondFleetBootpReply(UPGRADED).value("siaddr").toString(), pc2);
    ASSERT_TRUE(WaitUntil(
        [] { return !SecondFleetDevice(UPGRADED).value("images").toArray().isEmpty(); }, 5000));
    const QJsonObject served = SecondFleetDevice(UPGRADED).value("images").toArray()[0].toObject();
    EXPECT_EQ(served.value("server").toString(), pc2);
    EXPECT_TRUE(served.value("accepted").toBool());
    EXPECT_EQ(served.value("size").toInt(), image.size());
    Dlg().KillTimer(TIMER_UPGRADE_WAIT);
}

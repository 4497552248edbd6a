// Restore and Reboot of the real program against a small simulated fleet, each followed by
// the search it runs by itself, and the device that stops answering. The tests share the
// fleet and run in this order, each on its own devices (see DEVSIM_ARGS in CMakeLists.txt).
#include "lab_fixture.h"

#include "protocol/message.h"
#include "res/resource.h"

#include <algorithm>

using namespace qvle2e;
using namespace qvl::protocol;

namespace {

constexpr int FLEET = 8;
constexpr int RESTORED[] = {0, 1, 2};
constexpr int REBOOTED_IDLE = 3;
constexpr int REBOOTED_CONNECTED = 4; // state 1
constexpr int SILENT = 5;             // reboots for ten minutes once asked to
constexpr int SILENT_FIRST = 6;       // the same, for a restore that goes on past it

const QString RESET_QUESTION = QStringLiteral(
    "This operation will return the device's default setting and reboot.\r\nDo you want to "
    "proceed ?");
const QString REBOOT_QUESTION = QStringLiteral("Do you really want to REBOOT device(s) ?");

// Long enough for every wait of one operation with the periods below, short enough to fail
// a stuck test well inside CTest's limit.
constexpr int OPERATION_MS = 40000;

} // namespace

class LabOperationTest : public LabMainDlgTest {
protected:
    void SetUp() override {
        LabMainDlgTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Search 1 s, reboot wait 10 s (the least the dialog takes), restore 1 s.
        SetPeriods(10, 10, 10);
        // The devices an earlier test rebooted are up again.
        std::vector<SimDevice> fleet;
        ASSERT_TRUE(WaitForDevsim(
            [](const std::vector<SimDevice>& devices) {
                return std::all_of(devices.begin(), devices.end(), [](const SimDevice& d) {
                    return d.runState == QLatin1String("running") || d.index == SILENT ||
                           d.index == SILENT_FIRST;
                });
            },
            10000, fleet));
        ASSERT_EQ(int(fleet.size()), FLEET);
    }

    // Waits for the search an operation starts by itself: the list is cleared, refilled and
    // the search ends. `waiting` is the timer that leads to it.
    bool WaitForResearch(unsigned waiting) {
        bool cleared = false;
        return WaitUntil(
            [&] {
                cleared = cleared || List().GetItemCount() == 0;
                return cleared && !Dlg().IsTimerRunning(waiting) &&
                       !Dlg().IsTimerRunning(TIMER_REBOOT_PAUSE) && !SearchRunning();
            },
            OPERATION_MS);
    }

    // A device listed a moment ago goes quiet: asked to reboot directly, it stays down for
    // ten minutes.
    void Silence(int index, int row) {
        CLabPeer peer;
        ASSERT_TRUE(peer.Send(RebootRequestFor(Probe().m_byReply[row], List().GetItemText(row, 2)),
                              List().GetItemText(row, 5)));
        std::vector<SimDevice> fleet;
        ASSERT_TRUE(WaitForDevsim(
            [=](const std::vector<SimDevice>& devices) {
                return devices[size_t(index)].runState == QLatin1String("rebooting");
            },
            5000, fleet));
    }

    bool AnsweredBy(const std::vector<QString>& cells, const SimSettings& s, int row) {
        return cells == ExpectedCells(s, row);
    }
};

TEST_F(LabOperationTest, RestoreReturnsCheckedDevicesToFactorySettings) {
    ASSERT_TRUE(Search(false));
    ASSERT_EQ(List().GetItemCount(), FLEET) << Boxes();

    // Give three devices settings of their own: a new name and data port.
    CLabPeer peer;
    ASSERT_TRUE(peer.IsOpen());
    for (int index : RESTORED) {
        const int row = RowOf(index);
        ASSERT_GE(row, 0);
        const std::vector<uint8_t> request =
            SetupRequestFrom(Probe().m_byReply[row], Probe().m_nReplyLen[row],
                             QStringLiteral("CHANGED-%1").arg(index), uint16_t(7000 + index));
        ASSERT_TRUE(peer.Exchange(request, List().GetItemText(row, 5), MSG_SETUP_ACK, 1000, 3))
            << "device " << index << " did not acknowledge its setup";
    }
    std::vector<SimDevice> fleet;
    ASSERT_TRUE(WaitForDevsim(
        [](const std::vector<SimDevice>& devices) {
            for (int index : RESTORED)
                if (devices[size_t(index)].runState != QLatin1String("running") ||
                    devices[size_t(index)].current.name != QStringLiteral("CHANGED-%1").arg(index))
                    return false;
            return true;
        },
        10000, fleet));

    ASSERT_TRUE(Search(false));
    ASSERT_EQ(List().GetItemCount(), FLEET) << Boxes();
    for (int index : RESTORED) {
        const int row = RowOf(index);
        ASSERT_GE(row, 0);
        EXPECT_EQ(List().GetItemText(row, 2), QStringLiteral("CHANGED-%1").arg(index));
        EXPECT_EQ(List().GetItemText(row, 6), QString::number(7000 + index));
        ClickRow(row);
    }

    m_boxes.Clear();
    Dlg().OnRestore();
    ASSERT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
    EXPECT_EQ(m_boxes.Calls()[0].text, RESET_QUESTION);
    EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Reset"));
    ASSERT_TRUE(Dlg().IsTimerRunning(TIMER_RESET_SEQUENCE));

    // Every device acknowledged: the acknowledgements, which carry the factory settings,
    // refreshed their rows. The wait before the new search begins once the last reset is
    // sent, with its acknowledgement still to come.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Dlg().IsTimerRunning(TIMER_RESEARCH_WAIT) &&
                   !Dlg().IsTimerRunning(TIMER_RESET_ACK);
        },
        OPERATION_MS))
        << Boxes();
    ASSERT_TRUE(WaitForDevsim(
        [](const std::vector<SimDevice>& devices) {
            return std::all_of(std::begin(RESTORED), std::end(RESTORED),
                               [&](int index) { return devices[size_t(index)].resets == 1; });
        },
        5000, fleet));
    for (int index : RESTORED) {
        const int row = RowOf(index);
        ASSERT_GE(row, 0);
        const SimDevice& d = fleet[size_t(index)];
        EXPECT_TRUE(AnsweredBy(Cells(row), d.factory, row)) << "device " << index;
        EXPECT_EQ(List().GetCellTextColor(row, 4), CLR_TEXT_RESET);
        EXPECT_EQ(List().GetCellBkColor(row, 4), CLR_ROW_REPLY);
        EXPECT_EQ(List().GetCheck(row), 0);
    }
    EXPECT_TRUE(Dlg().IsTimerRunning(TIMER_RESEARCH_WAIT));
    EXPECT_EQ(Probe().m_nCheckedCount, 3);

    ASSERT_TRUE(WaitForResearch(TIMER_RESEARCH_WAIT)) << Boxes();
    ASSERT_EQ(List().GetItemCount(), FLEET) << Boxes();
    fleet = Devsim();
    for (const SimDevice& d : fleet) {
        const int row = RowOfMac(d.current.mac);
        ASSERT_GE(row, 0) << "device " << d.index;
        EXPECT_TRUE(AnsweredBy(Cells(row), d.current, row)) << "device " << d.index;
        const bool restored =
            std::find(std::begin(RESTORED), std::end(RESTORED), d.index) != std::end(RESTORED);
        EXPECT_EQ(d.resets, restored ? 1 : 0) << "device " << d.index;
        if (restored) {
            EXPECT_EQ(d.current.name, d.factory.name);
            EXPECT_EQ(d.current.port, d.factory.port);
        }
    }
    EXPECT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
    EXPECT_EQ(EnabledButtons(), AllButtons());
}

TEST_F(LabOperationTest, RebootGreysTheConnectedDeviceAtItsPollAndSearchesAgain) {
    ASSERT_TRUE(Search(false));
    ASSERT_EQ(List().GetItemCount(), FLEET) << Boxes();
    const int idleRow = RowOf(REBOOTED_IDLE);
    const int connectedRow = RowOf(REBOOTED_CONNECTED);
    ASSERT_GE(idleRow, 0);
    ASSERT_GE(connectedRow, 0);
    EXPECT_EQ(List().GetItemText(connectedRow, 8), QStringLiteral("Connected"));
    EXPECT_EQ(List().GetCellBkColor(connectedRow, 2), CLR_ROW_CONNECTED);
    // devsim's client never comes or goes, so the search has greyed the row already; paint
    // it as a row of an idle device so that what the poll sets shows.
    List().SetCellBkColor(connectedRow, -1, CLR_ROW_REPLY, true);
    List().SetCellTextColor(connectedRow, -1, CLR_TEXT_RESET, true);
    List().SetItemText(connectedRow, 8, QStringLiteral("Idle"));
    ClickRow(idleRow);
    ClickRow(connectedRow);
    const std::vector<SimDevice> before = Devsim();
    ASSERT_EQ(int(before.size()), FLEET);

    m_boxes.Clear();
    Dlg().OnReboot();
    ASSERT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
    EXPECT_EQ(m_boxes.Calls()[0].text, REBOOT_QUESTION);
    EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Reboot"));
    ASSERT_TRUE(Dlg().IsTimerRunning(TIMER_REBOOT_SEQUENCE));
    EXPECT_EQ(Status(), QStringLiteral(" Rebooting ..."));

    // Both polled and sent their reboot request, one per second.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return List().GetCheck(idleRow) == 0 && List().GetCheck(connectedRow) == 0 &&
                   !Dlg().IsTimerRunning(TIMER_STATUS_POLL);
        },
        10000))
        << Boxes();
    ASSERT_EQ(List().GetItemCount(), FLEET);
    for (int column = 0; column <= 8; ++column) {
        EXPECT_EQ(List().GetCellBkColor(connectedRow, column), CLR_ROW_CONNECTED) << column;
        EXPECT_EQ(List().GetCellTextColor(connectedRow, column), 0x000000u) << column;
    }
    EXPECT_EQ(List().GetItemText(connectedRow, 8), QStringLiteral("Connected"));
    EXPECT_EQ(List().GetCheck(connectedRow), 0);
    EXPECT_EQ(List().GetCheck(idleRow), 0);
    EXPECT_EQ(List().GetCellBkColor(idleRow, 2), CLR_ROW_REPLY);
    EXPECT_TRUE(Dlg().IsTimerRunning(TIMER_REBOOT_WAIT));

    // The operation went on for the connected device: it was asked to reboot as well.
    std::vector<SimDevice> fleet;
    EXPECT_TRUE(WaitForDevsim(
        [&](const std::vector<SimDevice>& devices) {
            return devices[REBOOTED_IDLE].reboots == before[REBOOTED_IDLE].reboots + 1 &&
                   devices[REBOOTED_CONNECTED].reboots == before[REBOOTED_CONNECTED].reboots + 1;
        },
        5000, fleet));

    ASSERT_TRUE(WaitForResearch(TIMER_REBOOT_WAIT)) << Boxes();
    ASSERT_EQ(List().GetItemCount(), FLEET) << Boxes();
    fleet = Devsim();
    for (const SimDevice& d : fleet) {
        const int row = RowOfMac(d.current.mac);
        ASSERT_GE(row, 0) << "device " << d.index;
        EXPECT_TRUE(AnsweredBy(Cells(row), d.current, row)) << "device " << d.index;
        const bool rebooted = d.index == REBOOTED_IDLE || d.index == REBOOTED_CONNECTED;
        EXPECT_EQ(d.reboots - before[size_t(d.index)].reboots, rebooted ? 1 : 0)
            << "device " << d.index;
    }
    EXPECT_EQ(List().GetCellBkColor(RowOf(REBOOTED_CONNECTED), 2), CLR_ROW_CONNECTED);
    EXPECT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
    EXPECT_EQ(EnabledButtons(), AllButtons());
    EXPECT_EQ(Status(), QStringLiteral(" Idle"));
}

TEST_F(LabOperationTest, SilentDeviceIsReportedDisconnected) {
    ASSERT_TRUE(Search(false));
    ASSERT_EQ(List().GetItemCount(), FLEET) << Boxes();
    const int silentRow = RowOf(SILENT);
    ASSERT_GE(silentRow, 0);
    ASSERT_NO_FATAL_FAILURE(Silence(SILENT, silentRow));
    const QString disconnected = QStringLiteral("Device NO.%1 is disconnected.").arg(silentRow + 1);
    const QString warning = QStringLiteral("Warning !!");

    // Reboot of that device alone: its poll is given up, no request goes out, nothing waits.
    ClickRow(silentRow);
    m_boxes.Clear();
    Dlg().OnReboot();
    ASSERT_TRUE(WaitUntil([&] { return CountBoxes(disconnected, warning) == 1; }, 10000))
        << Boxes();
    EXPECT_EQ(m_boxes.Calls().back().type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(EnabledButtons(), AllButtons());
    EXPECT_EQ(Status(), QStringLiteral(" Idle"));
    EXPECT_FALSE(Dlg().IsTimerRunning(TIMER_REBOOT_WAIT));
    EXPECT_TRUE(WaitUntil([&] { return !Dlg().IsTimerRunning(TIMER_REBOOT_SEQUENCE); }, 3000));
    EXPECT_EQ(List().GetItemCount(), FLEET);
    EXPECT_EQ(List().GetCheck(silentRow), 0);
    EXPECT_EQ(m_boxes.Calls().size(), 2u) << Boxes();

    // Restore of an answering device and, last, the silent one: the silent one is reported,
    // and since the first acknowledged, the list is searched again anyway.
    int answeringRow = -1;
    for (int index = 0; index < FLEET && answeringRow < 0; ++index) {
        const int row = RowOf(index);
        if (index != SILENT && row >= 0 && row < silentRow)
            answeringRow = row;
    }
    // Replies come in device order (devsim spreads them), so devices 0..4 come before it.
    ASSERT_GE(answeringRow, 0) << "no row comes before the silent device";
    const QString answeringMac = List().GetItemText(answeringRow, 3);
    const QString silentMac = List().GetItemText(silentRow, 3);
    const long long resetsBefore = ByMac(Devsim(), answeringMac)->resets;
    ClickRow(answeringRow);
    ClickRow(silentRow);
    m_boxes.Clear();
    Dlg().OnRestore();
    ASSERT_TRUE(WaitUntil([&] { return CountBoxes(disconnected, warning) == 1; }, 15000))
        << Boxes();
    EXPECT_EQ(EnabledButtons(), AllButtons());
    ASSERT_TRUE(WaitForResearch(TIMER_RESEARCH_WAIT)) << Boxes();
    EXPECT_EQ(List().GetItemCount(), FLEET - 1);
    EXPECT_GE(RowOfMac(answeringMac), 0);
    EXPECT_LT(RowOfMac(silentMac), 0);
    EXPECT_EQ(ByMac(Devsim(), answeringMac)->resets, resetsBefore + 1);
    EXPECT_EQ(m_boxes.Calls().size(), 2u) << Boxes(); // the question and the one report
}

TEST_F(LabOperationTest, SilentDeviceBeforeAnAnsweringOneInARestore) {
    ASSERT_TRUE(Search(false));
    const int silentRow = RowOf(SILENT_FIRST);
    ASSERT_GE(silentRow, 0);
    int answeringRow = -1;
    for (int index = 0; index < FLEET; ++index) {
        const int row = RowOf(index);
        if (index != SILENT && row > silentRow && (answeringRow < 0 || row < answeringRow))
            answeringRow = row;
    }
    ASSERT_GE(answeringRow, 0) << "no row comes after the silent device";
    ASSERT_NO_FATAL_FAILURE(Silence(SILENT_FIRST, silentRow));
    const QString answeringMac = List().GetItemText(answeringRow, 3);
    const long long resetsBefore = ByMac(Devsim(), answeringMac)->resets;
    ClickRow(silentRow);
    ClickRow(answeringRow);
    m_boxes.Clear();
    Dlg().OnRestore();
    ASSERT_TRUE(WaitForResearch(TIMER_RESEARCH_WAIT)) << Boxes();
    EXPECT_EQ(ByMac(Devsim(), answeringMac)->resets, resetsBefore + 1);
    // The answering device was reset and acknowledged: nothing is reported about it.
    EXPECT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
    EXPECT_GE(RowOfMac(answeringMac), 0);
}

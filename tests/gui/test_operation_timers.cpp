// OnTimer, tick by tick: searches, status polls, the setup, reset and reboot sequences,
// the waits before a new search, and the clock.
#include "main_dlg_fixture.h"

#include <algorithm>

using namespace qvltest;

namespace {

const QString NO_DEVICE = QStringLiteral("No device has found.");
// The buttons usable without a listed device, the same four as after start-up. A search that finds
// a device enables all of them, so comparing with this list tells the two endings apart.
const std::vector<int> SEARCH_BUTTONS = {IDC_BUTTON_SETTING, IDC_BUTTON_SEARCH,
                                         IDC_BUTTON_IP_SEARCH, IDC_BUTTON_UPGRADE};

} // namespace

class SearchTimerTest : public MainDlgTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void StartSearch() {
        const unsigned id = GetParam();
        if (id == TIMER_IP_SEARCH) {
            Probe().m_dlgIPSearch.m_strIP = QStringLiteral("192.168.0.50");
            Dlg().DeviceIPSearchReq();
        } else {
            Probe().m_dlgSearch.m_nSearchMethod = id == TIMER_MULTICAST_SEARCH ? 0 : 1;
            Dlg().DeviceSearchReq();
        }
        ASSERT_TRUE(Running(id));
        EXPECT_EQ(Dlg().GetTimerPeriod(id), 10u);
        ASSERT_EQ(EnabledButtons(), std::vector<int>());
    }
    void Feed(const std::vector<uint8_t>& bytes) {
        switch (GetParam()) {
        case TIMER_MULTICAST_SEARCH:
            FeedRing(*Probe().m_pMulticastSocket, bytes);
            break;
        case TIMER_BROADCAST_SEARCH:
            FeedRing(*Probe().m_pBroadcastSocket, bytes);
            break;
        default:
            FeedUnicast(bytes);
            break;
        }
    }
};

TEST_P(SearchTimerTest, NoReplyEndsAtTick101WithTheNotice) {
    StartSearch();
    Tick(GetParam(), 100);
    EXPECT_TRUE(Running(GetParam()));
    EXPECT_EQ(Progress(), 850);
    EXPECT_TRUE(m_boxes.Calls().empty());

    Tick(GetParam());
    EXPECT_FALSE(Running(GetParam()));
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text, NO_DEVICE);
    EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Searching Result"));
    EXPECT_EQ(m_boxes.Calls()[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(EnabledButtons(), SEARCH_BUTTONS);
    EXPECT_EQ(Progress(), 1000);
    EXPECT_EQ(Status(), QStringLiteral(" Idle"));
    EXPECT_EQ(Probe().s_nTick, 0);
}

TEST_P(SearchTimerTest, AReplyEndsTheWaitAsTheSearchKindDoes) {
    StartSearch();
    Tick(GetParam(), 39);
    Feed(ReplyAt(50).Bytes());
    Tick(GetParam()); // tick 40 takes it
    ASSERT_EQ(List().GetItemCount(), 1);
    EXPECT_EQ(List().GetItemText(0, 5), QStringLiteral("192.168.0.50"));

    if (GetParam() == TIMER_IP_SEARCH) {
        // An IP search ends with its one reply.
        EXPECT_FALSE(Running(TIMER_IP_SEARCH));
        EXPECT_EQ(Probe().m_pUnicastSocket->Length(), -1);
        EXPECT_EQ(Probe().m_pUnicastSocket->Received(), 0);
        EXPECT_EQ(Progress(), 1000);
    } else {
        // A group search waits a full search period after every reply: it ends at tick 141.
        EXPECT_EQ(Progress(), 850);
        Tick(GetParam(), 100);
        EXPECT_TRUE(Running(GetParam()));
        Tick(GetParam());
        EXPECT_FALSE(Running(GetParam()));
    }
    EXPECT_EQ(EnabledButtons(), AllButtons());
    EXPECT_EQ(Status(), QStringLiteral(" Idle"));
    EXPECT_TRUE(m_boxes.Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchTimerTest,
                         ::testing::Values(TIMER_MULTICAST_SEARCH, TIMER_BROADCAST_SEARCH,
                                           TIMER_IP_SEARCH));

TEST_F(MainDlgTest, SearchesRestartFromAnEmptyTable) {
    for (bool bIPSearch : {false, true}) {
        SCOPED_TRACE(bIPSearch ? "IP search" : "broadcast search");
        List().DeleteRows(rowstate::Any);
        ListDevicesAt({50, 51});
        FeedRing(*Probe().m_pBroadcastSocket, ReplyAt(52).Bytes());
        FeedUnicast(ReplyAt(53).Bytes());
        if (bIPSearch)
            Dlg().DeviceIPSearchReq();
        else
            Dlg().DeviceSearchReq();
        EXPECT_EQ(Probe().m_nRowCount, 0);
        EXPECT_EQ(std::count(std::begin(Probe().m_nReplyLen), std::end(Probe().m_nReplyLen), -1),
                  DEVICE_SLOTS);
        EXPECT_EQ(Probe().m_byReply[1][10], 0xCC);
        EXPECT_EQ(Probe().m_byReply[0][0], 0xCC);
        if (bIPSearch) {
            EXPECT_EQ(Probe().m_pUnicastSocket->Length(), -1);
            EXPECT_EQ(Probe().m_pUnicastSocket->Buffer()[8], 0xCC);
        } else {
            EXPECT_EQ(Probe().m_pBroadcastSocket->WriteIndex(), 0);
            EXPECT_EQ(Probe().m_pBroadcastSocket->Length(0), -1);
        }
        Dlg().KillTimer(TIMER_BROADCAST_SEARCH);
        Dlg().KillTimer(TIMER_IP_SEARCH);
    }
}

TEST_F(MainDlgTest, UnicastSocketIsTriedOnceWhateverItsCreationGave) {
    // 192.0.2.1 is on no interface here, so the socket cannot be bound to it.
    Probe().m_bUnicastCreated = 0;
    Probe().m_strHostIP = QStringLiteral("192.0.2.1");
    Probe().m_dlgIPSearch.m_strIP = QStringLiteral("127.0.0.1");
    Dlg().DeviceIPSearchReq();
    EXPECT_EQ(Probe().m_bUnicastCreated, 1);
    EXPECT_FALSE(Probe().m_pUnicastSocket->IsOpen());
    EXPECT_TRUE(Running(TIMER_IP_SEARCH)); // the wait still runs and ends as a timeout

    Probe().m_strHostIP = QStringLiteral("127.0.0.1");
    Dlg().DeviceStatusReq(0);
    EXPECT_FALSE(Probe().m_pUnicastSocket->IsOpen());
}

TEST_F(MainDlgTest, RebootOfOneDeviceWaitsThenPausesThenSearchesAgain) {
    ListDevicesAt({50});
    List().SetCheck(0, true);
    Dlg().OnReboot();
    ASSERT_TRUE(Running(TIMER_REBOOT_SEQUENCE));
    EXPECT_EQ(Dlg().GetTimerPeriod(TIMER_REBOOT_SEQUENCE), 1000u);

    Tick(TIMER_REBOOT_SEQUENCE); // polls row 0
    EXPECT_TRUE(Running(TIMER_STATUS_POLL));
    EXPECT_EQ(Probe().m_nSelectedRow, 0);
    FeedUnicast(ReplyAt(50).Bytes());
    Tick(TIMER_STATUS_POLL); // idle: the reboot request goes out and timer 8 starts
    EXPECT_FALSE(Running(TIMER_STATUS_POLL));
    ASSERT_TRUE(Running(TIMER_REBOOT_WAIT));
    EXPECT_EQ(Dlg().GetTimerPeriod(TIMER_REBOOT_WAIT), 1000u);
    EXPECT_NE(Probe().m_nTimerHandle[TIMER_REBOOT_WAIT], 0u);
    EXPECT_EQ(List().GetCheck(0), 0);
    Tick(TIMER_REBOOT_SEQUENCE);
    EXPECT_FALSE(Running(TIMER_REBOOT_SEQUENCE));

    Tick(TIMER_REBOOT_WAIT, 15); // no device left at its first tick: 15 ticks of waiting
    EXPECT_EQ(Progress(), 14 * (850 / 15));
    EXPECT_EQ(List().GetItemCount(), 1);

    Tick(TIMER_REBOOT_WAIT); // 16th: the list is cleared and the pause begins
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_FALSE(Running(TIMER_REBOOT_WAIT));
    EXPECT_EQ(Probe().m_nTimerHandle[TIMER_REBOOT_WAIT], 0u);
    EXPECT_EQ(Probe().s_nTick, 0);
    ASSERT_TRUE(Running(TIMER_REBOOT_PAUSE));
    EXPECT_EQ(Dlg().GetTimerPeriod(TIMER_REBOOT_PAUSE), 1200u);
    EXPECT_FALSE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_EQ(EnabledButtons(), std::vector<int>());

    Tick(TIMER_REBOOT_PAUSE);
    EXPECT_FALSE(Running(TIMER_REBOOT_PAUSE));
    EXPECT_TRUE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_TRUE(m_boxes.Calls().size() == 1u && m_boxes.Calls()[0].caption == "Reboot");
}

TEST_F(MainDlgTest, RebootPauseLastsOnePointTwoSecondsPerDevice) {
    ListDevicesAt({50, 51, 52});
    for (int row = 0; row < 3; ++row)
        List().SetCheck(row, true);
    Dlg().OnReboot();
    // All three devices are sent their reboot before the wait gets its first tick. It then finds
    // none remaining and lasts 15 ticks, so the 16th below ends it. The pause is 3 * 1200 = 3600
    // ms.
    for (int row = 0; row < 3; ++row) {
        Tick(TIMER_REBOOT_SEQUENCE);
        FeedUnicast(ReplyAt(uint8_t(50 + row)).Bytes());
        Tick(TIMER_STATUS_POLL);
    }
    Tick(TIMER_REBOOT_WAIT, 16);
    EXPECT_TRUE(Running(TIMER_REBOOT_PAUSE));
    EXPECT_EQ(Dlg().GetTimerPeriod(TIMER_REBOOT_PAUSE), 3600u);
}

TEST_F(MainDlgTest, RebootWaitCountsTheDevicesLeftAtItsFirstTick) {
    ListDevicesAt({50, 51});
    List().SetCheck(0, true);
    List().SetCheck(1, true);
    Dlg().OnReboot();
    m_boxes.Clear();
    Tick(TIMER_REBOOT_SEQUENCE);
    FeedUnicast(ReplyAt(50).Bytes());
    Tick(TIMER_STATUS_POLL); // row 0 is sent its reboot; timer 8 starts
    Tick(TIMER_REBOOT_WAIT); // its first tick: one device still to go

    // Row 1 never answers. A reboot request went out, so nothing is reported.
    Tick(TIMER_REBOOT_SEQUENCE);
    EXPECT_EQ(Probe().m_nSelectedRow, 1);
    Tick(TIMER_STATUS_POLL, 11);
    EXPECT_FALSE(Running(TIMER_STATUS_POLL));
    EXPECT_EQ(List().GetCheck(1), 0);
    Tick(TIMER_REBOOT_SEQUENCE);
    EXPECT_FALSE(Running(TIMER_REBOOT_SEQUENCE));

    // P_b + 1 = 16 ticks of waiting in all, whatever remains later; the 17th ends it.
    Tick(TIMER_REBOOT_WAIT, 15);
    EXPECT_EQ(Progress(), 15 * (850 / 16));
    EXPECT_TRUE(Running(TIMER_REBOOT_WAIT));
    EXPECT_EQ(List().GetItemCount(), 2);
    Tick(TIMER_REBOOT_WAIT);
    EXPECT_FALSE(Running(TIMER_REBOOT_WAIT));
    EXPECT_EQ(List().GetItemCount(), 0);
    ASSERT_TRUE(Running(TIMER_REBOOT_PAUSE));
    EXPECT_EQ(Dlg().GetTimerPeriod(TIMER_REBOOT_PAUSE), 2400u);
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(MainDlgTest, RebootWithNoAnswerReportsTheLastDevice) {
    ListDevicesAt({50});
    List().SetCheck(0, true);
    Dlg().OnReboot();
    m_boxes.Clear();
    Tick(TIMER_REBOOT_SEQUENCE);
    Tick(TIMER_STATUS_POLL, 11); // P_s = 10 ticks of waiting, then the 11th gives up
    // No request went out, so there is nothing to wait for and no new search. The operation ends
    // with the warning and gives the buttons back.
    EXPECT_FALSE(Running(TIMER_REBOOT_WAIT));
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    // Messages number the devices from 1, so row 0 is reported as NO.1.
    EXPECT_EQ(m_boxes.Calls()[0].text, QStringLiteral("Device NO.1 is disconnected."));
    EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Warning !!"));
    EXPECT_EQ(m_boxes.Calls()[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(EnabledButtons(), AllButtons());
    EXPECT_EQ(List().GetCheck(0), 0);
}

TEST_F(MainDlgTest, RestoreWhereTheSecondDeviceNeverAnswersStillSearchesAgain) {
    ListDevicesAt({50, 51});
    List().SetCheck(0, true);
    List().SetCheck(1, true);
    Dlg().OnRestore();
    m_boxes.Clear();
    ASSERT_TRUE(Running(TIMER_RESET_SEQUENCE));

    Tick(TIMER_RESET_SEQUENCE); // poll row 0
    EXPECT_EQ(Probe().m_nSelectedRow, 0);
    FeedUnicast(ReplyAt(50).Bytes());
    Tick(TIMER_STATUS_POLL); // idle: reset request, timer 6
    EXPECT_TRUE(Running(TIMER_RESET_ACK));
    EXPECT_EQ(Dlg().GetTimerPeriod(TIMER_RESET_ACK), 100u);
    Tick(TIMER_RESET_SEQUENCE); // waits for the acknowledgement
    EXPECT_FALSE(Running(TIMER_STATUS_POLL));

    FeedUnicast(ReplyAt(50, 9).Bytes());
    Tick(TIMER_RESET_ACK);
    EXPECT_FALSE(Running(TIMER_RESET_ACK));
    EXPECT_EQ(Progress(), 200);
    EXPECT_EQ(List().GetCellTextColor(0, 1), COLORREF(0x0000B0));

    Tick(TIMER_RESET_SEQUENCE); // poll row 1, which never answers
    EXPECT_EQ(Probe().m_nSelectedRow, 1);
    Tick(TIMER_STATUS_POLL, 10);
    EXPECT_TRUE(m_boxes.Calls().empty());
    Tick(TIMER_STATUS_POLL);
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text, QStringLiteral("Device NO.2 is disconnected."));
    EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Warning !!"));
    EXPECT_EQ(EnabledButtons(), AllButtons());

    // An acknowledgement came, so the list is searched again P_b + 2 seconds later.
    Tick(TIMER_RESET_SEQUENCE);
    EXPECT_FALSE(Running(TIMER_RESET_SEQUENCE));
    ASSERT_TRUE(Running(TIMER_RESEARCH_WAIT));
    EXPECT_EQ(Dlg().GetTimerPeriod(TIMER_RESEARCH_WAIT), 1000u);
    Tick(TIMER_RESEARCH_WAIT, 17);
    EXPECT_FALSE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_EQ(List().GetItemCount(), 2);
    Tick(TIMER_RESEARCH_WAIT);
    EXPECT_FALSE(Running(TIMER_RESEARCH_WAIT));
    EXPECT_TRUE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_EQ(List().GetItemCount(), 0);
}

TEST_F(MainDlgTest, RestoreOfThreeDevicesTakesThemInTurnThenSearchesAgain) {
    ListDevicesAt({50, 51, 52});
    for (int row = 0; row < 3; ++row)
        List().SetCheck(row, true);
    Dlg().OnRestore();
    m_boxes.Clear();
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        Tick(TIMER_RESET_SEQUENCE); // polls this device
        EXPECT_EQ(Probe().m_nSelectedRow, row);
        ASSERT_TRUE(Running(TIMER_STATUS_POLL));
        EXPECT_FALSE(Running(TIMER_RESET_ACK));
        FeedUnicast(ReplyAt(uint8_t(50 + row)).Bytes());
        Tick(TIMER_STATUS_POLL); // idle: its reset goes out
        EXPECT_FALSE(Running(TIMER_STATUS_POLL));
        ASSERT_TRUE(Running(TIMER_RESET_ACK));
        Tick(TIMER_RESET_SEQUENCE, 3); // no next poll while the acknowledgement is awaited
        EXPECT_FALSE(Running(TIMER_STATUS_POLL));
        EXPECT_EQ(Probe().m_nSelectedRow, row);
        // The wait moves the bar only for the last device and only before any
        // acknowledgement: here devices remain, or an earlier one has acknowledged.
        Tick(TIMER_RESET_ACK, 5);
        EXPECT_EQ(Progress(), row == 0 ? 0 : 200);
        FeedUnicast(ReplyAt(uint8_t(50 + row), 9).Bytes());
        Tick(TIMER_RESET_ACK);
        EXPECT_FALSE(Running(TIMER_RESET_ACK));
        EXPECT_EQ(List().GetCellTextColor(row, 1), COLORREF(0x0000B0));
        EXPECT_EQ(List().GetCheck(row), 0);
    }
    Tick(TIMER_RESET_SEQUENCE);
    EXPECT_FALSE(Running(TIMER_RESET_SEQUENCE));
    ASSERT_TRUE(Running(TIMER_RESEARCH_WAIT));

    // P_b + 3 devices = 18 ticks of waiting; the list goes and the search starts at the 19th.
    Tick(TIMER_RESEARCH_WAIT, 18);
    EXPECT_EQ(List().GetItemCount(), 3);
    EXPECT_FALSE(Running(TIMER_BROADCAST_SEARCH));
    Tick(TIMER_RESEARCH_WAIT);
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_TRUE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_FALSE(Running(TIMER_RESEARCH_WAIT));
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(MainDlgTest, AClickWhileAReplyIsAwaitedLeavesTheReplyInItsRow) {
    ListDevicesAt({50, 51});
    List().SetCheck(0, true);
    Dlg().OnRestore();
    Tick(TIMER_RESET_SEQUENCE);
    FeedUnicast(ReplyAt(50).Bytes());
    Tick(TIMER_STATUS_POLL);
    ASSERT_TRUE(Running(TIMER_RESET_ACK));

    // Meanwhile the user checks the other row and clicks below the last one.
    Dlg().OnClickDeviceList(1, 2);
    Dlg().OnClickDeviceList(-1, 3);
    EXPECT_EQ(List().GetCheck(1), 1);
    EXPECT_EQ(Probe().m_nSelectedRow, 0);

    Reply ack = ReplyAt(60, 9);
    FeedUnicast(ack.Bytes());
    Tick(TIMER_RESET_ACK);
    EXPECT_FALSE(Running(TIMER_RESET_ACK));
    EXPECT_EQ(List().GetItemText(0, 5), QStringLiteral("192.168.0.60"));
    EXPECT_EQ(List().GetCellTextColor(0, 1), COLORREF(0x0000B0));
    EXPECT_EQ(List().GetItemText(1, 5), QStringLiteral("192.168.0.51"));
    EXPECT_NE(List().GetCellTextColor(1, 1), COLORREF(0x0000B0));
    EXPECT_EQ(Probe().m_byReply[1][37], 51);

    // Once nothing is awaited, a click selects again.
    Dlg().OnClickDeviceList(1, 2);
    EXPECT_EQ(Probe().m_nSelectedRow, 1);
}

TEST_F(MainDlgTest, RestoreWithoutAnyAckReportsResetsFailed) {
    ListDevicesAt({50});
    List().SetCheck(0, true);
    Dlg().OnRestore();
    m_boxes.Clear();
    Tick(TIMER_RESET_SEQUENCE);
    FeedUnicast(ReplyAt(50).Bytes());
    Tick(TIMER_STATUS_POLL);
    // P_r * 10 + 1 device = 101 ticks of waiting; the progress climbs meanwhile.
    Tick(TIMER_RESET_ACK, 51);
    EXPECT_EQ(Progress(), 50 * (900 / 100 + 1));
    // These bring the wait to 101 ticks, the last one without a message. The next tick reports the
    // failure.
    Tick(TIMER_RESET_ACK, 50);
    EXPECT_TRUE(m_boxes.Calls().empty());
    Tick(TIMER_RESET_ACK);
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text, QStringLiteral("Device NO.1 resets failed."));
    EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Setting Result"));
    EXPECT_EQ(EnabledButtons(), AllButtons());
    Tick(TIMER_RESET_SEQUENCE);
    // Without any acknowledgement no device has changed, so the list is kept and no new search is
    // prepared.
    EXPECT_FALSE(Running(TIMER_RESEARCH_WAIT));
}

TEST_F(MainDlgTest, AfterASilentDeviceTheNextIsResetAtOnceAndOnlyOnce) {
    ListDevicesAt({50, 51, 52});
    for (int row = 0; row < 3; ++row)
        List().SetCheck(row, true);
    Dlg().OnRestore();
    m_boxes.Clear();
    Tick(TIMER_RESET_SEQUENCE);  // polls row 0, which never answers
    Tick(TIMER_STATUS_POLL, 11); // row 1 is sent its reset at once
    ASSERT_TRUE(Running(TIMER_RESET_ACK));
    EXPECT_EQ(Probe().m_nSelectedRow, 1);

    // Row 1 is not polled again while its acknowledgement is awaited.
    Tick(TIMER_RESET_SEQUENCE, 3);
    EXPECT_FALSE(Running(TIMER_STATUS_POLL));
    FeedUnicast(ReplyAt(51, 9).Bytes());
    Tick(TIMER_RESET_ACK);
    EXPECT_EQ(List().GetCellTextColor(1, 1), COLORREF(0x0000B0));
    EXPECT_NE(List().GetCellTextColor(0, 1), COLORREF(0x0000B0));
    EXPECT_EQ(List().GetItemText(0, 5), QStringLiteral("192.168.0.50"));

    // Then row 2 as usual, and the search after it; the silent row 0, not the last, is not
    // reported.
    Tick(TIMER_RESET_SEQUENCE);
    EXPECT_EQ(Probe().m_nSelectedRow, 2);
    FeedUnicast(ReplyAt(52).Bytes());
    Tick(TIMER_STATUS_POLL);
    FeedUnicast(ReplyAt(52, 9).Bytes());
    Tick(TIMER_RESET_ACK);
    EXPECT_EQ(List().GetCellTextColor(2, 1), COLORREF(0x0000B0));
    Tick(TIMER_RESET_SEQUENCE);
    EXPECT_TRUE(Running(TIMER_RESEARCH_WAIT));
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(MainDlgTest, ASilentDeviceThenOneThatNeverAcknowledgesReportsTheResetFailure) {
    ListDevicesAt({50, 51});
    List().SetCheck(0, true);
    List().SetCheck(1, true);
    Dlg().OnRestore();
    m_boxes.Clear();
    Tick(TIMER_RESET_SEQUENCE);
    // Row 1 gets its reset without a poll of its own, and the sequence tick that follows must not
    // start one.
    Tick(TIMER_STATUS_POLL, 11); // row 1, the last, is sent its reset at once
    Tick(TIMER_RESET_SEQUENCE);
    EXPECT_FALSE(Running(TIMER_STATUS_POLL));
    // Each device lengthens the wait by one tick: 10 * 10 + 2 = 102 here against 101 for a single
    // device. The 103rd tick reports the failure, and only for the last device.
    Tick(TIMER_RESET_ACK, 103); // P_r * 10 + 2 devices = 102 ticks of waiting, then the end
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text, QStringLiteral("Device NO.2 resets failed."));
    EXPECT_EQ(EnabledButtons(), AllButtons());
    Tick(TIMER_RESET_SEQUENCE);
    EXPECT_FALSE(Running(TIMER_RESEARCH_WAIT));
    EXPECT_TRUE(
        Running(TIMER_RESET_SEQUENCE)); // as after any restore in which nothing acknowledged
}

TEST_F(MainDlgTest, SetupFlowPollsSendsAwaitsTheAckAndSearchesAgain) {
    ListDevicesAt({50});
    List().SetCheck(0, true);
    Probe().m_nSelectedRow = 0;
    Probe().m_nCheckedCount = 1;
    Probe().StartSequence(qvl::ops::EOperation::Setup, {0});
    EXPECT_EQ(Dlg().GetTimerPeriod(TIMER_STATUS_POLL), 100u);
    EXPECT_EQ(EnabledButtons().size(), 4u); // a poll leaves the buttons alone

    FeedUnicast(ReplyAt(50).Bytes());
    Tick(TIMER_STATUS_POLL);
    EXPECT_TRUE(Running(TIMER_SETUP_REPLY));
    EXPECT_EQ(Dlg().GetTimerPeriod(TIMER_SETUP_REPLY), 10u);
    EXPECT_EQ(EnabledButtons(), std::vector<int>());
    EXPECT_EQ(List().GetCheck(0), 0);
    EXPECT_EQ(Probe().m_nRowCount, 0);

    Tick(TIMER_SETUP_REPLY, 3);
    EXPECT_EQ(Progress(), 200);
    FeedUnicast(ReplyAt(50, 3).Bytes());
    Tick(TIMER_SETUP_REPLY);
    EXPECT_FALSE(Running(TIMER_SETUP_REPLY));
    ASSERT_TRUE(Running(TIMER_RESEARCH_WAIT));
    EXPECT_EQ(List().GetCellTextColor(0, 1), COLORREF(0x00B000));

    // P_b 15 + 1 device: 16 ticks of progress 200, 240, ... 800, the search at the 17th.
    for (int k = 0; k < 16; ++k) {
        Tick(TIMER_RESEARCH_WAIT);
        EXPECT_EQ(Progress(), 200 + k * 40) << k;
    }
    EXPECT_FALSE(Running(TIMER_BROADCAST_SEARCH));
    Tick(TIMER_RESEARCH_WAIT);
    EXPECT_TRUE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_FALSE(Running(TIMER_RESEARCH_WAIT));
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(MainDlgTest, SetupWithoutAckFailsAtThe102ndTick) {
    ListDevicesAt({50});
    Probe().m_nSelectedRow = 0;
    Probe().m_nCheckedCount = 1;
    Probe().StartSequence(qvl::ops::EOperation::Setup, {0});
    FeedUnicast(ReplyAt(50).Bytes());
    Tick(TIMER_STATUS_POLL);
    Tick(TIMER_SETUP_REPLY, 101);
    EXPECT_TRUE(m_boxes.Calls().empty());
    Tick(TIMER_SETUP_REPLY);
    EXPECT_FALSE(Running(TIMER_SETUP_REPLY));
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text, QStringLiteral("Device NO.1 sets failed."));
    EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Setting Result"));
    EXPECT_EQ(EnabledButtons(), AllButtons());
    EXPECT_EQ(Progress(), 1000);
    EXPECT_EQ(Status(), QStringLiteral(" Idle"));
}

TEST_F(MainDlgTest, SetupPollWithoutAnswerMarksTheRowDisconnected) {
    ListDevicesAt({50});
    List().SetCheck(0, true);
    Probe().m_nSelectedRow = 0;
    Probe().StartSequence(qvl::ops::EOperation::Setup, {0});
    Tick(TIMER_STATUS_POLL, 11);
    EXPECT_FALSE(Running(TIMER_STATUS_POLL));
    EXPECT_FALSE(Running(TIMER_SETUP_REPLY));
    EXPECT_EQ(List().GetItemText(0, 8), QStringLiteral("Disconnected"));
    EXPECT_EQ(List().GetCellBkColor(0, 2), COLORREF(0x64AFAF));
    EXPECT_EQ(List().GetCellTextColor(0, 2), COLORREF(0));
    EXPECT_EQ(List().GetCheck(0), 0);
    EXPECT_EQ(m_boxes.Count(QStringLiteral("Device NO.1 is disconnected.")), 1);
}

TEST_F(MainDlgTest, UpgradeWaitSearchesAgainOnlyWithAnEmptyList) {
    Probe().m_nUpgradeRemaining = 0;
    ListDevicesAt({50});
    Tick(TIMER_UPGRADE_WAIT, 21);
    EXPECT_FALSE(Running(TIMER_BROADCAST_SEARCH)); // rows are listed: it keeps waiting
    Probe().m_nRowCount = 0;
    Tick(TIMER_UPGRADE_WAIT);
    EXPECT_TRUE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_EQ(Probe().s_nTick, 0);
}

TEST_F(MainDlgTest, ClockTextsAndElapsedTime) {
    const std::vector<std::pair<QTime, QString>> cases = {
        {QTime(0, 5, 7), " AM 00:05:07"},  {QTime(11, 59, 59), " AM 11:59:59"},
        {QTime(12, 5, 7), " PM 12:05:07"}, {QTime(13, 5, 7), " PM 01:05:07"},
        {QTime(23, 0, 0), " PM 11:00:00"},
    };
    for (const auto& [time, expected] : cases) {
        Probe().m_fnNow = [t = time] { return QDateTime(QDate(2024, 3, 1), t); };
        Tick(TIMER_CLOCK);
        EXPECT_EQ(Probe().m_strClock, expected);
        EXPECT_EQ(Dlg().GetDlgItemText(IDC_STATIC_CLOCK), expected);
    }

    Build(HostPicture());
    Tick(TIMER_CLOCK, 3661);
    EXPECT_EQ(Dlg().GetDlgItemText(IDC_STATIC_ELAPSED), QStringLiteral("  01:01:01"));
    Tick(TIMER_CLOCK, 86400 - 3661);
    EXPECT_EQ(Probe().m_strElapsed, QStringLiteral("  00:00:00"));
}

// A restore period longer than the wait before the new search: the last device's
// acknowledgement wait is still running when the search starts. It ends there; the search
// counts its own quiet ticks and a late acknowledgement lands in none of its rows.
TEST_F(MainDlgTest, AnAckStillAwaitedEndsWhenTheListIsSearchedAgain) {
    Probe().m_dlgSetting.m_nRestorePeriod = 30; // 302 ticks of 100 ms
    Probe().m_dlgSetting.m_nRebootPeriod = 10;  // 12 s before the new search
    ListDevicesAt({50, 51});
    List().SetCheck(0, true);
    List().SetCheck(1, true);
    Dlg().OnRestore();
    m_boxes.Clear();
    Tick(TIMER_RESET_SEQUENCE);
    FeedUnicast(ReplyAt(50).Bytes());
    Tick(TIMER_STATUS_POLL);
    FeedUnicast(ReplyAt(50, 9).Bytes());
    Tick(TIMER_RESET_ACK); // row 0 acknowledged
    Tick(TIMER_RESET_SEQUENCE);
    FeedUnicast(ReplyAt(51).Bytes());
    Tick(TIMER_STATUS_POLL); // row 1 is sent its reset, and says nothing
    Tick(TIMER_RESET_SEQUENCE);
    ASSERT_TRUE(Running(TIMER_RESEARCH_WAIT));
    Tick(TIMER_RESET_ACK, 120);
    Tick(TIMER_RESEARCH_WAIT, 13);
    ASSERT_TRUE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_FALSE(Running(TIMER_RESET_ACK));

    Reply fresh = ReplyAt(60);
    fresh.name = {'N', 'E', 'W'};
    FeedRing(*Probe().m_pBroadcastSocket, fresh.Bytes());
    FeedRing(*Probe().m_pBroadcastSocket, ReplyAt(61).Bytes());
    Tick(TIMER_BROADCAST_SEARCH, 2);
    FeedUnicast(ReplyAt(51, 9).Bytes()); // the late acknowledgement
    if (Running(TIMER_RESET_ACK))
        Tick(TIMER_RESET_ACK);
    Tick(TIMER_BROADCAST_SEARCH, 100);
    EXPECT_TRUE(Running(TIMER_BROADCAST_SEARCH)); // a full quiet wait of its own
    Tick(TIMER_BROADCAST_SEARCH);
    EXPECT_FALSE(Running(TIMER_BROADCAST_SEARCH));
    ASSERT_EQ(List().GetItemCount(), 2);
    EXPECT_EQ(List().GetItemText(1, 5), QStringLiteral("192.168.0.61"));
    EXPECT_EQ(Probe().m_byReply[1][37], 61);
    EXPECT_EQ(List().GetItemText(0, 2), QStringLiteral("NEW"));
    EXPECT_TRUE(m_boxes.Calls().empty());
}

// Every wait reads the setting dialog's periods at each tick: a reboot period changed while
// the wait before the new search runs (the Setting dialog opened during the setup's poll)
// counts from then on.
TEST_F(MainDlgTest, TheWaitsReadThePeriodsAtEveryTick) {
    ListDevicesAt({50});
    List().SetCheck(0, true);
    Probe().m_nSelectedRow = 0;
    Probe().m_nCheckedCount = 1;
    Probe().StartSequence(qvl::ops::EOperation::Setup, {0});
    FeedUnicast(ReplyAt(50).Bytes());
    Tick(TIMER_STATUS_POLL);
    FeedUnicast(ReplyAt(50, 3).Bytes());
    Tick(TIMER_SETUP_REPLY);
    Tick(TIMER_RESEARCH_WAIT, 5);
    Probe().m_dlgSetting.m_nRebootPeriod = 10; // 10 + 1 device: the search at the 12th tick
    Tick(TIMER_RESEARCH_WAIT);
    EXPECT_EQ(Progress(), 5 * (650 / 11) + 200);
    Tick(TIMER_RESEARCH_WAIT, 5);
    EXPECT_FALSE(Running(TIMER_BROADCAST_SEARCH));
    Tick(TIMER_RESEARCH_WAIT);
    EXPECT_TRUE(Running(TIMER_BROADCAST_SEARCH));
}

TEST_F(MainDlgTest, AShortStatusReplyDuringRestoreShowsTheSlotsStateNotBytesBeyondIt) {
    ListDevicesAt({50});
    List().SetCheck(0, true);
    Dlg().OnRestore();
    m_boxes.Clear();
    Tick(TIMER_RESET_SEQUENCE); // polls row 0
    // Tagged and typed, ending before the state byte: the slot's 0xCC there reads busy.
    Reply shortReply = ReplyAt(50);
    shortReply.state = 1;
    shortReply.length = 20;
    FeedUnicast(shortReply.Bytes());
    Tick(TIMER_STATUS_POLL);
    EXPECT_EQ(List().GetItemText(0, 8), QStringLiteral("Unknown"));
    EXPECT_TRUE(Running(TIMER_RESET_ACK));
}

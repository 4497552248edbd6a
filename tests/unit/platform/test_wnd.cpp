// Window objects: control handles, timers by id, synchronous messages.
#include "platform/dialog.h"
#include "platform/message_box.h"

#include <QComboBox>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// Counts ticks per timer id and can run a callback on each, which lets a test kill a timer or end
// a dialog from inside the tick.
class CTimerWnd : public CWnd {
public:
    void OnTimer(unsigned id) override {
        // A first tick creates its entry at zero and then counts it. The count goes up before the
        // callback runs, so the callback sees the current tick included.
        ++m_ticks[id];
        if (m_onTick)
            m_onTick(id);
    }
    intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override {
        m_nLastMessage = message;
        // The result depends on both parameters, so a test can tell that each arrived: 40 and 2
        // give 42.
        return static_cast<intptr_t>(wParam) + lParam;
    }
    std::map<unsigned, int> m_ticks;
    std::function<void(unsigned)> m_onTick;
    unsigned m_nLastMessage = 0;
};

// Runs the event loop until done() holds or a few seconds passed; returns done().
bool RunUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    // The loop is the timer's context object, so if the condition holds early, the pending timeout
    // is dropped when the loop is destroyed.
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Asking again tells success from timeout, since both ways out end the loop alike.
    return done();
}

TEST(Timers, StartRestartAndKillById) {
    CTimerWnd wnd;
    EXPECT_EQ(wnd.SetTimer(13, 1000), 13u);
    EXPECT_TRUE(wnd.IsTimerRunning(13));
    EXPECT_EQ(wnd.GetTimerPeriod(13), 1000u);
    // Setting an id that is already running changes its period and does not add a second timer, so
    // the single KillTimer below is enough.
    EXPECT_EQ(wnd.SetTimer(13, 250), 13u);
    EXPECT_EQ(wnd.GetTimerPeriod(13), 250u);
    EXPECT_FALSE(wnd.IsTimerRunning(12));
    EXPECT_EQ(wnd.GetTimerPeriod(12), 0u);
    EXPECT_TRUE(wnd.KillTimer(13));
    EXPECT_FALSE(wnd.KillTimer(13));
    EXPECT_FALSE(wnd.IsTimerRunning(13));
    // 0 is not a usable id, and the same value is returned to report the failure.
    EXPECT_EQ(wnd.SetTimer(0, 10), 0u);
}

TEST(Timers, TicksArriveByIdWithoutAWindow) {
    CTimerWnd wnd;
    ASSERT_FALSE(wnd.HasWindow());
    wnd.SetTimer(1, 3);
    wnd.SetTimer(2, 5);
    ASSERT_TRUE(RunUntil([&] { return wnd.m_ticks[1] >= 2 && wnd.m_ticks[2] >= 2; }));
    // Ticks under any other id would have added a third entry.
    EXPECT_EQ(wnd.m_ticks.size(), 2u);
}

TEST(Timers, RestartTakesTheNewPeriod) {
    CTimerWnd wnd;
    // The first period is an hour, far past the 5 second limit, so a tick can only come from the
    // new 2 ms period.
    wnd.SetTimer(3, 3600 * 1000);
    wnd.SetTimer(3, 2);
    EXPECT_TRUE(RunUntil([&] { return wnd.m_ticks[3] >= 1; }));
}

TEST(Timers, KilledFromItsOwnTickStops) {
    CTimerWnd wnd;
    wnd.m_onTick = [&](unsigned id) { wnd.KillTimer(id); };
    wnd.SetTimer(7, 1);
    ASSERT_TRUE(RunUntil([&] { return wnd.m_ticks[7] >= 1; }));
    // The condition never holds, so this simply runs the loop for 50 ms, long enough for a 1 ms
    // timer that was still alive to tick again.
    RunUntil([] { return false; }, 50);
    EXPECT_EQ(wnd.m_ticks[7], 1);
    EXPECT_FALSE(wnd.IsTimerRunning(7));
}

// A small dialog with one control of each kind the handle test needs. The group flag on the first
// radio button puts it and the next one in the same exclusive group.
const DialogTemplate& SmallTemplate() {
    static const DialogTemplate s_tmpl{
        700,
        "Small",
        "Times New Roman",
        10,
        100,
        60,
        dlgstyle::ModalFrame,
        {
            {IDOK, ControlKind::DefPushButton, "OK", 50, 7, 40, 14},
            {IDCANCEL, ControlKind::PushButton, "Cancel", 50, 24, 40, 14},
            {40, ControlKind::RadioButton, "A", 7, 7, 30, 10, ctlflag::Group},
            {41, ControlKind::RadioButton, "B", 7, 20, 30, 10},
            {50, ControlKind::ComboList, "", 7, 35, 40, 50},
            {51, ControlKind::Progress, "", 7, 50, 40, 8},
            {52, ControlKind::Edit, "", 50, 42, 40, 14, ctlflag::Hidden},
            {53, ControlKind::IpAddress, "", 7, 62, 60, 12},
        },
    };
    return s_tmpl;
}

TEST(Timers, TickInsideModalLoops) {
    CTimerWnd wnd;
    CDialog dlg(SmallTemplate());
    // A responder that waits in a nested loop, as a message box would.
    PushModalResponder([&](CDialog& d) {
        wnd.SetTimer(4, 2);
        RunUntil([&] { return wnd.m_ticks[4] >= 3; });
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_GE(wnd.m_ticks[4], 3);

    // The real modal loop: a tick ends the dialog.
    wnd.m_onTick = [&](unsigned id) {
        // Timer 4 is still running and calls this too, so the id is checked. Comparing with
        // exactly 3 ends the dialog once.
        if (id == 5 && wnd.m_ticks[5] == 3)
            dlg.EndDialog(IDCANCEL);
    };
    wnd.SetTimer(5, 2);
    QTimer guard; // ends a hung loop so the test fails instead of hanging
    guard.setSingleShot(true);
    // The result -2 differs from the expected IDCANCEL, so a loop ended by the guard shows up as a
    // failed comparison.
    QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(-2); });
    guard.start(5000);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Timer 5 is not killed, but its ticks need a running event loop, so the count stays at 3 once
    // DoModal has returned.
    EXPECT_EQ(wnd.m_ticks[5], 3);
    ClearModalResponders();
}

TEST(Messages, SendMessageCallsWindowProcAtOnce) {
    CTimerWnd wnd;
    // The result comes straight from WindowProc, with no event loop and no window involved.
    EXPECT_EQ(wnd.SendMessage(WM_USER + 3, 40, 2), 42);
    EXPECT_EQ(wnd.m_nLastMessage, WM_USER + 3);
}

TEST(Controls, HandlesActLikeClassicControls) {
    CDialog dlg(SmallTemplate());
    ASSERT_TRUE(dlg.Create());

    CControl list = dlg.GetDlgItem(50);
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_EQ(list.AddString("first"), 0);
    EXPECT_EQ(list.AddString("second"), 1);
    EXPECT_EQ(list.GetCurSel(), -1); // adding does not select
    list.SetCurSel(1);
    EXPECT_EQ(list.GetLBText(1), "second");
    // The list has entries 0 and 1. Selecting index 5 clears the selection instead of keeping 1,
    // and reading its text gives an empty string.
    list.SetCurSel(5);
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_EQ(list.GetLBText(5), "");

    CControl bar = dlg.GetDlgItem(51);
    bar.SetRange(0, 1000);
    // Positions are held within the range: 1500 becomes 1000 and -3 becomes 0.
    bar.SetPos(1500);
    EXPECT_EQ(bar.GetPos(), 1000);
    bar.SetPos(-3);
    EXPECT_EQ(bar.GetPos(), 0);
    EXPECT_EQ(bar.GetRangeUpper(), 1000);

    // An exclusive group still lets the program clear its checked button.
    CControl a = dlg.GetDlgItem(40);
    a.SetCheck(1);
    a.SetCheck(0);
    EXPECT_EQ(a.GetCheck(), 0);
    // A push button has no check state, which reads as -1 and so differs from unchecked, 0.
    EXPECT_EQ(dlg.GetDlgItem(IDOK).GetCheck(), -1);

    CControl hidden = dlg.GetDlgItem(52);
    EXPECT_FALSE(hidden.IsWindowVisible());
    hidden.ShowWindow(true);
    EXPECT_TRUE(hidden.IsWindowVisible());
    EXPECT_TRUE(dlg.GetDlgItem(IDCANCEL).IsWindowVisible());
    EXPECT_EQ(dlg.GetDlgItem(52).GetDlgCtrlID(), 52);

    // The address field: four numbers, blank ones read as 0 and are not counted.
    CControl ip = dlg.GetDlgItem(53);
    // Starts at a non-zero value to prove that GetAddress writes 0 for a blank field.
    uint32_t nAddress = 1;
    EXPECT_TRUE(ip.IsBlank());
    EXPECT_EQ(ip.GetAddress(nAddress), 0);
    EXPECT_EQ(nAddress, 0u);
    // The first number is the highest byte: C0 is 192, A8 is 168, then 00 and 03. GetAddress
    // returns how many of the four are filled in.
    ip.SetAddress(0xC0A80003);
    EXPECT_EQ(ip.GetWindowText(), "192.168.0.3");
    EXPECT_EQ(ip.GetAddress(nAddress), 4);
    EXPECT_EQ(nAddress, 0xC0A80003u);
    ip.SetAddress(0xFFFFFFFF);
    EXPECT_EQ(ip.GetWindowText(), "255.255.255.255");
    // Only two numbers are present, so the count is 2 and the rest read as zero: 10 is 0A and 1 is
    // 01, giving 0x0A010000.
    ip.SetWindowText("10.1.");
    EXPECT_FALSE(ip.IsBlank());
    EXPECT_EQ(ip.GetAddress(nAddress), 2);
    EXPECT_EQ(nAddress, 0x0A010000u);
    ip.ClearAddress();
    EXPECT_TRUE(ip.IsBlank());

    // Operations on the wrong kind of control, or on none, do nothing.
    CControl none = dlg.GetDlgItem(999);
    EXPECT_FALSE(none.IsValid());
    none.SetWindowText("x");
    none.Click();
    EXPECT_EQ(none.GetCurSel(), -1);
    // A progress bar has no list, so the string is dropped and the count is -1, unlike the 0 of an
    // empty list.
    bar.AddString("x");
    EXPECT_EQ(bar.GetCount(), -1);
    dlg.EndDialog(IDCANCEL);
}

} // namespace

// The main window's commands: checked rows, notices, confirmations, the segment warning,
// and what each leaves ready for the timers.
#include "main_dlg_fixture.h"

#include "platform/shell.h"

#include <QApplication>
#include <QMouseEvent>

using namespace qvltest;

namespace {

// Runs the command handlers on a dialog filled with made-up replies and checks the message boxes,
// the row bookkeeping and the timers they leave behind. Answers and modal responders are queued
// before the command that uses them, since a handler runs through its questions in one call. The
// tests stop at the started timer and do not tick it, so the request sequences themselves are not
// run here.
const QString SEGMENT_WARNING =
    QStringLiteral("The device's  ip network segment isn't same as host, Please confirm that the "
                   "device can access through Router&Gateway.");
// The second button is the default, so pressing Enter on the warning means No.
const unsigned SEGMENT_TYPE = MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2;

} // namespace

class CommandTest : public MainDlgTest {
protected:
    void SetUp() override {
        MainDlgTest::SetUp();
        ShellHooks hooks;
        // Records the address instead of starting a browser, and returns true so that the command
        // sees a successful launch.
        hooks.openUrl = [this](const QString& url) {
            m_urls.push_back(url);
            return true;
        };
        SetShellHooks(hooks);
    }
    void TearDown() override {
        // The hook captures this fixture, so it must be gone before the fixture is. Responders
        // that a failed test left unused are dropped too, or the next test's dialog would get
        // them.
        SetShellHooks(ShellHooks());
        ClearModalResponders();
        MainDlgTest::TearDown();
    }
    void Check(std::initializer_list<int> rows) {
        for (int row : rows)
            List().SetCheck(row, true);
    }
    std::vector<QString> m_urls;
};

TEST_F(CommandTest, WebBrowserOpensTheOneCheckedDevicesPage) {
    ListDevicesAt({40, 41, 42, 43, 44, 45});
    Check({2, 5});
    Dlg().OnWebBrowser();
    EXPECT_EQ(m_boxes.Count(QStringLiteral("Please set ONE device server each time !!")), 1);
    EXPECT_TRUE(m_urls.empty());

    List().SetCheck(2, false);
    List().SetCheck(5, false);
    m_boxes.Clear();
    Dlg().OnWebBrowser();
    EXPECT_EQ(m_boxes.Count(QStringLiteral("Please select a device server in the list !!")), 1);
    EXPECT_EQ(m_boxes.Calls()[0].caption, AfxGetAppTitle());
    EXPECT_TRUE(m_urls.empty());

    Probe().m_listDevices.SetItemText(3, 5, QStringLiteral("192.168.0.50"));
    Check({3});
    m_boxes.Clear();
    Dlg().OnWebBrowser();
    EXPECT_EQ(m_urls, std::vector<QString>{QStringLiteral("http://192.168.0.50")});
    EXPECT_TRUE(m_boxes.Calls().empty());
    EXPECT_EQ(Probe().m_nSelectedRow, 3);
    EXPECT_EQ(Probe().m_nCheckedCount, 1);
}

TEST_F(CommandTest, ButtonsRouteToTheirCommands) {
    // Enabled by hand, so that the click does not depend on the state in which the dialog starts.
    Dlg().GetDlgItem(IDC_BUTTON_WEB_BROWSER).EnableWindow(true);
    Dlg().GetDlgItem(IDC_BUTTON_WEB_BROWSER).Click();
    EXPECT_EQ(m_boxes.Count(QStringLiteral("Please select a device server in the list !!")), 1);
    int nOpened = 0;
    // Takes the place of the user in the modal dialog: it notes which template was opened, then
    // cancels so that Click can return.
    PushModalResponder([&](CDialog& dlg) {
        nOpened = dlg.GetTemplate().id;
        dlg.OnCancel();
    });
    Dlg().GetDlgItem(IDC_BUTTON_SETTING).Click();
    EXPECT_EQ(nOpened, IDD_SETTING);
}

TEST_F(CommandTest, RestoreListsTheCheckedRowsAndChecksTheLastOnesSegment) {
    ListDevicesAt({10, 11, 12, 13, 14, 15, 16});
    for (int row : {1, 4})
        List().SetItemText(row, 5, QStringLiteral("10.9.9.9")); // outside, but not the last
    Check({1, 4, 6});
    FeedRing(*Probe().m_pBroadcastSocket, ReplyAt(1).Bytes());
    Dlg().OnRestore();

    EXPECT_EQ(std::vector<int>(Probe().m_nResetArray, Probe().m_nResetArray + 4),
              (std::vector<int>{1, 4, 6, -1}));
    EXPECT_EQ(Probe().m_nCheckedCount, 3);
    EXPECT_EQ(Probe().m_nRowCount, 0);
    EXPECT_EQ(Probe().m_pBroadcastSocket->WriteIndex(), 0);
    ASSERT_EQ(m_boxes.Calls().size(), 1u); // the question; row 6 is inside the segment
    EXPECT_EQ(m_boxes.Calls()[0].text,
              QStringLiteral("This operation will return the device's default setting and "
                             "reboot.\r\nDo you want to proceed ?"));
    EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Reset"));
    EXPECT_EQ(m_boxes.Calls()[0].type, MB_YESNO | MB_ICONINFORMATION);
    EXPECT_TRUE(Running(TIMER_RESET_SEQUENCE));
    EXPECT_EQ(Dlg().GetTimerPeriod(TIMER_RESET_SEQUENCE), 10u);
    EXPECT_EQ(Status(), QStringLiteral(" Resetting ..."));
    EXPECT_EQ(EnabledButtons(), std::vector<int>());
}

TEST_F(CommandTest, RebootWithNothingCheckedOnlyNotifies) {
    ListDevicesAt({10, 11});
    Dlg().OnReboot();
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text, QStringLiteral("Please select device(s) in the list !!"));
    EXPECT_EQ(m_boxes.Calls()[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(Probe().m_nRebootTotal, 0);
    EXPECT_EQ(Probe().m_nRowCount, 2);
    EXPECT_FALSE(Running(TIMER_REBOOT_SEQUENCE));

    Dlg().OnRestore();
    EXPECT_EQ(m_boxes.Count(QStringLiteral("Please select device(s) in the list !!")), 2);
    EXPECT_FALSE(Running(TIMER_RESET_SEQUENCE));
}

TEST_F(CommandTest, SegmentWarningNoStopsTheCommand) {
    ListDevicesAt({10, 11});
    List().SetItemText(1, 5, QStringLiteral("10.9.9.9"));
    Check({0, 1});
    m_boxes.QueueAnswer(IDYES); // "Do you really want to REBOOT device(s) ?"
    m_boxes.QueueAnswer(IDNO);  // the segment warning
    Dlg().OnReboot();
    ASSERT_EQ(m_boxes.Calls().size(), 2u);
    EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Reboot"));
    EXPECT_EQ(m_boxes.Calls()[1].text, SEGMENT_WARNING);
    EXPECT_EQ(m_boxes.Calls()[1].caption, QStringLiteral("Warning"));
    EXPECT_EQ(m_boxes.Calls()[1].type, SEGMENT_TYPE);
    EXPECT_FALSE(Running(TIMER_REBOOT_SEQUENCE));
    EXPECT_EQ(Probe().m_nRebootTotal, 2);
    EXPECT_EQ(Probe().m_nRowCount, 0);
    EXPECT_EQ(List().GetItemCount(), 2);
    EXPECT_TRUE(Enabled(IDC_BUTTON_SEARCH));

    // Yes goes on.
    m_boxes.Clear();
    m_boxes.QueueAnswer(IDYES);
    m_boxes.QueueAnswer(IDYES);
    Dlg().OnReboot();
    EXPECT_TRUE(Running(TIMER_REBOOT_SEQUENCE));
    EXPECT_EQ(Status(), QStringLiteral(" Rebooting ..."));
}

TEST_F(CommandTest, DecliningTheResetQuestionStartsNothing) {
    ListDevicesAt({10});
    Check({0});
    m_boxes.QueueAnswer(IDNO);
    Dlg().OnRestore();
    EXPECT_FALSE(Running(TIMER_RESET_SEQUENCE));
    EXPECT_EQ(Status(), QStringLiteral(" Idle"));
}

TEST_F(CommandTest, ClickOnACellTogglesTheRowAndOffersItsAddress) {
    ListDevicesAt({10, 11, 12});
    const QString strBefore = Probe().m_dlgIPSearch.m_strIP;

    // A real press on the "Device Name" cell, through the list's own mouse handling.
    QTableWidget* pTable = List().GetTable();
    const QPoint pt = pTable->visualRect(pTable->model()->index(1, 2)).center();
    QMouseEvent press(QEvent::MouseButtonPress, pt, pTable->viewport()->mapToGlobal(pt),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pTable->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pt, pTable->viewport()->mapToGlobal(pt),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pTable->viewport(), &release);
    EXPECT_EQ(List().GetCheck(1), 1);
    EXPECT_EQ(Probe().m_nSelectedRow, 1);
    EXPECT_EQ(Probe().m_dlgIPSearch.m_strIP, QStringLiteral("192.168.0.11"));

    Probe().m_dlgIPSearch.m_strIP = strBefore;
    Dlg().OnClickDeviceList(1, 2);
    EXPECT_EQ(List().GetCheck(1), 0);
    EXPECT_EQ(Probe().m_dlgIPSearch.m_strIP, strBefore);

    // The check box column is the list's own business; below the last row nothing happens.
    Dlg().OnClickDeviceList(2, 0);
    EXPECT_EQ(List().GetCheck(2), 0);
    Dlg().OnClickDeviceList(-1, 3);
    EXPECT_EQ(Probe().m_nSelectedRow, -1);
    EXPECT_EQ(Probe().m_dlgIPSearch.m_strIP, strBefore);
}

TEST_F(CommandTest, IPSearchAsksAboutAForeignSegmentAndSearches) {
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
        m_boxes.Clear();
        PushModalResponder([](CDialog& dlg) {
            dlg.SetDlgItemText(IDC_EDIT_IP, QStringLiteral("127.0.0.2"));
            dlg.OnOK();
        });
        m_boxes.QueueAnswer(answer);
        Dlg().OnIPSearch();
        EXPECT_EQ(Probe().m_nSearchMode, SEARCH_MODE_IP);
        EXPECT_EQ(Probe().m_dlgIPSearch.m_strIP, QStringLiteral("127.0.0.2"));
        ASSERT_EQ(m_boxes.Calls().size(), 1u);
        EXPECT_EQ(m_boxes.Calls()[0].text, SEGMENT_WARNING);
        EXPECT_EQ(Running(TIMER_IP_SEARCH), answer == IDYES);
        EXPECT_EQ(Status(),
                  answer == IDYES ? QStringLiteral(" IP Searching ...") : QStringLiteral(" Idle"));
    }
    EXPECT_EQ(EnabledButtons(), std::vector<int>());
}

TEST_F(CommandTest, SearchStartsOnlyWhenItsDialogSaysOk) {
    ListDevicesAt({10});
    Probe().m_nSearchMode = SEARCH_MODE_IP;
    PushModalResponder([](CDialog& dlg) { dlg.OnCancel(); });
    Dlg().OnSearch();
    EXPECT_EQ(Probe().m_nSearchMode, SEARCH_MODE_GROUP);
    EXPECT_FALSE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_EQ(List().GetItemCount(), 1);

    PushModalResponder([](CDialog& dlg) { dlg.OnOK(); });
    Dlg().OnSearch();
    EXPECT_TRUE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(Status(), QStringLiteral(" Searching ..."));
    EXPECT_TRUE(m_boxes.Calls().empty());
}

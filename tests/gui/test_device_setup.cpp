// Device Setup and the double click: which row the sheet opens on, the notices, the segment
// warning, the reboot question, and what is left when the sheet ends without a Submit.
#include "gui/main_dlg_fixture.h"

#include "setup/device_setup_main.h"

#include <functional>

using namespace qvltest;

namespace {

// The expected texts are compared with what the dialog shows, so the blanks before the marks and
// the line break in the reboot question belong to them.
const QString NOTICE_NONE = QStringLiteral("Please select a device server in the list !!");
const QString NOTICE_ONE = QStringLiteral("Please set ONE device server each time !!");
const QString QUESTION_REBOOT =
    QStringLiteral("This operation will cause the device to reboot.\r\nDo you want to proceed ?");
// Only the beginning is matched, with startsWith. The two blanks after "device's" are part of the
// text.
const QString SEGMENT_WARNING_START = QStringLiteral("The device's  ip network segment");

class DeviceSetupTest : public MainDlgTest {
protected:
    void SetUp() override {
        MainDlgTest::SetUp();
        ClearModalResponders();
    }
    void TearDown() override {
        ClearModalResponders();
        MainDlgTest::TearDown();
    }

    // The sheet's next opening: act runs on it; nOpened counts the openings.
    void OnSheet(std::function<void(CDeviceSetupMain&)> act) {
        // The responder runs later, inside OnDeviceSetup, so act is captured by value. The cast is
        // unchecked: the next modal dialog must be the setup sheet.
        PushModalResponder([this, act](CDialog& dlg) {
            ++m_nOpened;
            auto& sheet = static_cast<CDeviceSetupMain&>(dlg);
            // The name is read before act runs, so it is what the sheet opened with, even when act
            // then edits field 1011.
            m_strShownName = sheet.m_pageNetwork.GetDlgItemText(1011);
            act(sheet);
        });
    }
    static void Submit(CDeviceSetupMain& sheet) { sheet.GetDlgItem(IDOK).Click(); }
    static void Close(CDeviceSetupMain& sheet) { sheet.GetDialogWidget()->close(); }

    // Rows whose devices have no password, so that Submit asks for none.
    void ListOpenDevices(const std::vector<Reply>& replies) {
        ListDevices(replies);
        for (size_t row = 0; row < replies.size(); ++row) {
            Probe().m_byReply[row][22] = 0x6F; // 28513
            Probe().m_byReply[row][23] = 0x61;
        }
    }
    bool Checked(int row) { return List().GetCheck(row) == 1; }

    int m_nOpened = 0;
    QString m_strShownName;
};

// The name goes in without a terminating zero. Fields not set here keep the defaults of Reply.
Reply Named(const char* name, std::vector<uint8_t> ip) {
    Reply r;
    r.name.assign(name, name + std::strlen(name));
    r.ip = std::move(ip);
    return r;
}

} // namespace

TEST_F(DeviceSetupTest, NeedsExactlyOneCheckedRow) {
    ListOpenDevices({ReplyAt(50), ReplyAt(51), ReplyAt(52), ReplyAt(53), ReplyAt(54), ReplyAt(55)});
    OnSheet(Close);
    Dlg().OnDeviceSetup();
    EXPECT_EQ(m_boxes.Count(NOTICE_NONE), 1);
    EXPECT_EQ(m_boxes.Calls().back().caption, AfxGetAppTitle());

    List().SetCheck(2, true);
    List().SetCheck(5, true);
    Dlg().OnDeviceSetup();
    EXPECT_EQ(m_boxes.Count(NOTICE_ONE), 1);
    EXPECT_EQ(m_nOpened, 0);
    EXPECT_EQ(Probe().m_nOperation, OPERATION_SETUP);
    EXPECT_EQ(Probe().m_nCheckedCount, 2);
    EXPECT_FALSE(Running(TIMER_STATUS_POLL));
}

TEST_F(DeviceSetupTest, ADeviceOutsideTheSegmentIsOpenedOnlyAfterYes) {
    ListOpenDevices({ReplyAt(50), ReplyAt(51), ReplyAt(52), Named("FAR", {10, 0, 0, 5})});
    List().SetCheck(3, true);
    OnSheet(Close);
    // An answer has to be queued before the call, since the box is shown and answered inside it.
    m_boxes.QueueAnswer(IDNO);
    Dlg().OnDeviceSetup();
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_TRUE(m_boxes.Calls()[0].text.startsWith(SEGMENT_WARNING_START));
    EXPECT_EQ(m_nOpened, 0);
    EXPECT_EQ(Status(), QStringLiteral(" Idle"));

    m_boxes.QueueAnswer(IDYES);
    // The row is not checked again in between: a No to the warning leaves it checked, and the same
    // row opens now.
    Dlg().OnDeviceSetup();
    EXPECT_EQ(m_nOpened, 1);
    EXPECT_EQ(m_strShownName, QStringLiteral("FAR"));
}

TEST_F(DeviceSetupTest, ASheetClosedWithoutSubmitUnchecksTheRow) {
    ListOpenDevices({ReplyAt(50), ReplyAt(51)});
    Probe().SetProgress(700);
    List().SetCheck(1, true);
    OnSheet([](CDeviceSetupMain& sheet) { sheet.OnCancel(); }); // Esc
    Dlg().OnDeviceSetup();
    EXPECT_EQ(m_nOpened, 1);
    EXPECT_FALSE(Checked(1));
    EXPECT_EQ(Status(), QStringLiteral(" Idle"));
    EXPECT_EQ(Progress(), 0);
    EXPECT_EQ(m_boxes.Count(QUESTION_REBOOT), 0);
    EXPECT_FALSE(Running(TIMER_STATUS_POLL));
}

TEST_F(DeviceSetupTest, SubmitAndYesStartTheSetupWithTheSheetsRequest) {
    ListOpenDevices({ReplyAt(50), Named("BOILER", {192, 168, 0, 60})});
    List().SetCheck(1, true);
    OnSheet([](CDeviceSetupMain& sheet) {
        sheet.m_pageNetwork.SetDlgItemText(1011, QStringLiteral("BOILER2"));
        Submit(sheet);
    });
    m_boxes.QueueAnswer(IDYES);
    Dlg().OnDeviceSetup();
    EXPECT_EQ(m_strShownName, QStringLiteral("BOILER"));
    EXPECT_EQ(m_boxes.Count(QUESTION_REBOOT), 1);
    EXPECT_EQ(m_boxes.Calls().back().caption, QStringLiteral("Device Setup"));
    EXPECT_EQ(m_boxes.Calls().back().type, MB_YESNO | MB_ICONINFORMATION);
    EXPECT_EQ(Status(), QStringLiteral(" Device setting ..."));
    EXPECT_TRUE(Running(TIMER_STATUS_POLL));
    EXPECT_EQ(Probe().m_nSelectedRow, 1);
    EXPECT_EQ(
        0, std::memcmp(Probe().m_bySetupRequest, Probe().m_dlgDeviceSetup.m_bySetupRequest, 212));
    EXPECT_EQ(0, std::memcmp(Probe().m_bySetupRequest + 10, "BOILER2", 8));
    EXPECT_EQ(0, std::memcmp(Probe().m_bySetupRequest + 26, Probe().m_byReply[1] + 26, 6));
}

// Unlike a sheet closed without Submit, a No to the reboot question keeps the check, so the user
// can try again without selecting the device anew.
TEST_F(DeviceSetupTest, SubmitAndNoSendNothingAndKeepTheRowChecked) {
    ListOpenDevices({ReplyAt(50)});
    List().SetCheck(0, true);
    OnSheet(Submit);
    m_boxes.QueueAnswer(IDNO);
    Dlg().OnDeviceSetup();
    EXPECT_EQ(m_boxes.Count(QUESTION_REBOOT), 1);
    EXPECT_TRUE(Checked(0));
    EXPECT_FALSE(Running(TIMER_STATUS_POLL));
    EXPECT_NE(Status(), QStringLiteral(" Device setting ..."));
}

TEST_F(DeviceSetupTest, ADoubleClickChecksItsRowAndOpensTheSheetOnIt) {
    ListOpenDevices({ReplyAt(50), Named("TWO", {192, 168, 0, 51}), ReplyAt(52)});
    OnSheet(Close);
    Dlg().OnDblClickDeviceList(1, 3);
    EXPECT_EQ(m_nOpened, 1);
    EXPECT_EQ(m_strShownName, QStringLiteral("TWO"));
    EXPECT_FALSE(Checked(1)); // closed without Submit

    // With another row checked the double-clicked one joins it, and Device Setup refuses.
    List().SetCheck(0, true);
    // The queued responder was used up by the first double click. This one checks row 2 beside row
    // 0, gets the notice for two rows and opens nothing.
    Dlg().OnDblClickDeviceList(2, 2);
    EXPECT_TRUE(Checked(0));
    EXPECT_TRUE(Checked(2));
    EXPECT_EQ(m_boxes.Count(NOTICE_ONE), 1);
    EXPECT_EQ(m_nOpened, 1);
}

TEST_F(DeviceSetupTest, TheDeviceSetupButtonOpensTheSheet) {
    ListOpenDevices({ReplyAt(50)});
    List().SetCheck(0, true);
    OnSheet(Close);
    Dlg().GetDlgItem(IDC_BUTTON_DEVICE_SETUP).EnableWindow(true);
    Dlg().GetDlgItem(IDC_BUTTON_DEVICE_SETUP).Click();
    EXPECT_EQ(m_nOpened, 1);
    EXPECT_EQ(Probe().m_dlgDeviceSetup.GetWindowText(), QStringLiteral("Device Setup"));
}

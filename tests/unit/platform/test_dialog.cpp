// Dialogs: which handler each button, key and the close box reach; modal runs with
// responders, nested runs, and the window's life.
#include "platform/dialog.h"
#include "platform/message_box.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Checks where clicks, Enter, Esc and the close box end up, and how modal runs start, nest and
// finish. CRouteDlg writes a log entry in each handler, so a test compares one list to see both
// which handlers ran and in what order. Some tests open the dialog with Create() and act on it
// directly; others queue responders, which DoModal() runs on the opened dialog in the order they
// were queued. That queue is shared between dialogs and outlives them, so the fixture checks and
// empties it after each test.
constexpr int ID_ACTION = 50;
constexpr int ID_CHECK = 60;
constexpr int ID_EDIT = 70;

// OK is a plain push button in both variants. With withDefault the Action button takes Enter;
// without it no button is the default, so Enter has to fall back to OnOK.
DialogTemplate MakeTemplate(bool withDefault, unsigned style) {
    return DialogTemplate{
        710,
        "Routing",
        "Times New Roman",
        10,
        160,
        80,
        style,
        {
            {IDC_STATIC, ControlKind::Static, "Value", 7, 7, 40, 8},
            {ID_EDIT, ControlKind::Edit, "", 7, 16, 40, 14},
            {IDOK, ControlKind::PushButton, "OK", 110, 7, 40, 14},
            {IDCANCEL, ControlKind::PushButton, "Cancel", 110, 24, 40, 14},
            {ID_ACTION, withDefault ? ControlKind::DefPushButton : ControlKind::PushButton,
             "Action", 110, 41, 40, 14},
            {ID_CHECK, ControlKind::CheckBox, "Check", 7, 40, 40, 10},
        },
    };
}

// Records what reaches it and lets a test choose what Cancel and commands do. Members keep their
// values when the window goes, so the log can be read after the dialog has ended.
class CRouteDlg : public CDialog {
public:
    explicit CRouteDlg(const DialogTemplate& tmpl, CWnd* parent = nullptr)
        : CDialog(tmpl, parent) {}

    bool OnInitDialog() override {
        m_log.push_back("init");
        return CDialog::OnInitDialog();
    }
    void OnOK() override {
        m_log.push_back("ok");
        CDialog::OnOK();
    }
    // Logs the request even when it is turned down. With the flag left false the dialog stays
    // open, which shows that Esc and the close box merely ask.
    void OnCancel() override {
        m_log.push_back("cancel");
        if (m_bCancelEnds)
            CDialog::OnCancel();
    }
    // Gets the clicks on the other buttons and on check boxes. OK and Cancel go to their own
    // handlers and leave no number in the log.
    void OnCommand(int id) override {
        m_log.push_back(std::to_string(id));
        // Calling an empty std::function throws, so a test that sets no callback must skip the
        // call.
        if (m_onCommand)
            m_onCommand(id);
    }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, ID_EDIT, m_strValue); }

    std::vector<std::string> m_log;
    bool m_bCancelEnds = false;
    std::function<void(int)> m_onCommand;
    QString m_strValue = "start";
};

using Log = std::vector<std::string>;

// sendEvent delivers at once, so the handler has already run when this returns, and the event can
// live on the stack.
void PressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
}

class DialogTest : public ::testing::Test {
protected:
    // Reports leftover responders first, then drops them, so that one failing test does not feed
    // its responders to the next. A test that leaves one on purpose must clear the queue itself.
    void TearDown() override {
        EXPECT_EQ(PendingModalResponders(), 0);
        ClearModalResponders();
    }
    // Fixture members outlive the dialogs declared in the test bodies, so each template lasts as
    // long as the dialogs built from it.
    const DialogTemplate m_tmplDefault = MakeTemplate(true, dlgstyle::ModalFrame);
    const DialogTemplate m_tmplPlain =
        MakeTemplate(false, dlgstyle::ModalFrame | dlgstyle::SysMenu | dlgstyle::MinimizeBox);
};

TEST_F(DialogTest, ButtonsAndCheckBoxesReachTheirHandlers) {
    CRouteDlg dlg(m_tmplDefault);
    ASSERT_TRUE(dlg.Create());
    dlg.GetDlgItem(ID_ACTION).Click();
    dlg.GetDlgItem(ID_CHECK).Click();
    dlg.GetDlgItem(IDCANCEL).Click();
    EXPECT_TRUE(dlg.IsOpen()); // this OnCancel does not end the dialog
    dlg.GetDlgItem(IDOK).Click();
    EXPECT_EQ(dlg.m_log, (Log{"init", "50", "60", "cancel", "ok"}));
    EXPECT_FALSE(dlg.IsOpen());
    // The result is kept in the dialog object, so it can still be asked for once the window is
    // gone.
    EXPECT_EQ(dlg.GetModalResult(), IDOK);
    EXPECT_FALSE(dlg.GetDlgItem(IDOK).IsValid()); // the controls went with the window
    EXPECT_FALSE(dlg.HasWindow());
}

TEST_F(DialogTest, EscAndTheCloseBoxAskOnCancelAndNeverCloseByThemselves) {
    CRouteDlg dlg(m_tmplDefault);
    ASSERT_TRUE(dlg.Create());
    // Good only while the dialog is open; after the close that ends it, the checks go through dlg
    // instead.
    QDialog* window = dlg.GetDialogWidget();
    PressKey(dlg.GetDlgItem(ID_EDIT).widget(), Qt::Key_Escape);
    window->close();
    // One "cancel" comes from Esc and one from close().
    EXPECT_EQ(dlg.m_log, (Log{"init", "cancel", "cancel"}));
    EXPECT_TRUE(dlg.IsOpen());
    EXPECT_TRUE(window->isVisible());

    dlg.m_bCancelEnds = true;
    window->close();
    EXPECT_FALSE(dlg.IsOpen());
    EXPECT_EQ(dlg.GetModalResult(), IDCANCEL);
}

TEST_F(DialogTest, EnterRunsTheDefaultButtonOrOk) {
    CRouteDlg withDefault(m_tmplDefault);
    ASSERT_TRUE(withDefault.Create());
    PressKey(withDefault.GetDlgItem(ID_EDIT).widget(), Qt::Key_Return);
    // A disabled default button still keeps Enter to itself: the log gains neither a second "50"
    // nor an "ok".
    withDefault.GetDlgItem(ID_ACTION).EnableWindow(false);
    PressKey(withDefault.GetDlgItem(ID_EDIT).widget(), Qt::Key_Enter); // disabled: nothing
    EXPECT_EQ(withDefault.m_log, (Log{"init", "50"}));

    CRouteDlg plain(m_tmplPlain);
    ASSERT_TRUE(plain.Create());
    PressKey(plain.GetDlgItem(ID_EDIT).widget(), Qt::Key_Return);
    EXPECT_EQ(plain.m_log, (Log{"init", "ok"}));
    EXPECT_EQ(plain.GetModalResult(), IDOK);
}

TEST_F(DialogTest, WindowTakesCaptionSizeAndStyleFromTheTemplate) {
    CRouteDlg dlg(m_tmplPlain);
    ASSERT_TRUE(dlg.Create());
    QDialog* window = dlg.GetDialogWidget();
    EXPECT_EQ(window->windowTitle(), "Routing");
    DialogBaseUnits units = GetDialogBaseUnits(window->font());
    // With base units of 7 by 15, as Times New Roman 10 gives, this is 160 * 7 / 4 = 280 by 80 *
    // 15 / 8 = 150 pixels.
    EXPECT_EQ(window->size(), QSize(DluToPixelsX(units, 160), DluToPixelsY(units, 80)));
    // Equal limits mean the user cannot resize the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    dlg.SetWindowText("Other");
    EXPECT_EQ(window->windowTitle(), "Other");
    // The first control that takes the tab gets the focus.
    EXPECT_TRUE(dlg.GetDlgItem(ID_EDIT).HasFocus());

    // The same check with a style lacking MinimizeBox shows that the button follows the template
    // and is not always there.
    CRouteDlg noMin(m_tmplDefault);
    ASSERT_TRUE(noMin.Create());
    EXPECT_FALSE(noMin.GetDialogWidget()->windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(DialogTest, ModalRunWithResponderKeepsMembersBetweenOpenings) {
    CRouteDlg dlg(m_tmplDefault);
    // Runs inside DoModal(), after the fill, so the edit already shows the member's text.
    PushModalResponder([](CDialog& d) {
        EXPECT_TRUE(d.IsOpen());
        EXPECT_EQ(d.GetDlgItemText(ID_EDIT), "start");
        d.SetDlgItemText(ID_EDIT, "typed");
        d.GetDlgItem(IDOK).Click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strValue, "typed");
    EXPECT_FALSE(dlg.HasWindow());

    PushModalResponder([](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(ID_EDIT), "typed");
        // Ends the dialog without passing through OnCancel, which is why the log below has no
        // "cancel".
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_log, (Log{"init", "ok", "init"}));
}

TEST_F(DialogTest, ResponderThatLeavesTheDialogOpenCancelsItWithAWarning) {
    CRouteDlg dlg(m_tmplDefault);
    PushModalResponder([](CDialog&) {});
    // Has to start before the run, as the warning is written while DoModal() is finishing.
    testing::internal::CaptureStderr();
    int nResult = dlg.DoModal();
    std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nResult, IDCANCEL);
    // 710 is the template's id, by which the warning tells which dialog was left open.
    EXPECT_NE(strErr.find("710"), std::string::npos);
    EXPECT_FALSE(dlg.HasWindow());
}

TEST_F(DialogTest, NestedModalRunsAnswerInOrder) {
    CRouteDlg outer(m_tmplDefault);
    CRouteDlg inner(m_tmplPlain, &outer);
    CMessageBoxRecorder boxes;
    boxes.QueueAnswer(IDNO);
    int nInnerResult = 0;
    int nBoxAnswer = 0;
    // Runs in the middle of the outer responder's click on Action, so the inner DoModal() starts
    // while the outer one has not returned. The inner run therefore takes the second responder.
    outer.m_onCommand = [&](int) {
        nBoxAnswer = MessageBox(&outer, "Go on?", "Question", MB_YESNO | MB_ICONQUESTION);
        nInnerResult = inner.DoModal();
        // Back in the outer dialog, whose window is still there.
        EXPECT_TRUE(outer.IsOpen());
    };
    PushModalResponder([](CDialog& d) {
        d.GetDlgItem(ID_ACTION).Click(); // runs the box and the inner dialog
        d.GetDlgItem(IDOK).Click();
    });
    PushModalResponder([&](CDialog& d) {
        EXPECT_EQ(&d, &inner);
        EXPECT_EQ(d.GetDialogWidget()->parentWidget(), outer.GetWidget());
        d.GetDlgItem(IDOK).Click();
    });
    // Stays in the queue if all goes well: two dialogs use up two responders. It is counted and
    // cleared at the end, or TearDown would report it.
    PushModalResponder([](CDialog&) { FAIL() << "no third dialog"; });
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_EQ(nBoxAnswer, IDNO);
    EXPECT_EQ(nInnerResult, IDOK);
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].caption, "Question");
    EXPECT_EQ(PendingModalResponders(), 1);
    ClearModalResponders();
}

TEST_F(DialogTest, RealModalLoopEndsFromAClick) {
    CRouteDlg dlg(m_tmplDefault);
    // A zero timer fires once an event loop is running, so the click comes from within DoModal().
    // No responder is queued here, which is what makes the loop a real one.
    QTimer::singleShot(0, [&] { dlg.GetDlgItem(IDOK).Click(); });
    QTimer guard; // fails the test instead of hanging it
    guard.setSingleShot(true);
    // -2 differs from IDOK, so a run ended by this timer fails the comparison below after five
    // seconds.
    QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(-2); });
    guard.start(5000);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(dlg.HasWindow());
}

TEST_F(DialogTest, EndingInOnInitDialogSkipsTheLoop) {
    class CEndsAtOnce : public CRouteDlg {
    public:
        using CRouteDlg::CRouteDlg;
        // Does not call the base, so there is no fill and no "init" entry. The value given to
        // EndDialog, not the returned false, is what DoModal() hands back.
        bool OnInitDialog() override {
            EndDialog(7);
            return false;
        }
    };
    CEndsAtOnce dlg(m_tmplDefault);
    EXPECT_EQ(dlg.DoModal(), 7);
    EXPECT_FALSE(dlg.HasWindow());
}

// The group of 1 passes over the label and the edit and still picks up 4, giving 1, 2, 4. It stops
// at 5, whose own Group flag starts the next one.
TEST(RadioGroup, RunsFromTheFirstIdToTheNextGroupFlag) {
    const DialogTemplate tmpl{
        720,
        "Radios",
        "Times New Roman",
        10,
        100,
        60,
        0,
        {
            {1, ControlKind::RadioButton, "a", 0, 0, 10, 10, ctlflag::Group},
            {IDC_STATIC, ControlKind::Static, "x", 0, 0, 10, 10},
            {2, ControlKind::RadioButton, "b", 0, 0, 10, 10},
            {3, ControlKind::Edit, "", 0, 0, 10, 10},
            {4, ControlKind::RadioButton, "c", 0, 0, 10, 10},
            {5, ControlKind::RadioButton, "d", 0, 0, 10, 10, ctlflag::Group},
            {6, ControlKind::RadioButton, "e", 0, 0, 10, 10},
        },
    };
    // No Create() is needed, because the groups are worked out from the template alone. An id that
    // is not in it gives an empty list.
    CDialog dlg(tmpl);
    EXPECT_EQ(dlg.GetRadioGroup(1), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(dlg.GetRadioGroup(5), (std::vector<int>{5, 6}));
    EXPECT_EQ(dlg.GetRadioGroup(99), std::vector<int>{});
}

} // namespace

// Property sheets: pages created at once, the four standard buttons by id, their routing
// and default handling, page changes and validation.
#include "platform/message_box.h"
#include "platform/property_sheet.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

constexpr int ID_LEVEL = 1001; // page A: 0..10
constexpr int ID_NAME = 2001;  // page B
constexpr int ID_PAGE_BUTTON = 2002;

// Both the test pages and the ampersand test build on this, so they differ only in id, caption and
// controls. The child style makes the template a page within a sheet.
DialogTemplate PageTemplate(int id, const char* caption, std::vector<ControlTemplate> controls) {
    return DialogTemplate{id,  caption, "Times New Roman", 10,
                          200, 120,     dlgstyle::Child,   std::move(controls)};
}

const DialogTemplate& PageATemplate() {
    // The template is static so that the returned reference stays valid after the call and every
    // page object shares one copy.
    static const DialogTemplate s_tmpl =
        PageTemplate(301, "Network",
                     {{IDC_STATIC, ControlKind::Static, "Level", 7, 7, 40, 8},
                      {ID_LEVEL, ControlKind::Edit, "", 7, 16, 40, 14}});
    return s_tmpl;
}

const DialogTemplate& PageBTemplate() {
    static const DialogTemplate s_tmpl =
        PageTemplate(302, "Serial",
                     {{IDC_STATIC, ControlKind::Static, "Name", 7, 7, 40, 8},
                      {ID_NAME, ControlKind::Edit, "", 7, 16, 80, 14},
                      {ID_PAGE_BUTTON, ControlKind::PushButton, "Do", 100, 16, 40, 14}});
    return s_tmpl;
}

// A page that writes its activation, OK and Cancel calls to a log shared with the sheet, so a test
// can check their order across objects. Its level field is the one that can fail validation.
class CPageA : public CPropertyPage {
public:
    explicit CPageA(Log& log) : CPropertyPage(PageATemplate()), m_log(log) {}
    int m_nLevel = 3;

    bool OnSetActive() override {
        m_log.push_back("A active");
        return true;
    }
    void OnOK() override { m_log.push_back("A ok"); }
    void OnCancel() override { m_log.push_back("A cancel"); }

protected:
    // The range check comes straight after the transfer of the same field, so it tests the value
    // just read and a failure can put the focus back on that control. With "11" the transfer
    // succeeds and the 0 to 10 check refuses it.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, ID_LEVEL, m_nLevel);
        DDV_MinMaxInt(pDX, m_nLevel, 0, 10);
    }
    Log& m_log;
};

// The second page has no range to check. It logs OK and the commands of its own controls, but not
// Cancel, so a cancelled sheet leaves only page A's entry.
class CPageB : public CPropertyPage {
public:
    explicit CPageB(Log& log) : CPropertyPage(PageBTemplate()), m_log(log) {}
    QString m_strName = "port";

    bool OnSetActive() override {
        m_log.push_back("B active");
        return true;
    }
    void OnOK() override { m_log.push_back("B ok"); }
    // The id is logged as a decimal number, so ID_PAGE_BUTTON shows up as "B 2002".
    void OnCommand(int id) override { m_log.push_back("B " + std::to_string(id)); }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, ID_NAME, m_strName); }
    Log& m_log;
};

// A sheet that handles Cancel ("Save") itself and can refuse OK's result, as a sheet that
// checks a password does.
class CTestSheet : public CPropertySheet {
public:
    CTestSheet() : CPropertySheet("Device Setup"), m_pageA(m_log), m_pageB(m_log) {
        AddPage(&m_pageA);
        AddPage(&m_pageB);
    }
    bool OnInitDialog() override {
        // The base class runs first; the lines below rely on the buttons and on the controls of
        // both pages.
        bool bResult = CPropertySheet::OnInitDialog();
        GetDlgItem(IDOK).SetWindowText("Submit");
        GetDlgItem(IDCANCEL).SetWindowText("Save");
        GetDlgItem(IDHELP).ShowWindow(false);
        GetDlgItem(ID_APPLY_NOW).SetWindowText("Load");
        // No page is modified yet, so the button is enabled by hand to serve as "Load".
        GetDlgItem(ID_APPLY_NOW).EnableWindow(true);
        // Both page windows exist already.
        m_bPagesReady = m_pageB.GetDlgItem(ID_NAME).IsValid();
        return bResult;
    }
    // Every command is logged before it is handled, so refused and swallowed ones show up in the
    // log too. What is not dealt with here goes on to the base class, which does the standard work
    // for OK and Apply.
    void OnCommand(int id) override {
        m_log.push_back("sheet " + std::to_string(id));
        if (id == IDCANCEL)
            return; // "Save": stays open
        if (id == IDOK && m_bRefuse) {
            // Going straight to the default handling skips the base OnCommand, and so the step
            // that would have made the result IDOK.
            DefaultCommand(IDOK); // closes with the result as it stands: 0
            return;
        }
        CPropertySheet::OnCommand(id);
    }

    // Members are built in declaration order and destroyed in reverse. The log must stay ahead of
    // the pages, which hold references to it.
    Log m_log;
    CPageA m_pageA;
    CPageB m_pageB;
    bool m_bPagesReady = false;
    bool m_bRefuse = false;
};

class PropertySheetTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Each pushed responder must have been used by a DoModal call. A leftover means a dialog
        // never ran, and it is cleared so that it cannot answer one in the next test.
        EXPECT_EQ(PendingModalResponders(), 0);
        ClearModalResponders();
    }
    // Validation messages land here instead of opening a real box that would block the test.
    CMessageBoxRecorder m_boxes;
};

TEST_F(PropertySheetTest, PagesAndStandardButtonsExistAtOnce) {
    CTestSheet sheet;
    ASSERT_TRUE(sheet.Create());
    EXPECT_TRUE(sheet.m_bPagesReady);
    EXPECT_EQ(sheet.GetWindowText(), "Device Setup");
    EXPECT_EQ(sheet.GetDialogWidget()->windowTitle(), "Device Setup");
    ASSERT_NE(sheet.GetTabControl(), nullptr);
    EXPECT_EQ(sheet.GetTabControl()->count(), 2);
    EXPECT_EQ(sheet.GetTabControl()->tabText(1), "Serial");
    EXPECT_EQ(sheet.m_pageA.GetDlgItemText(ID_LEVEL), "3");
    EXPECT_EQ(sheet.m_pageB.GetDlgItemText(ID_NAME), "port");

    EXPECT_EQ(sheet.GetDlgItemText(IDOK), "Submit");
    EXPECT_EQ(sheet.GetDlgItemText(IDCANCEL), "Save");
    EXPECT_EQ(sheet.GetDlgItemText(ID_APPLY_NOW), "Load");
    EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW).IsWindowEnabled());
    EXPECT_FALSE(sheet.GetDlgItem(IDHELP).IsWindowVisible());
    EXPECT_EQ(sheet.GetDlgItem(IDHELP).GetDlgCtrlID(), IDHELP);
    // Page B has its window and its text, but only the page on show is told that it became active.
    EXPECT_EQ(sheet.m_log, (Log{"A active"}));
    sheet.DestroyWindow();
}

TEST_F(PropertySheetTest, StandardButtonsRouteToOnCommand) {
    CTestSheet sheet;
    ASSERT_TRUE(sheet.Create());
    // The standard buttons reach the sheet's OnCommand, while a button on a page reaches that
    // page's OnCommand and leaves no "sheet" entry.
    sheet.GetDlgItem(IDCANCEL).Click();
    sheet.GetDlgItem(IDHELP).Click();
    sheet.m_pageB.GetDlgItem(ID_PAGE_BUTTON).Click();
    EXPECT_TRUE(sheet.IsOpen());
    sheet.GetDlgItem(ID_APPLY_NOW).Click();
    // The numbers are the command ids: 2 for IDCANCEL, 9 for IDHELP and 12321 for ID_APPLY_NOW.
    // Apply then calls OnOK on both pages in tab order and leaves the sheet open.
    EXPECT_EQ(sheet.m_log,
              (Log{"A active", "sheet 2", "sheet 9", "B 2002", "sheet 12321", "A ok", "B ok"}));
    EXPECT_TRUE(sheet.IsOpen());
    // Apply leaves the pages unmodified, which disables it.
    EXPECT_FALSE(sheet.GetDlgItem(ID_APPLY_NOW).IsWindowEnabled());
    sheet.m_pageB.SetModified();
    EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW).IsWindowEnabled());
    sheet.DestroyWindow();
}

TEST_F(PropertySheetTest, OkValidatesTheActivePageThenAppliesAndCloses) {
    CTestSheet sheet;
    // The responder runs inside DoModal, once the windows exist, and plays the user. It has to be
    // pushed first because DoModal returns only when the sheet is closed.
    PushModalResponder([&](CDialog&) {
        // 11 is above the limit of 10, so the first OK must show the message, focus the field and
        // keep the sheet open. After the change to 9 the second OK goes through.
        sheet.m_pageA.SetDlgItemText(ID_LEVEL, "11");
        sheet.m_pageB.SetDlgItemText(ID_NAME, "com2");
        sheet.GetDlgItem(IDOK).Click();
        EXPECT_TRUE(sheet.IsOpen());
        EXPECT_EQ(m_boxes.Count("Please enter an integer between 0 and 10."), 1);
        EXPECT_TRUE(sheet.m_pageA.GetDlgItem(ID_LEVEL).HasFocus());
        sheet.m_pageA.SetDlgItemText(ID_LEVEL, "9");
        sheet.GetDlgItem(IDOK).Click();
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(sheet.m_pageA.m_nLevel, 9);
    // Two "sheet 1" entries but a single "A ok" show that the refused OK stopped before any page
    // was applied.
    EXPECT_EQ(sheet.m_log, (Log{"A active", "sheet 1", "sheet 1", "A ok", "B ok"}));
    // Closing destroys the page windows, yet the values read from them stay in the members, as the
    // 9 above shows.
    EXPECT_FALSE(sheet.m_pageA.GetDlgItem(ID_LEVEL).IsValid());
    EXPECT_FALSE(sheet.HasWindow());
}

TEST_F(PropertySheetTest, DefaultOkCanCloseWithAnotherResult) {
    CTestSheet sheet;
    sheet.m_bRefuse = true;
    // Each DoModal uses up one responder, so the second run below needs its own.
    PushModalResponder([](CDialog& d) { d.GetDlgItem(IDOK).Click(); });
    EXPECT_EQ(sheet.DoModal(), 0);
    // The members survive; the next run opens on them.
    sheet.m_bRefuse = false;
    PushModalResponder([](CDialog& d) {
        // The cast holds because the dialog passed in is the sheet whose DoModal is running.
        auto& s = static_cast<CTestSheet&>(d);
        EXPECT_EQ(s.m_pageB.GetDlgItemText(ID_NAME), "port");
        d.GetDlgItem(IDOK).Click();
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
}

TEST_F(PropertySheetTest, EscAndCloseBoxCancelTheSheet) {
    for (bool bEsc : {true, false}) {
        CTestSheet sheet;
        PushModalResponder([&](CDialog& d) {
            if (bEsc) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // The key goes to an edit field on the page, not to the sheet, so it has to find
                // its way up from the control that would have the focus.
                QCoreApplication::sendEvent(sheet.m_pageA.GetDlgItem(ID_LEVEL).widget(), &press);
            } else {
                d.GetDialogWidget()->close();
            }
        });
        EXPECT_EQ(sheet.DoModal(), IDCANCEL) << bEsc;
        // There is no "sheet 2" entry: Esc and the close box do not pass through the sheet's
        // OnCommand, which would have kept it open. That is how a sheet that reuses Cancel as
        // "Save" can still be cancelled.
        EXPECT_EQ(sheet.m_log, (Log{"A active", "A cancel"})) << bEsc;
    }
}

TEST_F(PropertySheetTest, PageChangesAskTheLeavingPage) {
    CTestSheet sheet;
    EXPECT_TRUE(sheet.SetActivePage(1)); // before the window: the page it opens on
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(sheet.GetTabControl()->currentIndex(), 1);
    // Leaving page B reads its fields first; a text field accepts any content, so the change goes
    // through.
    EXPECT_TRUE(sheet.SetActivePage(&sheet.m_pageA));
    EXPECT_EQ(sheet.GetActivePage(), &sheet.m_pageA);

    // An invalid value keeps page A.
    sheet.m_pageA.SetDlgItemText(ID_LEVEL, "x");
    // "x" is not a number, so reading page A fails and the change is refused. The sheet's index
    // and the tab strip must agree on 0 afterwards.
    EXPECT_FALSE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(sheet.GetTabControl()->currentIndex(), 0);
    EXPECT_EQ(m_boxes.Count("Please enter an integer."), 1);
    // The sheet has pages 0 and 1, so index 5 is refused.
    EXPECT_FALSE(sheet.SetActivePage(5));
    // Neither refused change leaves an entry, so no page was told that it became active.
    EXPECT_EQ(sheet.m_log, (Log{"B active", "A active"}));
    sheet.DestroyWindow();
}

} // namespace

TEST_F(PropertySheetTest, APageCaptionShowsItsAmpersand) {
    static const DialogTemplate s_tmpl = PageTemplate(303, "Serial Port & Modbus Setting", {});
    // The page is declared before the sheet and so destroyed after it, which keeps the sheet from
    // holding a dead page.
    CPropertyPage page(s_tmpl);
    CPropertySheet sheet(QStringLiteral("Sheet"));
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    // Doubled for the tab strip, which takes a single & as a mnemonic marker.
    EXPECT_EQ(sheet.GetTabControl()->tabText(0), "Serial Port && Modbus Setting");
    sheet.DestroyWindow();
}

TEST_F(PropertySheetTest, AWindowLetGoOnAnotherPageOutlivesItsSheetQuietly) {
    {
        CTestSheet sheet;
        ASSERT_TRUE(sheet.Create());
        // The second page must be the current one. As the strip loses its pages the current tab
        // changes, and that change must not reach the sheet, which no longer exists by then.
        ASSERT_TRUE(sheet.SetActivePage(1));
        sheet.DestroyWindow();
    }
    // Qt takes the tab strip apart now, page by page, after the sheet object is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

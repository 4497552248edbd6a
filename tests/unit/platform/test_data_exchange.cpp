// Data exchange between controls and members: parsing, the standard prompts, where reading
// stops and what the members hold afterwards.
#include "platform/dialog.h"
#include "platform/message_box.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Puts a dialog's controls and its member variables through CDialog::UpdateData and compares both
// sides after each pass. ExchangeTemplate lays out the controls, and CExchangeDlg ties them to
// members in DoDataExchange, whose order decides which bad field is reported first. The table test
// types four texts, reads them once and checks the members, the recorded prompt and the focus. The
// other tests cover the fill during Create(), the typing limit, the -1 readings, and the refusal
// to exchange while there is no window.
constexpr int ID_INT = 101;  // signed, 5..1000
constexpr int ID_UINT = 102; // unsigned, 1024..65535
constexpr int ID_TEXT = 103; // at most 15 characters
constexpr int ID_LAST = 104; // signed, 10..1000
// The exchange names just this first button; the rest of the group is found from it. The member
// holds a position in the group, not an id: 0 for A, 1 for B.
constexpr int ID_RADIO_A = 201;
constexpr int ID_RADIO_B = 202;
constexpr int ID_CHECK = 301;
constexpr int ID_COMBO = 401;

// The static local is built on the first call and lasts until the program ends, so the returned
// reference stays good for any dialog built from it.
const DialogTemplate& ExchangeTemplate() {
    // The Group flag on A opens the radio group and the one on the check box closes it. The label
    // placed between A and B is there to show that a control of another kind does not split the
    // group.
    static const DialogTemplate s_tmpl{
        900,
        "Exchange",
        "Times New Roman",
        10,
        200,
        120,
        dlgstyle::ModalFrame | dlgstyle::SysMenu,
        {
            {IDOK, ControlKind::DefPushButton, "OK", 150, 7, 40, 14},
            {IDCANCEL, ControlKind::PushButton, "Cancel", 150, 24, 40, 14},
            {IDC_STATIC, ControlKind::Static, "Period", 7, 7, 40, 8},
            {ID_INT, ControlKind::Edit, "", 7, 16, 40, 14},
            {ID_UINT, ControlKind::Edit, "", 50, 16, 40, 14},
            {ID_TEXT, ControlKind::Edit, "", 7, 34, 80, 14},
            {ID_LAST, ControlKind::Edit, "", 90, 34, 40, 14},
            {ID_RADIO_A, ControlKind::RadioButton, "A", 7, 52, 40, 10, ctlflag::Group},
            {IDC_STATIC, ControlKind::Static, "between", 50, 52, 40, 8},
            {ID_RADIO_B, ControlKind::RadioButton, "B", 90, 52, 40, 10},
            {ID_CHECK, ControlKind::CheckBox, "Check", 7, 66, 40, 10, ctlflag::Group},
            {ID_COMBO, ControlKind::ComboList, "", 7, 80, 60, 40},
        },
    };
    return s_tmpl;
}

class CExchangeDlg : public CDialog {
public:
    CExchangeDlg() : CDialog(ExchangeTemplate()) {}

    // These starting values differ from whatever the table's texts parse to, so a member that was
    // not written can be told from one that was.
    int m_nInt = 10;
    unsigned m_nUInt = 25122;
    QString m_strText = "abc";
    int m_nLast = 15;
    // Position 1 is button B. The table test clicks A, so a read that gets this far must turn it
    // into 0.
    int m_nRadio = 1;
    int m_bCheck = 1;
    int m_nCombo = 1;

    // The strings go in before the base call because that call fills the controls from the
    // members, and selecting entry 1 needs a list that already has entries.
    bool OnInitDialog() override {
        for (const char* item : {"zero", "one", "two"})
            GetDlgItem(ID_COMBO).AddString(item);
        return CDialog::OnInitDialog();
    }

protected:
    // One body serves both directions, with pDX carrying which one is running. The DDV calls take
    // no control id, so each must directly follow the DDX call of its own field; otherwise the
    // prompt would put the focus on the wrong edit.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, ID_INT, m_nInt);
        // The check runs after the member has been stored, so a number that parses but is out of
        // range stays in the member: "4" leaves m_nInt at 4 although the read fails.
        DDV_MinMaxInt(pDX, m_nInt, 5, 1000);
        DDX_Text(pDX, ID_UINT, m_nUInt);
        DDV_MinMaxUInt(pDX, m_nUInt, 1024, 65535);
        DDX_Text(pDX, ID_TEXT, m_strText);
        // On the fill pass this call also gives the edit its typing limit of 15; nothing in the
        // template sets one.
        DDV_MaxChars(pDX, m_strText, 15);
        DDX_Text(pDX, ID_LAST, m_nLast);
        DDV_MinMaxInt(pDX, m_nLast, 10, 1000);
        DDX_Radio(pDX, ID_RADIO_A, m_nRadio);
        DDX_Check(pDX, ID_CHECK, m_bCheck);
        DDX_CBIndex(pDX, ID_COMBO, m_nCombo);
    }
};

// One row holds the texts to enter and the state expected after a single read. In a failing row
// the fields before the failure hold new values and those after it hold old ones: "unsigned_minus"
// expects 6 from the first edit, then 25122, "abc" and 15 untouched.
struct ExchangeCase {
    // Becomes part of the test's name, so it must be unique in the table and use just letters,
    // digits and underscores.
    const char* name;
    // Paired by index with the ids array in the test, so both must keep the same order.
    const char* texts[4]; // ID_INT, ID_UINT, ID_TEXT, ID_LAST
    const char* prompt;   // nullptr: all valid
    // Looked at only when prompt is set; the valid row leaves it 0.
    int focusId;
    int nInt;
    unsigned nUInt;
    const char* text;
    int nLast;
};

// Listings and failure messages show the case by its name, not as raw bytes.
void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.name;
}

// Old values: 10, 25122, "abc", 15.
const ExchangeCase EXCHANGE_CASES[] = {
    {"all_valid", {"7", "2000", "hello", "20"}, nullptr, 0, 7, 2000, "hello", 20},
    {"blanks_and_signs",
     {" +42\t", " 1024 ", "", "-0"},
     "Please enter an integer between 10 and 1000.",
     ID_LAST,
     42,
     1024,
     "",
     0},
    {"letters",
     {"abc", "2000", "x", "20"},
     "Please enter an integer.",
     ID_INT,
     10,
     25122,
     "abc",
     15},
    {"empty", {"", "2000", "x", "20"}, "Please enter an integer.", ID_INT, 10, 25122, "abc", 15},
    {"trailing_junk",
     {"12x", "2000", "x", "20"},
     "Please enter an integer.",
     ID_INT,
     10,
     25122,
     "abc",
     15},
    {"inner_blank",
     {"1 2", "2000", "x", "20"},
     "Please enter an integer.",
     ID_INT,
     10,
     25122,
     "abc",
     15},
    {"int_overflow",
     {"2147483648", "2000", "x", "20"},
     "Please enter an integer.",
     ID_INT,
     10,
     25122,
     "abc",
     15},
    {"int_min_parses_then_range",
     {"-2147483648", "2000", "x", "20"},
     "Please enter an integer between 5 and 1000.",
     ID_INT,
     -2147483647 - 1,
     25122,
     "abc",
     15},
    {"below_range_is_stored",
     {"4", "2000", "x", "20"},
     "Please enter an integer between 5 and 1000.",
     ID_INT,
     4,
     25122,
     "abc",
     15},
    {"unsigned_minus",
     {"6", "-1", "x", "20"},
     "Please enter a positive integer.",
     ID_UINT,
     6,
     25122,
     "abc",
     15},
    {"unsigned_overflow",
     {"6", "4294967296", "x", "20"},
     "Please enter a positive integer.",
     ID_UINT,
     6,
     25122,
     "abc",
     15},
    {"unsigned_max_then_range",
     {"6", "4294967295", "x", "20"},
     "Please enter an integer between 1024 and 65535.",
     ID_UINT,
     6,
     4294967295u,
     "abc",
     15},
    {"too_many_chars",
     {"6", "2000", "0123456789abcdef", "20"},
     "Please enter no more than 15 characters.",
     ID_TEXT,
     6,
     2000,
     "0123456789abcdef",
     15},
    {"last_field_range",
     {"6", "2000", "0123456789abcde", "5"},
     "Please enter an integer between 10 and 1000.",
     ID_LAST,
     6,
     2000,
     "0123456789abcde",
     5},
};

// The rows separate parse failures from range failures. 2147483648 is one above the largest int,
// so it does not parse and the old 10 stays, while -2147483648 just fits, is stored and then fails
// the range 5..1000.
class DataExchangeTable : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(DataExchangeTable, StopsAtFirstFailureWithItsPrompt) {
    const ExchangeCase& c = GetParam();
    // Must exist before the read, so that a prompt lands in Calls() instead of waiting for a user.
    CMessageBoxRecorder boxes;
    CExchangeDlg dlg;
    // Creation fills the edits from the members, so the case's texts have to be set after it or
    // they would be overwritten.
    ASSERT_TRUE(dlg.Create());
    const int ids[4] = {ID_INT, ID_UINT, ID_TEXT, ID_LAST};
    // Text set by the program bypasses the typing limit, as a paste into the field would not.
    for (int i = 0; i < 4; ++i)
        dlg.SetDlgItemText(ids[i], c.texts[i]);
    // Makes the group differ from m_nRadio, which shows later whether the read got past the edits.
    dlg.GetDlgItem(ID_RADIO_A).Click();

    bool bValid = dlg.UpdateData(true);

    EXPECT_EQ(bValid, c.prompt == nullptr);
    EXPECT_EQ(dlg.m_nInt, c.nInt);
    EXPECT_EQ(dlg.m_nUInt, c.nUInt);
    EXPECT_EQ(dlg.m_strText, QString(c.text));
    EXPECT_EQ(dlg.m_nLast, c.nLast);
    if (c.prompt) {
        // Fatal on purpose, since the lines below index the first call.
        ASSERT_EQ(boxes.Calls().size(), 1u);
        EXPECT_EQ(boxes.Calls()[0].text, QString(c.prompt));
        EXPECT_EQ(boxes.Calls()[0].caption, AfxGetAppTitle());
        // The type also carries the button bits; the mask leaves the icon alone for the
        // comparison.
        EXPECT_EQ(boxes.Calls()[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
        EXPECT_TRUE(dlg.GetDlgItem(c.focusId).HasFocus());
        // With the whole text selected, the next key typed replaces the bad entry.
        EXPECT_TRUE(dlg.GetDlgItem(c.focusId).HasSelectedAll());
        // Controls after the failing one are not read.
        EXPECT_EQ(dlg.m_nRadio, 1);
    } else {
        EXPECT_TRUE(boxes.Calls().empty());
        EXPECT_EQ(dlg.m_nRadio, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DataExchangeTable, ::testing::ValuesIn(EXCHANGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The members are set before Create() because the fill happens inside it.
TEST(DataExchange, FillShowsMembersAndLimitsTheTextEdit) {
    CExchangeDlg dlg;
    dlg.m_nRadio = 1;
    dlg.m_bCheck = 0;
    dlg.m_nCombo = 2;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetDlgItemText(ID_INT), "10");
    EXPECT_EQ(dlg.GetDlgItemText(ID_UINT), "25122");
    EXPECT_EQ(dlg.GetDlgItemText(ID_TEXT), "abc");
    EXPECT_EQ(dlg.GetDlgItem(ID_RADIO_A).GetCheck(), 0);
    EXPECT_EQ(dlg.GetDlgItem(ID_RADIO_B).GetCheck(), 1);
    EXPECT_EQ(dlg.GetDlgItem(ID_CHECK).GetCheck(), 0);
    EXPECT_EQ(dlg.GetDlgItem(ID_COMBO).GetCurSel(), 2);
    EXPECT_EQ(dlg.GetDlgItem(ID_TEXT).GetLimitText(), 15);

    auto* edit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(ID_TEXT).widget());
    ASSERT_NE(edit, nullptr);
    // Fourteen characters, one short of the limit: 'e' makes fifteen and is taken, 'f' would be
    // the sixteenth and is refused.
    edit->setText("0123456789abcd");
    edit->setCursorPosition(edit->text().size());
    for (char ch : {'e', 'f'}) {
        // The edit inserts the event's text, not its key code, so one code serves for both
        // letters.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(QChar(ch)));
        QCoreApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(edit->text(), "0123456789abcde");
}

TEST(DataExchange, RadioCheckAndListReadBack) {
    CExchangeDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // Nothing checked in the group reads as -1; nothing selected in the list as -1.
    dlg.GetDlgItem(ID_RADIO_B).SetCheck(0);
    dlg.GetDlgItem(ID_CHECK).SetCheck(0);
    dlg.GetDlgItem(ID_COMBO).SetCurSel(-1);
    // Having no choice is a valid reading, not a failure, so the read still returns true.
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_nRadio, -1);
    EXPECT_EQ(dlg.m_bCheck, 0);
    EXPECT_EQ(dlg.m_nCombo, -1);

    dlg.GetDlgItem(ID_RADIO_B).Click();
    dlg.GetDlgItem(ID_RADIO_A).Click(); // the group is exclusive across the label between
    dlg.GetDlgItem(ID_CHECK).Click();
    dlg.GetDlgItem(ID_COMBO).SetCurSel(0);
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_nRadio, 0);
    EXPECT_EQ(dlg.GetDlgItem(ID_RADIO_B).GetCheck(), 0);
    EXPECT_EQ(dlg.m_bCheck, 1);
    EXPECT_EQ(dlg.m_nCombo, 0);
}

// Covers both ends of the window's life. The "500" typed before EndDialog is never read, so the
// member still holds 10, and asking for a control afterwards gives an invalid handle that can be
// tested.
TEST(DataExchange, NoWindowNoExchange) {
    CExchangeDlg dlg;
    EXPECT_FALSE(dlg.UpdateData(true));
    ASSERT_TRUE(dlg.Create());
    dlg.SetDlgItemText(ID_INT, "500");
    dlg.EndDialog(IDOK);
    EXPECT_FALSE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_nInt, 10);
    EXPECT_FALSE(dlg.GetDlgItem(ID_INT).IsValid());
}

} // namespace

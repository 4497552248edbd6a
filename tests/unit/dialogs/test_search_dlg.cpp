/*
 * Drives the search dialog as a user would and checks what it reports, what it enables and what
 * its members hold afterwards. Members are set before Create, which shows them in the controls; OK
 * and Cancel both read the controls back into the members. Tests either press buttons on a dialog
 * opened with Create, or queue a responder that acts while DoModal runs. A CMessageBoxRecorder in
 * most of the tests collects the messages, so that both a missing and an unexpected one are
 * noticed.
 */
#include "dialog_test_support.h"

#include "dialogs/search_dlg.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <QAccessible>

namespace {

// One TTL entry, the button pressed and the outcome. The member's value afterwards matters because
// a number out of range is still stored, whereas text that is not a number leaves the member
// alone.
struct TtlCase {
    const char* text;
    bool bMulticast; // with Broadcast chosen the TTL edit is disabled, yet read and checked
    Press press;
    const char* message;
    bool bStaysOpen;
    unsigned nTTL; // member afterwards
};

// Two failures behave differently. A number outside 1 to 128 keeps the dialog open even on Cancel,
// and the member takes it, as with 129. Text that is no positive integer, such as "abc" or "-1",
// leaves the member at its default of 1; it holds the dialog open on OK, but Cancel still closes
// it after the message.
const TtlCase TTL_CASES[] = {
    {"0", true, Press::Ok, "Please enter an integer between 1 and 128.", true, 0},
    {"0", false, Press::Cancel, "Please enter an integer between 1 and 128.", true, 0},
    {"129", false, Press::Ok, "Please enter an integer between 1 and 128.", true, 129},
    {"129", true, Press::Cancel, "Please enter an integer between 1 and 128.", true, 129},
    {"abc", true, Press::Ok, "Please enter a positive integer.", true, 1},
    {"abc", true, Press::Cancel, "Please enter a positive integer.", false, 1},
    {"-1", false, Press::Cancel, "Please enter a positive integer.", false, 1},
};

TEST(SearchDlg, TtlOutsideItsRangeOrNotANumberIsReported) {
    for (const TtlCase& c : TTL_CASES) {
        SCOPED_TRACE(testing::Message()
                     << "TTL \"" << c.text << "\", " << (c.bMulticast ? "Multicast" : "Broadcast")
                     << ", " << PressName(c.press));
        CMessageBoxRecorder boxes;
        CSearchDlg dlg;
        // Method 0 is Multicast and 1 is Broadcast. It is set before Create because that is when
        // the members reach the controls.
        dlg.m_nSearchMethod = c.bMulticast ? 0 : 1;
        ASSERT_TRUE(dlg.Create());
        dlg.SetDlgItemText(IDC_EDIT_TTL, QString::fromUtf8(c.text));
        PressButton(dlg, c.press);

        // Exactly one box: a bad TTL must not be reported a second time by a later check.
        ASSERT_EQ(boxes.Calls().size(), 1u) << Texts(boxes).toStdString();
        EXPECT_EQ(boxes.Calls()[0].text.toStdString(), c.message);
        EXPECT_EQ(dlg.IsOpen(), c.bStaysOpen);
        // A disabled edit cannot take the focus, so this is checked only when Multicast has
        // enabled the TTL edit.
        if (c.bStaysOpen && c.bMulticast) {
            EXPECT_TRUE(dlg.GetDlgItem(IDC_EDIT_TTL).HasFocus());
        }
        EXPECT_EQ(dlg.m_nTTL, c.nTTL);
    }
}

// Snapshot of the four fields that depend on the chosen method.
struct Enabled {
    bool bMulticastIP, bTTL, bLoopback, bBroadcastIP;
};

Enabled EnabledState(CSearchDlg& dlg) {
    return {dlg.GetDlgItem(IDC_EDIT_MULTICAST_IP).IsWindowEnabled(),
            dlg.GetDlgItem(IDC_EDIT_TTL).IsWindowEnabled(),
            dlg.GetDlgItem(IDC_CHECK_LOOPBACK).IsWindowEnabled(),
            dlg.GetDlgItem(IDC_EDIT_BROADCAST_IP).IsWindowEnabled()};
}

// The TTL and loopback fields go with the multicast address, and the broadcast address is their
// opposite: exactly one address edit is enabled at a time. Callers add a SCOPED_TRACE, since a
// failure in here would not tell which step led to it.
void ExpectMulticastFields(CSearchDlg& dlg, bool bMulticast) {
    Enabled e = EnabledState(dlg);
    EXPECT_EQ(e.bMulticastIP, bMulticast);
    EXPECT_EQ(e.bTTL, bMulticast);
    EXPECT_EQ(e.bLoopback, bMulticast);
    EXPECT_EQ(e.bBroadcastIP, !bMulticast);
}

TEST(SearchDlg, TheChosenMethodEnablesItsOwnFields) {
    CMessageBoxRecorder boxes;
    CSearchDlg dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetDlgItem(IDC_RADIO_BROADCAST).GetCheck(), 1);
    EXPECT_EQ(dlg.GetDlgItem(IDC_RADIO_MULTICAST).GetCheck(), 0);
    {
        SCOPED_TRACE("opened with Broadcast");
        ExpectMulticastFields(dlg, false);
    }
    EXPECT_FALSE(dlg.GetDlgItem(IDC_EDIT_BROADCAST_PORT).IsWindowVisible());
    EXPECT_FALSE(dlg.GetDlgItem(IDC_EDIT_MULTICAST_PORT).IsWindowVisible());

    // The click alone updates both the member and the enabled fields; no OK is needed in between.
    dlg.GetDlgItem(IDC_RADIO_MULTICAST).Click();
    EXPECT_EQ(dlg.m_nSearchMethod, 0);
    {
        SCOPED_TRACE("after clicking Multicast");
        ExpectMulticastFields(dlg, true);
    }
    dlg.GetDlgItem(IDC_RADIO_BROADCAST).Click();
    EXPECT_EQ(dlg.m_nSearchMethod, 1);
    {
        SCOPED_TRACE("after clicking Broadcast again");
        ExpectMulticastFields(dlg, false);
    }
    // The same object is opened again below, so the first window has to go first. The members
    // outlive it.
    dlg.DestroyWindow();

    // The next opening shows the method that the members hold.
    dlg.m_nSearchMethod = 0;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetDlgItem(IDC_RADIO_MULTICAST).GetCheck(), 1);
    {
        SCOPED_TRACE("opened with Multicast");
        ExpectMulticastFields(dlg, true);
    }
    EXPECT_TRUE(boxes.Calls().empty()) << Texts(boxes).toStdString();
}

TEST(SearchDlg, SearchAndCancelBothKeepWhatWasRead) {
    // Comes before the dialog, because the default broadcast address is chosen from this mode when
    // the dialog is constructed. Without it the result would depend on the environment.
    CLoopbackOnlyMode mode(false);
    CMessageBoxRecorder boxes;
    CSearchDlg dlg;
    EXPECT_EQ(dlg.m_strBroadcastIP.toStdString(), "255.255.255.255");
    EXPECT_EQ(dlg.m_strMulticastIP.toStdString(), "225.1.2.3");
    EXPECT_EQ(dlg.m_nTTL, 1u);
    EXPECT_EQ(dlg.m_nSearchMethod, 1);
    EXPECT_EQ(dlg.m_bLoopback, 1);

    // Queued before DoModal, which does not return until the dialog closes. Each DoModal uses up
    // one responder, so none may be left at the end.
    PushModalResponder([](CDialog& d) {
        d.GetDlgItem(IDC_RADIO_MULTICAST).Click();
        d.SetDlgItemText(IDC_EDIT_MULTICAST_IP, QStringLiteral("239.0.0.7"));
        d.SetDlgItemText(IDC_EDIT_TTL, QStringLiteral("32"));
        // The box starts checked, so one click turns the member from 1 to 0.
        d.GetDlgItem(IDC_CHECK_LOOPBACK).Click();
        d.GetDlgItem(IDOK).Click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_nSearchMethod, 0);
    EXPECT_EQ(dlg.m_strMulticastIP.toStdString(), "239.0.0.7");
    EXPECT_EQ(dlg.m_nTTL, 32u);
    EXPECT_EQ(dlg.m_bLoopback, 0);

    // Cancel does not search, but what it read applies to the next search.
    PushModalResponder([](CDialog& d) {
        d.GetDlgItem(IDC_RADIO_BROADCAST).Click();
        d.SetDlgItemText(IDC_EDIT_BROADCAST_IP, QStringLiteral("127.255.255.255"));
        d.GetDlgItem(IDCANCEL).Click();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_nSearchMethod, 1);
    EXPECT_EQ(dlg.m_strBroadcastIP.toStdString(), "127.255.255.255");
    // The TTL edit is disabled once Broadcast is chosen, yet the 32 from the first search is still
    // there.
    EXPECT_EQ(dlg.m_nTTL, 32u);
    EXPECT_TRUE(boxes.Calls().empty()) << Texts(boxes).toStdString();
    EXPECT_EQ(PendingModalResponders(), 0);
}

// Without a lab the program runs in loopback-only mode, where 255.255.255.255 cannot be sent
// to; the default then is the loopback broadcast, so that Search works out of the box.
TEST(SearchDlg, BroadcastDefaultFollowsTheLoopbackOnlyMode) {
    for (bool bLoopbackOnly : {false, true}) {
        SCOPED_TRACE(bLoopbackOnly ? "loopback only" : "normal");
        // Declared before the dialog so that the mode is in force when the default is set, and
        // restored at the end of each round.
        CLoopbackOnlyMode mode(bLoopbackOnly);
        CMessageBoxRecorder boxes;
        CSearchDlg dlg;
        EXPECT_EQ(dlg.m_strBroadcastIP.toStdString(),
                  bLoopbackOnly ? "127.255.255.255" : "255.255.255.255");
        PushModalResponder([](CDialog& d) { d.GetDlgItem(IDOK).Click(); });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        // Checked again after OK: the default must pass the address check and come back from the
        // edit unchanged.
        EXPECT_EQ(dlg.m_strBroadcastIP.toStdString(),
                  bLoopbackOnly ? "127.255.255.255" : "255.255.255.255");
        EXPECT_EQ(dlg.m_strMulticastIP.toStdString(), "225.1.2.3");
        EXPECT_TRUE(boxes.Calls().empty()) << Texts(boxes).toStdString();
    }
}

// Only the chosen method's address is checked, when the user confirms; a wrong one keeps the
// dialog open with a message that names the field.
TEST(SearchDlg, AWrongAddressOfTheChosenMethodIsRefused) {
    // %1 is the field and %2 the text as typed, which may be empty and then shows as two quotes.
    const QString NOT_AN_ADDRESS = QStringLiteral(
        "The %1 address \"%2\" is not an IPv4 address. Please enter four numbers from 0 to "
        "255 separated by dots, such as 192.168.0.50.");
    const QString NOT_A_GROUP = QStringLiteral(
        "The Multicast IP address \"%1\" is not a multicast group. Please enter an address "
        "from 224.0.0.0 to 239.255.255.255.");
    const struct {
        bool bMulticast;
        const char* typed;
        QString message; // empty: accepted
    } cases[] = {
        {false, "192.168.0.2555", NOT_AN_ADDRESS.arg("Broadcast IP", "192.168.0.2555")},
        {false, "", NOT_AN_ADDRESS.arg("Broadcast IP", "")},
        {false, "192.168.0.255", QString()},
        {false, "192.168.000.255", QString()},
        {true, "225.1.2.3x", NOT_AN_ADDRESS.arg("Multicast IP", "225.1.2.3x")},
        {true, "225.1.2", NOT_AN_ADDRESS.arg("Multicast IP", "225.1.2")},
        {true, "192.168.0.3", NOT_A_GROUP.arg("192.168.0.3")},
        {true, "240.0.0.1", NOT_A_GROUP.arg("240.0.0.1")},
        {true, "223.255.255.255", NOT_A_GROUP.arg("223.255.255.255")},
        {true, "224.0.0.0", QString()},
        {true, "239.255.255.255", QString()},
        {true, "225.001.002.003", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bMulticast ? "Multicast " : "Broadcast ") + c.typed);
        CMessageBoxRecorder boxes;
        CSearchDlg dlg;
        dlg.m_nSearchMethod = c.bMulticast ? 0 : 1;
        ASSERT_TRUE(dlg.Create());
        const int id = c.bMulticast ? IDC_EDIT_MULTICAST_IP : IDC_EDIT_BROADCAST_IP;
        dlg.SetDlgItemText(id, QString::fromLatin1(c.typed));
        // The other method's field may hold anything: it is not used.
        dlg.SetDlgItemText(c.bMulticast ? IDC_EDIT_BROADCAST_IP : IDC_EDIT_MULTICAST_IP,
                           QStringLiteral("junk"));
        dlg.GetDlgItem(IDOK).Click();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(boxes.Calls().empty()) << Texts(boxes).toStdString();
            EXPECT_FALSE(dlg.IsOpen());
            EXPECT_EQ(dlg.GetModalResult(), IDOK);
            continue;
        }
        ASSERT_EQ(boxes.Calls().size(), 1u) << Texts(boxes).toStdString();
        EXPECT_EQ(boxes.Calls()[0].text, c.message);
        EXPECT_TRUE(dlg.IsOpen());
        // The refused text stays in the field with the focus on it, so the user can correct it
        // instead of typing it again.
        EXPECT_EQ(dlg.GetDlgItemText(id), QString::fromLatin1(c.typed));
        EXPECT_TRUE(dlg.GetDlgItem(id).HasFocus());
    }
}

TEST(SearchDlg, TheMethodChoicesAreRadioButtonsToAssistiveTechnology) {
    CSearchDlg dlg;
    ASSERT_TRUE(dlg.Create());
    for (int id : {IDC_RADIO_MULTICAST, IDC_RADIO_BROADCAST}) {
        QAccessibleInterface* pAcc =
            QAccessible::queryAccessibleInterface(dlg.GetDlgItem(id).widget());
        ASSERT_NE(pAcc, nullptr) << id;
        EXPECT_EQ(pAcc->role(), QAccessible::RadioButton) << id;
    }
    // Still one choice at a time, and the program may still uncheck one.
    dlg.GetDlgItem(IDC_RADIO_MULTICAST).Click();
    EXPECT_EQ(dlg.GetDlgItem(IDC_RADIO_BROADCAST).GetCheck(), 0);
    dlg.GetDlgItem(IDC_RADIO_BROADCAST).Click();
    EXPECT_EQ(dlg.GetDlgItem(IDC_RADIO_MULTICAST).GetCheck(), 0);
    // Qt by itself refuses to uncheck the checked button of an exclusive group, so SetCheck(0) has
    // to get round that to leave neither radio checked.
    dlg.GetDlgItem(IDC_RADIO_BROADCAST).SetCheck(0);
    EXPECT_EQ(dlg.GetDlgItem(IDC_RADIO_BROADCAST).GetCheck(), 0);
}

// Fifteen characters are enough for the longest dotted address, 255.255.255.255.
TEST(SearchDlg, AddressEditsTakeAtMostFifteenCharacters) {
    CMessageBoxRecorder boxes;
    CSearchDlg dlg;
    dlg.m_nSearchMethod = 0; // both address edits typed into below must be enabled in turn
    ASSERT_TRUE(dlg.Create());
    for (int id : {IDC_EDIT_MULTICAST_IP, IDC_EDIT_BROADCAST_IP}) {
        SCOPED_TRACE(id);
        if (id == IDC_EDIT_BROADCAST_IP)
            dlg.GetDlgItem(IDC_RADIO_BROADCAST).Click();
        QLineEdit* edit = Edit(dlg, id);
        ASSERT_NE(edit, nullptr);
        // A disabled edit ignores keys, so the limit would not be what stopped the character.
        ASSERT_TRUE(edit->isEnabled());
        // Fourteen characters, one below the limit: the first '9' must go in and the second must
        // be dropped. The first proves that typing works at all.
        edit->setText(QStringLiteral("10.20.30.40.50"));
        TypeAtEnd(edit, QLatin1Char('9'));
        ASSERT_EQ(edit->text().toStdString(), "10.20.30.40.509"); // the 15th goes in
        TypeAtEnd(edit, QLatin1Char('9'));
        EXPECT_EQ(edit->text().toStdString(), "10.20.30.40.509");
    }
    EXPECT_TRUE(boxes.Calls().empty()) << Texts(boxes).toStdString();
}

} // namespace

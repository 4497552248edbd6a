#include "dialog_test_support.h"

#include "dialogs/search_dlg.h"
#include "res/resource.h"

#include <gtest/gtest.h>

namespace {

struct TtlCase {
    const char* text;
    bool bMulticast; // with Broadcast chosen the TTL edit is disabled, yet read and checked
    Press press;
    const char* message;
    bool bStaysOpen;
    unsigned nTTL; // member afterwards
};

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
        dlg.m_nSearchMethod = c.bMulticast ? 0 : 1;
        ASSERT_TRUE(dlg.Create());
        dlg.SetDlgItemText(IDC_EDIT_TTL, QString::fromUtf8(c.text));
        PressButton(dlg, c.press);

        ASSERT_EQ(boxes.Calls().size(), 1u) << Texts(boxes).toStdString();
        EXPECT_EQ(boxes.Calls()[0].text.toStdString(), c.message);
        EXPECT_EQ(dlg.IsOpen(), c.bStaysOpen);
        if (c.bStaysOpen && c.bMulticast) {
            EXPECT_TRUE(dlg.GetDlgItem(IDC_EDIT_TTL).HasFocus());
        }
        EXPECT_EQ(dlg.m_nTTL, c.nTTL);
    }
}

struct Enabled {
    bool bMulticastIP, bTTL, bLoopback, bBroadcastIP;
};

Enabled EnabledState(CSearchDlg& dlg) {
    return {dlg.GetDlgItem(IDC_EDIT_MULTICAST_IP).IsWindowEnabled(),
            dlg.GetDlgItem(IDC_EDIT_TTL).IsWindowEnabled(),
            dlg.GetDlgItem(IDC_CHECK_LOOPBACK).IsWindowEnabled(),
            dlg.GetDlgItem(IDC_EDIT_BROADCAST_IP).IsWindowEnabled()};
}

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
    CLoopbackOnlyMode mode(false);
    CMessageBoxRecorder boxes;
    CSearchDlg dlg;
    EXPECT_EQ(dlg.m_strBroadcastIP.toStdString(), "255.255.255.255");
    EXPECT_EQ(dlg.m_strMulticastIP.toStdString(), "225.1.2.3");
    EXPECT_EQ(dlg.m_nTTL, 1u);
    EXPECT_EQ(dlg.m_nSearchMethod, 1);
    EXPECT_EQ(dlg.m_bLoopback, 1);

    PushModalResponder([](CDialog& d) {
        d.GetDlgItem(IDC_RADIO_MULTICAST).Click();
        d.SetDlgItemText(IDC_EDIT_MULTICAST_IP, QStringLiteral("239.0.0.7"));
        d.SetDlgItemText(IDC_EDIT_TTL, QStringLiteral("32"));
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
    EXPECT_EQ(dlg.m_nTTL, 32u);
    EXPECT_TRUE(boxes.Calls().empty()) << Texts(boxes).toStdString();
    EXPECT_EQ(PendingModalResponders(), 0);
}

// Without a lab the program runs in loopback-only mode, where 255.255.255.255 cannot be sent
// to; the default then is the loopback broadcast, so that Search works out of the box.
TEST(SearchDlg, BroadcastDefaultFollowsTheLoopbackOnlyMode) {
    for (bool bLoopbackOnly : {false, true}) {
        SCOPED_TRACE(bLoopbackOnly ? "loopback only" : "normal");
        CLoopbackOnlyMode mode(bLoopbackOnly);
        CMessageBoxRecorder boxes;
        CSearchDlg dlg;
        EXPECT_EQ(dlg.m_strBroadcastIP.toStdString(),
                  bLoopbackOnly ? "127.255.255.255" : "255.255.255.255");
        PushModalResponder([](CDialog& d) { d.GetDlgItem(IDOK).Click(); });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.m_strBroadcastIP.toStdString(),
                  bLoopbackOnly ? "127.255.255.255" : "255.255.255.255");
        EXPECT_EQ(dlg.m_strMulticastIP.toStdString(), "225.1.2.3");
        EXPECT_TRUE(boxes.Calls().empty()) << Texts(boxes).toStdString();
    }
}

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
        ASSERT_TRUE(edit->isEnabled());
        edit->setText(QStringLiteral("10.20.30.40.50"));
        TypeAtEnd(edit, QLatin1Char('9'));
        ASSERT_EQ(edit->text().toStdString(), "10.20.30.40.509"); // the 15th goes in
        TypeAtEnd(edit, QLatin1Char('9'));
        EXPECT_EQ(edit->text().toStdString(), "10.20.30.40.509");
    }
    EXPECT_TRUE(boxes.Calls().empty()) << Texts(boxes).toStdString();
}

} // namespace

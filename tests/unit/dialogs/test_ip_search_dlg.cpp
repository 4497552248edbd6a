#include "dialog_test_support.h"

#include "dialogs/ip_search_dlg.h"
#include "res/resource.h"

#include <gtest/gtest.h>

namespace {

// A wrong address, the empty one too, is refused when the user confirms: a message naming
// the field, the dialog open with the text selected for correction.
TEST(IPSearchDlg, AWrongOrEmptyAddressIsRefusedAndStaysForCorrection) {
    const QString MESSAGE = QStringLiteral(
        "The IP address \"%1\" is not an IPv4 address. Please enter four numbers from 0 to "
        "255 separated by dots, such as 192.168.0.50.");
    for (const char* typed :
         {"", "192.168.0.999", "192.168.O.11", "10.1", "10.0.0.5 ", "1.2.3.4.5"}) {
        SCOPED_TRACE(typed);
        CMessageBoxRecorder boxes;
        CIPSearchDlg dlg;
        ASSERT_TRUE(dlg.Create());
        dlg.SetDlgItemText(IDC_EDIT_IP, QString::fromLatin1(typed));
        dlg.GetDlgItem(IDOK).Click();
        ASSERT_EQ(boxes.Calls().size(), 1u) << Texts(boxes).toStdString();
        EXPECT_EQ(boxes.Calls()[0].text, MESSAGE.arg(QString::fromLatin1(typed)));
        EXPECT_TRUE(dlg.IsOpen());
        EXPECT_EQ(dlg.GetDlgItemText(IDC_EDIT_IP), QString::fromLatin1(typed));
        EXPECT_TRUE(dlg.GetDlgItem(IDC_EDIT_IP).HasFocus());

        // Corrected, it closes; leading zeros are decimal and taken as typed.
        dlg.SetDlgItemText(IDC_EDIT_IP, QStringLiteral("192.168.0.050"));
        dlg.GetDlgItem(IDOK).Click();
        EXPECT_FALSE(dlg.IsOpen());
        EXPECT_EQ(dlg.GetModalResult(), IDOK);
        EXPECT_EQ(dlg.m_strIP.toStdString(), "192.168.0.050");
        EXPECT_EQ(boxes.Calls().size(), 1u);
    }
}

TEST(IPSearchDlg, CancelClosesAndKeepsTheAddressTyped) {
    CMessageBoxRecorder boxes;
    CIPSearchDlg dlg;
    dlg.m_strIP = QStringLiteral("10.1.2.1");
    for (Press press : {Press::Cancel, Press::CloseBox}) {
        SCOPED_TRACE(PressName(press));
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.GetDlgItemText(IDC_EDIT_IP).toStdString(), "10.1.2.1");
        QLineEdit* edit = Edit(dlg, IDC_EDIT_IP);
        ASSERT_NE(edit, nullptr);
        edit->setText(QStringLiteral("not an address"));
        TypeAtEnd(edit, QLatin1Char('!')); // the 15th character goes in, a 16th does not
        TypeAtEnd(edit, QLatin1Char('!'));
        PressButton(dlg, press);
        EXPECT_FALSE(dlg.IsOpen());
        EXPECT_EQ(dlg.GetModalResult(), IDCANCEL);
        EXPECT_EQ(dlg.m_strIP.toStdString(), "not an address!");
        dlg.m_strIP = QStringLiteral("10.1.2.1");
    }
    EXPECT_TRUE(boxes.Calls().empty()) << Texts(boxes).toStdString();
}

} // namespace

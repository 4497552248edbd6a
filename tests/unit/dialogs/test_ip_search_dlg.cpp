#include "dialog_test_support.h"

#include "dialogs/ip_search_dlg.h"
#include "res/resource.h"

#include <gtest/gtest.h>

namespace {

TEST(IPSearchDlg, EmptyAddressIsSearchedAsTyped) {
    CMessageBoxRecorder boxes;
    CIPSearchDlg dlg;
    EXPECT_EQ(dlg.m_strIP.toStdString(), "192.168.0.3");
    PushModalResponder([](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_EDIT_IP).toStdString(), "192.168.0.3");
        EXPECT_FALSE(d.GetDlgItem(IDC_EDIT_IP_PORT).IsWindowVisible());
        d.SetDlgItemText(IDC_EDIT_IP, QString());
        d.GetDlgItem(IDOK).Click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.m_strIP.isEmpty());
    EXPECT_TRUE(boxes.Calls().empty()) << Texts(boxes).toStdString();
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

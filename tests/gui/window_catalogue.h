#pragma once
// Every window of the program built offscreen, one after another, for the tests that look
// at all of them alike (names, tab order, clipped text).
#include "app/about_dlg.h"
#include "app/main_dlg.h"
#include "dialogs/ip_search_dlg.h"
#include "dialogs/search_dlg.h"
#include "dialogs/setting_dlg.h"
#include "res/resources.h"
#include "setup/password_dlg.h"
#include "unit/setup/setup_test_support.h"
#include "unit/upgrade/upgrade_test_support.h"
#include "upgrade/upgrade_dlg.h"

#include <gtest/gtest.h>

#include <QTabWidget>

#include <functional>

namespace qvltest {

struct WindowUnderTest {
    QString name;
    QWidget* widget;
};

// Calls visit with each window shown; the main window is the one given.
inline void ForEachWindow(CMainDlg& main,
                          const std::function<void(const WindowUnderTest&)>& visit) {
    InitQvlResources();
    CConfigHome home;
    main.GetWidget()->show();
    visit({QStringLiteral("main window"), main.GetWidget()});
    main.GetWidget()->hide();

    auto dialog = [&](const QString& name, CDialog& dlg) {
        ASSERT_TRUE(dlg.Create()) << name.toStdString();
        dlg.GetWidget()->show();
        visit({name, dlg.GetWidget()});
        dlg.DestroyWindow();
    };
    CSettingDlg setting;
    dialog(QStringLiteral("Setting"), setting);
    CSearchDlg search;
    dialog(QStringLiteral("Searching"), search);
    CIPSearchDlg ipSearch;
    dialog(QStringLiteral("IP Searching"), ipSearch);
    CUpgradeDlg upgrade;
    dialog(QStringLiteral("Firmware Upgrade"), upgrade);
    CPasswordDlg password;
    dialog(QStringLiteral("Check Password"), password);
    CAboutDlg about;
    dialog(QStringLiteral("About"), about);

    CSheetOwner owner;
    CDeviceSetupMain sheet{&owner};
    owner.m_pSheet = &sheet;
    ASSERT_TRUE(sheet.Create());
    sheet.GetWidget()->show();
    visit({QStringLiteral("setup sheet"), sheet.GetWidget()});
    QTabWidget* tabs = sheet.GetTabControl();
    for (int i = 0; i < 2; ++i) {
        tabs->setCurrentIndex(i);
        CWnd& page = i == 0 ? static_cast<CWnd&>(sheet.m_pageNetwork)
                            : static_cast<CWnd&>(sheet.m_pageSerial);
        visit({i == 0 ? QStringLiteral("network page") : QStringLiteral("serial page"),
               page.GetWidget()});
    }
    sheet.DestroyWindow();
}

} // namespace qvltest

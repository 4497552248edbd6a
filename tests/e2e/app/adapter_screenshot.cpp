// The README's picture of two adapters: the main window after a search on "All adapters" in
// a lab with a second device network, the second fleet's first row selected. Run by
// scripts/adapter-screenshot.sh under Xvfb; not a test. Usage: adapter_screenshot OUT.png
#include "lab_support.h"

#include "app/main_dlg.h"
#include "gui/main_dlg_probe.h"
#include "platform/message_box.h"
#include "res/resource.h"
#include "res/resources.h"

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

using namespace qvle2e;

int main(int argc, char** argv) {
    std::string why;
    if (argc != 2 || !InsideLab(&why) || qEnvironmentVariableIsEmpty("QVL_LAB2")) {
        std::fprintf(stderr,
                     "usage: adapter_screenshot OUT.png (inside a lab with two networks) %s\n",
                     why.c_str());
        return 2;
    }
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    AfxSetAppTitle(QStringLiteral("QVL"));
    InitQvlResources();

    CMessageBoxRecorder boxes;
    CMainDlg dlg;
    if (!dlg.Create())
        return 1;
    dlg.GetWidget()->show();
    dlg.OnAdapterChosen(ALL_ADAPTERS);
    PushModalResponder([](CDialog& search) {
        search.GetDlgItem(IDC_RADIO_BROADCAST).Click();
        search.SetDlgItemText(IDC_EDIT_BROADCAST_IP, Lab().broadcast);
        search.GetDlgItem(IDOK).Click();
    });
    dlg.OnSearch();
    WaitUntil([&] { return !dlg.IsTimerRunning(TIMER_BROADCAST_SEARCH); }, 20000);
    for (int row = 0; row < CMainDlgProbe(dlg).m_listDevices.GetItemCount(); ++row)
        if (CMainDlgProbe(dlg).m_strRowAdapter[row] == qEnvironmentVariable("QVL_LAB2_PC_IF")) {
            dlg.OnClickDeviceList(row, 2);
            break;
        }
    WaitUntil([] { return false; }, 300); // painted
    const bool ok = dlg.GetWidget()->grab().save(QString::fromLocal8Bit(argv[1]));
    std::printf("%s %s\n", ok ? "saved" : "could not save", argv[1]);
    return ok ? 0 : 1;
}

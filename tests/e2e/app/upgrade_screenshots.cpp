// The README's pictures of the upgrade: the upgrade dialog as it opens for a checked device,
// and the main window during the transfer. Run by scripts/upgrade-screenshots.sh under Xvfb
// inside a lab of the demo fleet; not a test. Usage: upgrade_screenshots DIALOG.png RUN.png
#include "lab_support.h"

#include "app/main_dlg.h"
#include "gui/main_dlg_probe.h"
#include "platform/message_box.h"
#include "res/resource.h"
#include "res/resources.h"

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace qvle2e;

namespace {

bool Save(QWidget* widget, const char* path) {
    QApplication::processEvents();
    const bool ok = widget && widget->grab().save(QString::fromLocal8Bit(path));
    std::printf("%s %s\n", ok ? "saved" : "could not save", path);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string why;
    if (argc != 3 || !InsideLab(&why)) {
        std::fprintf(stderr, "usage: upgrade_screenshots DIALOG.png RUN.png (inside the lab) %s\n",
                     why.c_str());
        return 2;
    }
    QApplication app(argc, argv);
    AfxSetAppTitle(QStringLiteral("QVL"));
    InitQvlResources();
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());

    // An image for the first device's module: 200000 bytes, so that the transfer takes long
    // enough to be seen.
    const QString image = config.path() + QStringLiteral("/press-m4100-v1106.bin");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    QByteArray bytes(200000, '\x5A');
    bytes.replace(100000, 10, QByteArray("QEV-M4100\0", 10));
    file.write(bytes);
    file.close();

    CMessageBoxRecorder boxes; // every question answered Yes
    CMainDlg dlg;
    if (!dlg.Create())
        return 1;
    PushModalResponder([](CDialog& search) {
        search.GetDlgItem(IDC_RADIO_BROADCAST).Click();
        search.SetDlgItemText(IDC_EDIT_BROADCAST_IP, Lab().broadcast);
        search.GetDlgItem(IDOK).Click();
    });
    dlg.OnSearch();
    WaitUntil([&] { return !dlg.IsTimerRunning(TIMER_BROADCAST_SEARCH); }, 20000);
    if (CMainDlgProbe(dlg).m_listDevices.GetItemCount() == 0)
        return 1;
    dlg.OnClickDeviceList(0, 2);

    bool shotDialog = false;
    PushModalResponder([&](CDialog& upgrade) {
        upgrade.SetDlgItemText(IDC_EDIT_FIRMWARE_PATH, image);
        upgrade.GetDialogWidget()->adjustSize();
        WaitUntil([] { return false; }, 300); // painted
        shotDialog = Save(upgrade.GetDialogWidget(), argv[1]);
        upgrade.GetDlgItem(IDOK).Click();
    });
    // On the lab's veth pair the transfer is over in a few milliseconds: pace the event loop
    // (2 ms of sleep per turn) so that the picture catches it half way.
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [] { ::usleep(2000); });
    pace.start(0);
    dlg.OnUpgrade();
    // Mid-transfer: the bar about half way to 200.
    bool shotRun = false;
    WaitUntil(
        [&] {
            if (!shotRun && dlg.GetDlgItem(IDC_PROGRESS).GetPos() >= 90) {
                WaitUntil([] { return false; }, 50);
                shotRun = Save(dlg.GetWidget(), argv[2]);
            }
            return shotRun || !CMainDlgProbe(dlg).IsFirmwareRunning();
        },
        60000);
    return shotDialog && shotRun ? 0 : 1;
}

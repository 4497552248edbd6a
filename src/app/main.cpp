#include "app/main_app.h"
#include "platform/dialog_template.h"
#include "platform/font_warmup.h"
#include "platform/message_box.h"
#include "res/resources.h"

#include "qvl_version.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

namespace {

// The about box's words: the product's name as the caption writes it, and its sentence.
// clang-format off
const char USAGE[] =
    "Usage: qvl [--help | --version]\n"
    "\n"
    QVL_PRODUCT_NAME " " QVL_VERSION "\n"
    QVL_DESCRIPTION "\n"
    "\n"
    "Environment:\n"
    "  QVL_LOOPBACK_ONLY=1  send nothing outside 127.0.0.0/8 (demonstration on loopback)\n";
// clang-format on

} // namespace

CMainApp g_theApp;

int main(int argc, char** argv) {
    // The options are handled before QApplication exists, so they also work where no display is
    // available. Other arguments are passed over.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("qvl " QVL_VERSION "\n", stdout);
            return 0;
        }
    }

    StartFontWarmUp();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QVL"));
    AfxSetAppTitle(QStringLiteral("QVL"));
    InitQvlResources();
    QApplication::setWindowIcon(LoadIconFile(QStringLiteral(":/res/icon128.png")));

    // The result is dropped, so the exit status is 0 even after the sockets notice.
    g_theApp.InitInstance();
    return 0;
}

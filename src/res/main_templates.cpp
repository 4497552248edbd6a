// Dialogs 100 (about box) and 102 (the main window), in dialog units. Control order is the
// tab order.
#include "res/resource.h"

#include "platform/wnd.h"

#include "qvl_version.h"

namespace {

using K = ControlKind;
using namespace ctlflag;

// Same face and size as in the Setting and search dialogs, but a separate constant: a change of
// look has to be made in each template file.
const QString DIALOG_FONT = QStringLiteral("Times New Roman");
constexpr int DIALOG_FONT_SIZE = 10;

} // namespace

const DialogTemplate& AboutDialogTemplate() {
    static const DialogTemplate s_tmpl{
        IDD_ABOUTBOX,
        QStringLiteral("About QVL"),
        DIALOG_FONT,
        DIALOG_FONT_SIZE,
        235,
        62,
        dlgstyle::ModalFrame | dlgstyle::SysMenu,
        {
            {IDC_STATIC, K::Bitmap, QStringLiteral(":/res/icon128.png"), 9, 9, 24, 24},
            {IDC_STATIC, K::Static, QStringLiteral(QVL_PRODUCT_NAME " Version " QVL_VERSION), 42,
             10, 130, 9},
            {IDC_STATIC, K::Static, QStringLiteral(QVL_DESCRIPTION), 42, 23, 130, 26, Multiline},
            {IDOK, K::DefPushButton, QStringLiteral("OK"), 182, 9, 45, 14, Group},
        },
    };
    return s_tmpl;
}

const DialogTemplate& MainDialogTemplate() {
    static const DialogTemplate s_tmpl{
        IDD_QVL_DIALOG,
        QStringLiteral(QVL_PRODUCT_NAME " " QVL_VERSION),
        DIALOG_FONT,
        DIALOG_FONT_SIZE,
        443,
        289,
        dlgstyle::ModalFrame | dlgstyle::SysMenu | dlgstyle::MinimizeBox,
        {
            {IDC_STATIC, K::Bitmap, QStringLiteral(":/res/banner138.png"), 7, 7, 430, 44},
            {IDC_STATIC, K::GroupBox, QStringLiteral("QVL Setting"), 7, 55, 63, 33},
            {IDC_BUTTON_SETTING, K::PushButton, QStringLiteral("Setting"), 13, 65, 50, 18},
            {IDC_STATIC, K::GroupBox, QStringLiteral("QVL Function"), 7, 93, 63, 185},
            {IDC_BUTTON_SEARCH, K::DefPushButton, QStringLiteral("Search"), 13, 104, 50, 18},
            {IDC_BUTTON_IP_SEARCH, K::PushButton, QStringLiteral("IP Search"), 13, 128, 50, 18},
            {IDC_BUTTON_DEVICE_SETUP, K::PushButton, QStringLiteral("Device Setup"), 13, 152, 50,
             18},
            {IDC_BUTTON_WEB_BROWSER, K::PushButton, QStringLiteral("Web Browser"), 13, 176, 50, 19},
            {IDC_BUTTON_RESTORE, K::PushButton, QStringLiteral("Restore"), 13, 200, 50, 19},
            {IDC_BUTTON_REBOOT, K::PushButton, QStringLiteral("Reboot"), 13, 224, 50, 19},
            {IDC_BUTTON_UPGRADE, K::PushButton, QStringLiteral("Upgrade"), 13, 248, 50, 18},
            {IDC_STATIC, K::GroupBox, QStringLiteral("Device Status List"), 74, 55, 359, 192},
            {IDC_DEVICE_LIST, K::ListView, QString(), 78, 66, 351, 176},
            {IDC_STATIC, K::Static, QStringLiteral("QVL Status:"), 241, 254, 42, 8},
            {IDC_STATIC_STATUS, K::Static, QStringLiteral("Idle"), 286, 253, 143, 10},
            {IDC_STATIC, K::Static, QStringLiteral("Progress:"), 245, 267, 32, 8},
            {IDC_PROGRESS, K::Progress, QString(), 286, 266, 143, 11},
            {IDC_STATIC, K::Static, QStringLiteral("Current Time:"), 73, 252, 42, 8, Hidden},
            {IDC_STATIC_CLOCK, K::Static, QString(), 117, 250, 45, 10, Hidden},
            {IDC_STATIC, K::Static, QStringLiteral("Start till now:"), 73, 264, 41, 8, Hidden},
            {IDC_STATIC_ELAPSED, K::Static, QString(), 117, 264, 45, 10, Hidden},
        },
    };
    return s_tmpl;
}

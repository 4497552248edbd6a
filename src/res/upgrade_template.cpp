// Dialog 150 "Firmware Upgrade", in dialog units. Control order is the tab order: the path
// and its browse button, the boot-loader address, the period, then the buttons.
#include "res/resource.h"

#include "platform/wnd.h"

namespace {

using K = ControlKind;
using namespace ctlflag;

} // namespace

// Uses the font "System" at size 10 where the other templates take Times New Roman, so a change to
// their font constants does not reach this dialog. The browse button has no caption, and the
// Hidden bitmap holding the icon path lies over it, from x 222 to 238 against 221 to 240; moving
// one means moving the other. The action button needs both of its flags: Group starts a new group
// after the notes, and Multiline lets the long caption wrap in a button 53 units wide and 30 high.
const DialogTemplate& UpgradeDialogTemplate() {
    // Initialised on the first call and shared from then on. The Hidden web address label starts
    // at y 134, just below the Cancel button, which ends at 130.
    static const DialogTemplate s_tmpl{
        IDD_UPGRADE,
        QStringLiteral("Firmware Upgrade"),
        QStringLiteral("System"),
        10,
        253,
        153,
        dlgstyle::ModalFrame | dlgstyle::SysMenu,
        {
            {IDC_STATIC, K::GroupBox, QStringLiteral("Production Firmware Path"), 7, 4, 239, 32},
            {IDC_EDIT_FIRMWARE_PATH, K::Edit, QString(), 13, 15, 204, 14},
            {IDC_BUTTON_BROWSE, K::PushButton, QString(), 221, 14, 19, 16},
            {IDC_ICON_BROWSE, K::Bitmap, QStringLiteral(":/res/icon140.png"), 222, 14, 16, 16,
             Hidden},
            {IDC_STATIC, K::GroupBox, QStringLiteral("IP Address for Boot Loader"), 7, 40, 104, 32},
            {IDC_IP_BOOT_LOADER, K::IpAddress, QString(), 13, 52, 92, 14},
            {IDC_STATIC, K::GroupBox, QStringLiteral("Timer"), 115, 40, 131, 32},
            {IDC_STATIC, K::Static, QStringLiteral("Upgrade Period "), 120, 55, 52, 8},
            {IDC_EDIT_UPGRADE_PERIOD, K::Edit, QString(), 172, 52, 22, 14, Number},
            {IDC_STATIC, K::Static, QStringLiteral("(sec / device)"), 196, 55, 48, 8},
            {IDC_STATIC, K::GroupBox, QStringLiteral("Firmware Upgrade Notes"), 7, 76, 180, 70},
            {IDC_STATIC, K::Static,
             QStringLiteral("1. Set a proper IP address with the same segment as the IP address "
                            "of your PC"),
             13, 87, 170, 17},
            {IDC_STATIC, K::Static, QStringLiteral("2. Select a correct Velmor firmware code"), 13,
             106, 170, 9},
            {IDC_STATIC, K::Static, QStringLiteral("3. Disable Windows Firewall"), 13, 118, 170, 9},
            {IDC_STATIC, K::Static, QStringLiteral("4. Enable only one network card on your PC"),
             13, 130, 170, 9},
            {IDOK, K::DefPushButton, QStringLiteral("Upgrade Firmware"), 193, 80, 53, 30,
             Group | Multiline},
            {IDCANCEL, K::PushButton, QStringLiteral("Cancel"), 193, 116, 53, 14},
            {IDC_STATIC, K::Static, QStringLiteral("Web address"), 193, 134, 50, 8, Hidden},
        },
    };
    return s_tmpl;
}

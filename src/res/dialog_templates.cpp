// Dialogs 129 "Setting", 130 "Searching" and 131 "IP Searching", in dialog units.
// Control order is the tab order: the fields first, then the buttons. The two search radios
// are adjacent so that they form one group, ended by the Group flag on the control after them.
#include "res/resource.h"

#include "platform/wnd.h"

namespace {

using K = ControlKind;
using namespace ctlflag;

// Shared by the three templates below, so a flag added here reaches all of them at once.
constexpr unsigned MODAL_STYLE = dlgstyle::ModalFrame | dlgstyle::SysMenu;
// This string is a namespace-scope object that each template reads on its first call. The order in
// which separate source files initialise such objects is not fixed, so a template must not be
// requested from another file's static initialiser.
const QString DIALOG_FONT = QStringLiteral("Times New Roman");
constexpr int DIALOG_FONT_SIZE = 10;

} // namespace

// Builds the template on the first call and hands out the same object afterwards, so the reference
// stays valid while the program runs. The four numbers of a control are x, y, width and height:
// the outer box at 7, 7 with size 177 by 76 ends at 184, 83, left of the OK button at 194. A
// search period of 10 in its (100ms) field means one second.
const DialogTemplate& SettingDialogTemplate() {
    static const DialogTemplate s_tmpl{
        IDD_SETTING,
        QStringLiteral("Setting"),
        DIALOG_FONT,
        DIALOG_FONT_SIZE,
        239,
        137,
        MODAL_STYLE,
        {
            {IDC_STATIC, K::GroupBox, QStringLiteral("Timer setting"), 7, 7, 177, 76},
            // Thin boxes that divide the group into its three fields.
            {IDC_STATIC, K::GroupBox, QString(), 93, 10, 2, 34},
            {IDC_STATIC, K::GroupBox, QString(), 93, 46, 2, 34},
            {IDC_STATIC, K::GroupBox, QString(), 7, 42, 177, 5},
            {IDC_STATIC, K::Static, QStringLiteral("Search period"), 13, 16, 60, 8},
            {IDC_EDIT_SEARCH_PERIOD, K::Edit, QString(), 13, 25, 40, 14},
            {IDC_STATIC, K::Static, QStringLiteral("(100ms)"), 55, 31, 30, 8},
            {IDC_STATIC, K::Static, QStringLiteral("Restore period"), 102, 17, 60, 8},
            {IDC_EDIT_RESTORE_PERIOD, K::Edit, QString(), 103, 26, 40, 14},
            {IDC_STATIC, K::Static, QStringLiteral("(100ms)"), 147, 32, 30, 8},
            {IDC_STATIC, K::Static, QStringLiteral("Reboot period"), 13, 52, 60, 8},
            {IDC_EDIT_REBOOT_PERIOD, K::Edit, QString(), 13, 61, 40, 14},
            {IDC_STATIC, K::Static, QStringLiteral("(sec / unit)"), 55, 67, 37, 8},
            {IDOK, K::DefPushButton, QStringLiteral("OK"), 194, 7, 38, 14, Group},
            {IDCANCEL, K::PushButton, QStringLiteral("Cancel"), 194, 24, 38, 14},
        },
    };
    return s_tmpl;
}

// Multicast fields fill the left column from x 13, broadcast fields the right one from x 110.
// Group on the Multicast radio opens the radio group; a control with Group placed between the two
// radios would split them, and they would no longer exclude each other. The port labels and edits
// are Hidden but still part of the template, so their numbers still refer to real controls.
const DialogTemplate& SearchDialogTemplate() {
    static const DialogTemplate s_tmpl{
        IDD_SEARCH,
        QStringLiteral("Searching"),
        DIALOG_FONT,
        DIALOG_FONT_SIZE,
        254,
        96,
        MODAL_STYLE,
        {
            {IDC_STATIC, K::GroupBox, QStringLiteral("Searching Setting"), 7, 7, 197, 81},
            {IDC_RADIO_MULTICAST, K::RadioButton, QStringLiteral("Multicast"), 9, 17, 45, 10,
             Group},
            {IDC_RADIO_BROADCAST, K::RadioButton, QStringLiteral("Broadcast"), 106, 17, 47, 10},
            {IDC_STATIC, K::Static, QStringLiteral("IP"), 13, 26, 10, 8, Group},
            {IDC_EDIT_MULTICAST_IP, K::Edit, QString(), 13, 34, 86, 14},
            {IDC_STATIC, K::Static, QStringLiteral("TTL"), 13, 51, 16, 8},
            {IDC_EDIT_TTL, K::Edit, QString(), 13, 59, 36, 14},
            {IDC_CHECK_LOOPBACK, K::CheckBox, QStringLiteral("Loopback"), 13, 76, 46, 10},
            {IDC_STATIC, K::Static, QStringLiteral("Port"), 60, 52, 18, 8, Hidden},
            {IDC_EDIT_MULTICAST_PORT, K::Edit, QString(), 60, 60, 40, 14, Hidden},
            {IDC_STATIC, K::Static, QStringLiteral("IP"), 110, 26, 10, 8},
            {IDC_EDIT_BROADCAST_IP, K::Edit, QString(), 110, 34, 86, 14},
            {IDC_STATIC, K::Static, QStringLiteral("Port"), 111, 51, 18, 8, Hidden},
            {IDC_EDIT_BROADCAST_PORT, K::Edit, QString(), 111, 59, 40, 14, Hidden},
            {IDOK, K::DefPushButton, QStringLiteral("Search"), 207, 7, 40, 14, Group},
            {IDCANCEL, K::PushButton, QStringLiteral("Cancel"), 207, 24, 40, 14},
        },
    };
    return s_tmpl;
}

// The port pair is Hidden, which leaves the IP edit as the one visible field. Its number, 1006, is
// also the main window's Reboot button, so it has to be looked up in this dialog.
const DialogTemplate& IPSearchDialogTemplate() {
    static const DialogTemplate s_tmpl{
        IDD_IP_SEARCH,
        QStringLiteral("IP Searching"),
        DIALOG_FONT,
        DIALOG_FONT_SIZE,
        191,
        47,
        MODAL_STYLE,
        {
            {IDC_STATIC, K::Static, QStringLiteral("IP"), 11, 7, 10, 8},
            {IDC_EDIT_IP, K::Edit, QString(), 11, 17, 85, 14},
            {IDC_STATIC, K::Static, QStringLiteral("Port"), 103, 7, 18, 8, Hidden},
            {IDC_EDIT_IP_PORT, K::Edit, QString(), 103, 17, 40, 14, Hidden},
            {IDOK, K::DefPushButton, QStringLiteral("Search"), 146, 7, 38, 14, Group},
            {IDCANCEL, K::PushButton, QStringLiteral("Cancel"), 146, 24, 38, 14},
        },
    };
    return s_tmpl;
}

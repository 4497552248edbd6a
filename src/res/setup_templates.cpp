// Dialogs 132 (network page), 134 (serial and Modbus page) and 142 (Check Password), in dialog
// units. Control order is the tab order, and every label comes right before the field it
// names, which gives the field its accessible name.
#include "res/resource.h"

#include "platform/wnd.h"

namespace {

using K = ControlKind;
using namespace ctlflag;

const QString DIALOG_FONT = QStringLiteral("Times New Roman");
constexpr int DIALOG_FONT_SIZE = 10;

std::vector<ControlTemplate> NetworkPageControls() {
    std::vector<ControlTemplate> c = {
        {IDC_STATIC, K::Static, QStringLiteral("Device Name"), 10, 10, 66, 8},
        {IDC_EDIT_DEVICE_NAME, K::Edit, QString(), 82, 7, 91, 14},
        {IDC_STATIC, K::Static, QStringLiteral("MAC Address"), 10, 28, 66, 8},
        {IDC_EDIT_MAC, K::Edit, QString(), 82, 25, 91, 14, Disabled},
        {IDC_STATIC, K::Static, QStringLiteral("DHCP"), 10, 47, 40, 8},
        {IDC_LIST_DHCP, K::ComboList, QString(), 82, 46, 91, 59},
        {IDC_RADIO_SERVER, K::RadioButton, QStringLiteral("Server/Master"), 7, 61, 59, 10, Group},
        {IDC_STATIC, K::Static, QStringLiteral("Listening IP"), 21, 71, 58, 8},
        {IDC_EDIT_DYNAMIC_IP, K::Edit, QString(), 82, 68, 91, 14, Disabled},
        {IDC_EDIT_STATIC_IP, K::Edit, QString(), 82, 68, 91, 14},
        {IDC_STATIC, K::Static, QStringLiteral("Data listening port"), 21, 89, 60, 8},
        {IDC_EDIT_DATA_PORT, K::Edit, QString(), 82, 86, 91, 14},
        {IDC_RADIO_CLIENT, K::RadioButton, QStringLiteral("Client/Slave"), 7, 102, 62, 10},
        // Group ends the mode radios. The table's headings name its columns, not one field.
        {IDC_STATIC, K::Static, QStringLiteral("UID Range"), 26, 113, 44, 8, Group | NotALabel},
        {IDC_STATIC, K::Static, QStringLiteral("Client/Slave IP Address"), 77, 112, 76, 8,
         NotALabel},
        {IDC_STATIC, K::Static, QStringLiteral("Port"), 157, 113, 20, 8, NotALabel},
    };
    for (int r = 0; r < 8; ++r) {
        const int y = 126 + 16 * r;
        const int yAddress = r == 0 ? y - 2 : y; // the client destination sits 2 units higher
        c.push_back({IDC_UID_START[r], K::Edit, QString(), 12, y, 21, 14});
        c.push_back({IDC_STATIC, K::Static, QStringLiteral("To"), 39, y + 3, 12, 8, NotALabel});
        c.push_back({IDC_UID_END[r], K::Edit, QString(), 55, y, 18, 14});
        c.push_back({IDC_UID_IP[r], K::Edit, QString(), 76, yAddress, 74, 14});
        c.push_back({IDC_UID_PORT[r], K::Edit, QString(), 152, yAddress, 25, 14});
    }
    const std::vector<ControlTemplate> right = {
        {IDC_STATIC, K::Static, QStringLiteral("Module Name"), 182, 10, 78, 8},
        {IDC_EDIT_MODULE_NAME, K::Edit, QString(), 266, 7, 91, 14, Disabled},
        {IDC_STATIC, K::Static, QStringLiteral("Netmask"), 183, 35, 78, 8},
        {IDC_EDIT_NETMASK, K::Edit, QString(), 266, 30, 91, 14},
        {IDC_STATIC, K::Static, QStringLiteral("Gateway"), 184, 52, 78, 8},
        {IDC_EDIT_GATEWAY, K::Edit, QString(), 266, 49, 91, 14},
        {IDC_STATIC, K::Static, QStringLiteral("DNS Server"), 184, 70, 78, 8},
        {IDC_EDIT_DNS, K::Edit, QString(), 266, 67, 91, 14},
        {IDC_STATIC, K::Static, QStringLiteral("Transmit Time/Plus"), 184, 88, 80, 8},
        {IDC_EDIT_TRANSMIT_TIME, K::Edit, QString(), 266, 84, 91, 14},
        {IDC_STATIC, K::Static, QStringLiteral("Heart Beat"), 185, 105, 78, 8},
        {IDC_LIST_HEART_BEAT, K::ComboList, QString(), 266, 103, 42, 59},
        {IDC_STATIC, K::Static, QStringLiteral("Maximun Connection"), 185, 125, 80, 8},
        {IDC_LIST_MAX_CONNECTION, K::ComboList, QString(), 266, 123, 42, 59},
        {IDC_STATIC, K::Static, QStringLiteral("TCP Keep Alive Timer"), 184, 143, 81, 8},
        {IDC_LIST_KEEP_ALIVE, K::ComboList, QString(), 266, 141, 42, 59},
        {IDC_STATIC, K::Static, QStringLiteral("New Password"), 183, 162, 80, 8},
        {IDC_EDIT_NEW_PASSWORD, K::Edit, QString(), 266, 158, 40, 15, Password},
        {IDC_STATIC, K::Static, QStringLiteral("(0~65535)"), 313, 161, 44, 8},
        {IDC_STATIC, K::Static, QStringLiteral("Firmware Version"), 185, 180, 78, 8},
        {IDC_EDIT_FIRMWARE_VERSION, K::Edit, QString(), 266, 177, 39, 15, Disabled},
        {IDC_STATIC, K::GroupBox, QStringLiteral("Data Packet Type"), 186, 195, 89, 49},
        {IDC_CHECK_UDP, K::CheckBox, QStringLiteral("UDP"), 191, 205, 30, 10},
        {IDC_CHECK_AUTO_CONNECT, K::CheckBox, QStringLiteral("Auto connect after reboot"), 202, 215,
         62, 15, Multiline},
        {IDC_CHECK_TCP, K::CheckBox, QStringLiteral("TCP"), 191, 232, 29, 10},
        {IDC_STATIC, K::GroupBox, QStringLiteral("Management Packet Type"), 276, 195, 89, 49},
        {IDC_CHECK_BROADCAST, K::CheckBox, QStringLiteral("Broadcast"), 282, 209, 47, 10},
        {IDC_CHECK_MULTICAST, K::CheckBox, QStringLiteral("Multicast"), 281, 223, 45, 10},
    };
    c.insert(c.end(), right.begin(), right.end());
    return c;
}

// Returns 28 fixed controls followed by a label and an edit for each of 16 input channels, 60 in
// all. The fixed part ends with the two status fields at y 7 and 22, and the channel edits carry
// on below them at the same spacing of 15, the first at 37. Moving the status fields means moving
// the loop's start values too.
std::vector<ControlTemplate> SerialPageControls() {
    std::vector<ControlTemplate> c = {
        {IDC_STATIC, K::GroupBox, QStringLiteral("Serial Port Setting"), 5, 7, 177, 126},
        {IDC_STATIC, K::Static, QStringLiteral("Baud rate"), 13, 25, 90, 8},
        {IDC_LIST_BAUD_RATE, K::ComboList, QString(), 108, 23, 69, 155},
        {IDC_STATIC, K::Static, QStringLiteral("Data bits"), 13, 47, 90, 8},
        {IDC_LIST_DATA_BITS, K::ComboList, QString(), 108, 46, 69, 85},
        {IDC_STATIC, K::Static, QStringLiteral("Parity"), 13, 70, 90, 8},
        {IDC_LIST_PARITY, K::ComboList, QString(), 108, 68, 69, 59},
        {IDC_STATIC, K::Static, QStringLiteral("Stop bits"), 13, 92, 90, 8},
        {IDC_LIST_STOP_BITS, K::ComboList, QString(), 108, 91, 69, 59},
        {IDC_STATIC, K::Static, QStringLiteral("Flow Control"), 13, 116, 90, 8},
        {IDC_LIST_FLOW_CONTROL, K::ComboList, QString(), 108, 114, 69, 59},
        {IDC_STATIC, K::GroupBox, QStringLiteral("Modbus Setting"), 5, 136, 177, 132},
        {IDC_STATIC, K::Static, QStringLiteral("Slave ID"), 12, 150, 92, 8},
        {IDC_EDIT_SLAVE_ID, K::Edit, QString(), 107, 148, 68, 14},
        {IDC_STATIC, K::Static, QStringLiteral("Polling  Setting"), 12, 182, 92, 8},
        {IDC_LIST_POLLING, K::ComboList, QString(), 107, 180, 68, 59},
        {IDC_STATIC, K::Static, QStringLiteral("System Mode"), 12, 198, 92, 8},
        {IDC_LIST_SYSTEM_MODE, K::ComboList, QString(), 107, 196, 68, 59},
        {IDC_STATIC, K::Static, QStringLiteral("Velmor Checksum Setting"), 12, 214, 92, 8},
        {IDC_LIST_CHECKSUM, K::ComboList, QString(), 107, 212, 68, 59},
        {IDC_STATIC, K::Static, QStringLiteral("Power On Mode Output"), 12, 230, 92, 8},
        {IDC_EDIT_POWER_ON_OUTPUT, K::Edit, QString(), 107, 228, 68, 14},
        {IDC_STATIC, K::Static, QStringLiteral("Safe On Mode Output"), 12, 246, 92, 8},
        {IDC_EDIT_SAFE_ON_OUTPUT, K::Edit, QString(), 107, 242, 68, 14},
        {IDC_STATIC, K::Static, QStringLiteral("Digital Output Status"), 189, 9, 78, 8},
        {IDC_EDIT_DO_STATUS, K::Edit, QString(), 270, 7, 68, 14},
        {IDC_STATIC, K::Static, QStringLiteral("Digital Input Status"), 189, 24, 78, 8},
        {IDC_EDIT_DI_STATUS, K::Edit, QString(), 270, 22, 68, 14},
    };
    // Counts from 1 because the caption shows k itself; positions and control numbers use k - 1.
    for (int k = 1; k <= 16; ++k) {
        // The label starts 2 units below the top of its edit, at 39 against 37 for channel 1, and
        // is added first so that it comes right before the field it names.
        c.push_back({IDC_STATIC, K::Static, QStringLiteral("Digital Input CH%1").arg(k), 189,
                     39 + 15 * (k - 1), 78, 8});
        // Channel 16 gets number 1034 + 15 = 1049 and y = 37 + 225 = 262, so it ends at 276, one
        // unit above the page's lower edge at 277. Another channel would need a taller page.
        c.push_back(
            {IDC_EDIT_CHANNEL_FIRST + k - 1, K::Edit, QString(), 270, 37 + 15 * (k - 1), 67, 14});
    }
    return c;
}

} // namespace

// The control list is built once, when the first call initialises the static template; later calls
// do not run NetworkPageControls() again. Child style marks a page that sits inside another
// window, and the list accordingly has no OK or Cancel button.
const DialogTemplate& SetupNetworkPageTemplate() {
    static const DialogTemplate s_tmpl{
        IDD_SETUP_NETWORK,
        QStringLiteral("Network Setting"),
        DIALOG_FONT,
        DIALOG_FONT_SIZE,
        381,
        263,
        dlgstyle::Child,
        NetworkPageControls(),
    };
    return s_tmpl;
}

// Built once like the network page, but larger: 419 by 277 units against 381 by 263. A window that
// holds both pages needs room for the larger one.
const DialogTemplate& SetupSerialPageTemplate() {
    static const DialogTemplate s_tmpl{
        IDD_SETUP_SERIAL,
        QStringLiteral("Serial Port & Modbus Setting"),
        DIALOG_FONT,
        DIALOG_FONT_SIZE,
        419,
        277,
        dlgstyle::Child,
        SerialPageControls(),
    };
    return s_tmpl;
}

// A window of its own with OK and Cancel, unlike the two Child pages. Its edit has number 1011,
// which on the network page is the device name, so the lookup has to go through this dialog. The
// Password flag marks the edit for masked input.
const DialogTemplate& CheckPasswordDialogTemplate() {
    static const DialogTemplate s_tmpl{
        IDD_CHECK_PASSWORD,
        QStringLiteral("Check Password"),
        DIALOG_FONT,
        DIALOG_FONT_SIZE,
        186,
        45,
        dlgstyle::ModalFrame | dlgstyle::SysMenu,
        {
            {IDC_STATIC, K::Static, QStringLiteral("Password"), 9, 10, 40, 8},
            {IDC_EDIT_PASSWORD, K::Edit, QString(), 52, 7, 70, 14, Password},
            {IDOK, K::DefPushButton, QStringLiteral("OK"), 130, 7, 50, 14, Group},
            {IDCANCEL, K::PushButton, QStringLiteral("Cancel"), 130, 24, 50, 14},
        },
    };
    return s_tmpl;
}

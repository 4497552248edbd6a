#pragma once
// Resource numbers: dialogs, controls, strings, bitmaps and icons.

#include "platform/dialog_template.h"

// Dialogs.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_QVL_DIALOG = 102;
constexpr int IDD_SETTING = 129;
constexpr int IDD_SEARCH = 130;
constexpr int IDD_IP_SEARCH = 131;
constexpr int IDD_UPGRADE = 150;

// Icons, bitmaps, strings.
constexpr int IDR_MAINFRAME = 128;
constexpr int IDB_BANNER = 138;
constexpr int IDI_BROWSE = 140;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDS_SOCKETS_INIT_FAILED = 103;
constexpr unsigned IDM_ABOUTBOX = 0x0010;

// Main dialog controls.
constexpr int IDC_BUTTON_SEARCH = 1000;
constexpr int IDC_BUTTON_IP_SEARCH = 1001;
constexpr int IDC_BUTTON_DEVICE_SETUP = 1002;
constexpr int IDC_BUTTON_UPGRADE = 1003;
constexpr int IDC_BUTTON_RESTORE = 1004;
constexpr int IDC_DEVICE_LIST = 1005;
constexpr int IDC_BUTTON_REBOOT = 1006;
constexpr int IDC_BUTTON_SETTING = 1007;
constexpr int IDC_BUTTON_WEB_BROWSER = 1008;
constexpr int IDC_STATIC_CLOCK = 1009;
constexpr int IDC_STATIC_ELAPSED = 1010;
constexpr int IDC_PROGRESS = 1056;
constexpr int IDC_STATIC_STATUS = 1058;

// Setting dialog.
constexpr int IDC_EDIT_SEARCH_PERIOD = 1062;
constexpr int IDC_EDIT_REBOOT_PERIOD = 1063;
constexpr int IDC_EDIT_RESTORE_PERIOD = 1009;

// Search dialog.
constexpr int IDC_RADIO_MULTICAST = 1040;
constexpr int IDC_RADIO_BROADCAST = 1041;
constexpr int IDC_EDIT_MULTICAST_PORT = 1042;
constexpr int IDC_CHECK_LOOPBACK = 1043;
constexpr int IDC_EDIT_TTL = 1044;
constexpr int IDC_EDIT_BROADCAST_IP = 1046;
constexpr int IDC_EDIT_BROADCAST_PORT = 1047;
constexpr int IDC_EDIT_MULTICAST_IP = 1048;

// IP search dialog.
constexpr int IDC_EDIT_IP = 1006;
constexpr int IDC_EDIT_IP_PORT = 1014;

// Upgrade dialog.
constexpr int IDC_EDIT_UPGRADE_PERIOD = 1011;
constexpr int IDC_ICON_BROWSE = 1134;
constexpr int IDC_EDIT_FIRMWARE_PATH = 1135;
constexpr int IDC_BUTTON_BROWSE = 1136;
constexpr int IDC_IP_BOOT_LOADER = 1137;

// String table.
QString LoadResString(int id);

// Dialog templates: 100 and 102 in res/main_templates.cpp, 129 to 131 in
// res/dialog_templates.cpp, 150 in res/upgrade_template.cpp.
const DialogTemplate& AboutDialogTemplate();
const DialogTemplate& MainDialogTemplate();
const DialogTemplate& SettingDialogTemplate();
const DialogTemplate& SearchDialogTemplate();
const DialogTemplate& IPSearchDialogTemplate();
const DialogTemplate& UpgradeDialogTemplate();

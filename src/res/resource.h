/*
 * Gives dialogs, controls and strings the numbers by which the templates and the dialog code refer
 * to them, and declares the functions that turn those numbers into templates and text. A control
 * number has meaning only together with its dialog, because the ranges overlap: 1011 is the device
 * name on the network page, the password in Check Password and the period in the upgrade dialog. A
 * lookup therefore has to start from the right dialog or page, and a new number has to be unique
 * within its own.
 */
#pragma once
// Resource numbers: dialogs, controls, strings, bitmaps and icons.

#include "platform/dialog_template.h"

// Dialogs.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_QVL_DIALOG = 102;
constexpr int IDD_SETTING = 129;
constexpr int IDD_SEARCH = 130;
constexpr int IDD_IP_SEARCH = 131;
constexpr int IDD_SETUP_NETWORK = 132;
constexpr int IDD_SETUP_SERIAL = 134;
constexpr int IDD_CHECK_PASSWORD = 142;
constexpr int IDD_UPGRADE = 150;

// Icons, bitmaps, strings.
constexpr int IDR_MAINFRAME = 128;
constexpr int IDB_BANNER = 138;
constexpr int IDI_BROWSE = 140;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDS_SOCKETS_INIT_FAILED = 103;
// Unsigned, unlike the other numbers, and with the low four bits clear, as Windows asks of a
// command added to a system menu.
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
// Equal to IDC_STATIC_CLOCK, which belongs to the main window; the two do not meet in one dialog.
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

// Setup sheet, network page (dialog 132).
constexpr int IDC_CHECK_AUTO_CONNECT = 1010;
constexpr int IDC_EDIT_DEVICE_NAME = 1011;
constexpr int IDC_EDIT_MAC = 1012;
constexpr int IDC_EDIT_DYNAMIC_IP = 1013;
constexpr int IDC_EDIT_DATA_PORT = 1014;
constexpr int IDC_EDIT_NETMASK = 1015;
constexpr int IDC_EDIT_GATEWAY = 1016;
constexpr int IDC_EDIT_DNS = 1017;
constexpr int IDC_EDIT_STATIC_IP = 1018;
constexpr int IDC_LIST_DHCP = 1019;
constexpr int IDC_LIST_HEART_BEAT = 1020;
constexpr int IDC_LIST_MAX_CONNECTION = 1021;
constexpr int IDC_EDIT_FIRMWARE_VERSION = 1022;
constexpr int IDC_EDIT_MODULE_NAME = 1023;
constexpr int IDC_EDIT_CLIENT_IP = 1032;   // UID row 1 IP
constexpr int IDC_EDIT_CLIENT_PORT = 1033; // UID row 1 port
constexpr int IDC_EDIT_NEW_PASSWORD = 1035;
constexpr int IDC_EDIT_TRANSMIT_TIME = 1036;
constexpr int IDC_LIST_KEEP_ALIVE = 1037;
constexpr int IDC_RADIO_SERVER = 1047;
constexpr int IDC_RADIO_CLIENT = 1048;
constexpr int IDC_CHECK_UDP = 1052;
constexpr int IDC_CHECK_TCP = 1053;
constexpr int IDC_CHECK_BROADCAST = 1054;
constexpr int IDC_CHECK_MULTICAST = 1055;
// The UID range table, rows 1..8 (the row 1 IP and port are the client destination).
constexpr int IDC_UID_START[8] = {1034, 1039, 1040, 1041, 1042, 1043, 1044, 1045};
// The numbers do not run on from row to row: row 1 has 1038, row 2 has 1046 and row 3 has 1049,
// since other controls of the page hold those between. Index the table by row minus one instead of
// adding to the first number.
constexpr int IDC_UID_END[8] = {1038, 1046, 1049, 1050, 1051, 1056, 1057, 1058};
// Entry 0 equals IDC_EDIT_CLIENT_IP, so row 1 and the client destination are one control, and
// changing either number means changing both.
constexpr int IDC_UID_IP[8] = {1032, 1059, 1060, 1061, 1062, 1063, 1064, 1065};
// Entry 0 equals IDC_EDIT_CLIENT_PORT. The network page uses up 1010 to 1023 and 1032 to 1072, so
// a new control there needs a number outside both ranges.
constexpr int IDC_UID_PORT[8] = {1033, 1066, 1067, 1068, 1069, 1070, 1071, 1072};

// Setup sheet, serial and Modbus page (dialog 134).
constexpr int IDC_LIST_DATA_BITS = 1020;
constexpr int IDC_LIST_PARITY = 1021;
constexpr int IDC_LIST_FLOW_CONTROL = 1022;
constexpr int IDC_LIST_STOP_BITS = 1023;
constexpr int IDC_LIST_BAUD_RATE = 1024;
constexpr int IDC_LIST_POLLING = 1026;
constexpr int IDC_LIST_SYSTEM_MODE = 1027;
constexpr int IDC_LIST_CHECKSUM = 1028;
constexpr int IDC_EDIT_POWER_ON_OUTPUT = 1029;
constexpr int IDC_EDIT_SAFE_ON_OUTPUT = 1030;
constexpr int IDC_EDIT_SLAVE_ID = 1031;
constexpr int IDC_EDIT_DO_STATUS = 1032;
constexpr int IDC_EDIT_DI_STATUS = 1033;
// Channel k has number 1034 + k - 1, so the whole run has to stay free of other serial page
// controls.
constexpr int IDC_EDIT_CHANNEL_FIRST = 1034; // channels 1..16: 1034..1049

// Check Password dialog (142).
constexpr int IDC_EDIT_PASSWORD = 1011;

// Upgrade dialog.
constexpr int IDC_EDIT_UPGRADE_PERIOD = 1011;
constexpr int IDC_ICON_BROWSE = 1134;
constexpr int IDC_EDIT_FIRMWARE_PATH = 1135;
constexpr int IDC_BUTTON_BROWSE = 1136;
constexpr int IDC_IP_BOOT_LOADER = 1137;

// String table.
QString LoadResString(int id);

// Dialog templates: 100 and 102 in res/main_templates.cpp, 129 to 131 in
// res/dialog_templates.cpp, 132, 134 and 142 in res/setup_templates.cpp, 150 in
// res/upgrade_template.cpp.
const DialogTemplate& AboutDialogTemplate();
// The reference leads to one shared constant object, so a caller that wants a variant has to copy
// it.
const DialogTemplate& MainDialogTemplate();
const DialogTemplate& SettingDialogTemplate();
const DialogTemplate& SearchDialogTemplate();
const DialogTemplate& IPSearchDialogTemplate();
const DialogTemplate& SetupNetworkPageTemplate();
const DialogTemplate& SetupSerialPageTemplate();
const DialogTemplate& CheckPasswordDialogTemplate();
const DialogTemplate& UpgradeDialogTemplate();

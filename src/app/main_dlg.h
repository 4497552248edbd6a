#pragma once
// The main dialog: owns every piece of run-time state of the program. Its member functions
// are split over files by subject:
//   app/main_dlg.cpp          construction, OnInitDialog, system menu, close, the setup sheet's
//                             hand-over (WindowProc), host address and segment check, status
//                             line, buttons and progress, the stored replies
//   app/adapters.cpp          the adapter choice: its box and saved choice, the group sockets,
//                             each row's adapter
//   app/device_requests.cpp   the request senders (...Req) and the unicast socket's first use
//   app/reply_intake.cpp      the reply parsers (Parse...) and the rows they fill
//   app/operation_timers.cpp  OnTimer, its handler for each timer (On...Tick), the clock texts
//   app/commands.cpp          OnCommand and the buttons but Device Setup and Upgrade (OnSearch,
//                             OnIPSearch, OnSetting, OnRestore, OnReboot, OnWebBrowser), the
//                             checked rows, the list click
//   app/device_setup.cpp      Device Setup (OnDeviceSetup) and the double click
//   app/upgrade_command.cpp   Upgrade (OnUpgrade): its checks, the upgrade request and the
//                             firmware run

#include "controls/device_list_ctrl.h"
#include "dialogs/ip_search_dlg.h"
#include "dialogs/search_dlg.h"
#include "dialogs/setting_dlg.h"
#include "ops/sequence_engine.h"
#include "platform/dialog.h"
#include "platform/host_address.h"
#include "protocol/message.h"
#include "setup/device_setup_main.h"
#include "upgrade/driver/firmware_driver.h"
#include "upgrade/engine/firmware_run.h"
#include "upgrade/upgrade_dlg.h"

#include <QDateTime>
#include <QIcon>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CBroadcastSocket;
class CDatagramRing;
class CMulticastSocket;
class CUnicastSocket;
class QComboBox;
class QLabel;
class QMenu;
class QPoint;

// Timer ids (11 is not used).
constexpr unsigned TIMER_MULTICAST_SEARCH = 1;
constexpr unsigned TIMER_BROADCAST_SEARCH = 2;
constexpr unsigned TIMER_IP_SEARCH = 3;
constexpr unsigned TIMER_STATUS_POLL = 4;
constexpr unsigned TIMER_SETUP_REPLY = 5;
constexpr unsigned TIMER_RESET_ACK = 6;
constexpr unsigned TIMER_RESET_SEQUENCE = 7;
constexpr unsigned TIMER_REBOOT_WAIT = 8;
constexpr unsigned TIMER_REBOOT_SEQUENCE = 9;
constexpr unsigned TIMER_UPGRADE_WAIT = 10;
constexpr unsigned TIMER_RESEARCH_WAIT = 12;
constexpr unsigned TIMER_CLOCK = 13;
// Our own: the pause before the search that follows a reboot, as a one-shot timer so that
// the window keeps painting.
constexpr unsigned TIMER_REBOOT_PAUSE = 14;

constexpr unsigned WM_SETUP_SHEET_INIT = WM_SETUP_SHEET_READY; // setup sheet -> main dialog
constexpr unsigned WM_SETUP_SHEET_DATA = WM_SETUP_SHEET_REPLY; // main dialog -> setup sheet

// System-menu commands (the low four bits are the system's own).
constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_CLOSE = 0xF060;

constexpr int DEVICE_SLOTS = 256;
constexpr int NO_ROW = 1000;

// The device list's columns; column 0 holds the row's check box.
constexpr int COLUMN_CHECK = 0;
constexpr int COLUMN_NUMBER = 1;
constexpr int COLUMN_NAME = 2;
constexpr int COLUMN_MAC = 3;
constexpr int COLUMN_DHCP = 4;
constexpr int COLUMN_IP = 5;
constexpr int COLUMN_PORT = 6;
constexpr int COLUMN_MODE = 7;
constexpr int COLUMN_STATUS = 8;
constexpr int DEVICE_COLUMN_COUNT = 9;

// m_nOperation: what the status poll before an operation leads to.
constexpr int OPERATION_SETUP = 1;
constexpr int OPERATION_RESET = 3;
constexpr int OPERATION_REBOOT = 4;

// m_nSearchMode: how the list is searched again after an operation.
constexpr int SEARCH_MODE_IP = 0;    // the IP search
constexpr int SEARCH_MODE_GROUP = 1; // the search dialog's broadcast or multicast

constexpr COLORREF CLR_ROW_REPLY = 0xC0C0E8;
constexpr COLORREF CLR_TEXT_SETUP = 0x00B000;
constexpr COLORREF CLR_TEXT_RESET = 0x0000B0;
constexpr COLORREF CLR_ROW_CONNECTED = 0xDCDCDC;
constexpr COLORREF CLR_ROW_DISCONNECTED = 0x64AFAF;
constexpr COLORREF CLR_LIST_BK = 0xC0D8D8;
// The item data role that keeps a row's "Answered on" tooltip beside the conflict marks.
constexpr int ROLE_ANSWERED_TIP = Qt::UserRole + 1;

class CMainDlg : public CDialog, private qvl::firmware::IFirmwareRunSink {
public:
    explicit CMainDlg(CWnd* parent = nullptr);
    ~CMainDlg() override;

    // The described operations, which the message map, the buttons and the list call.
    // --- start-up and window (app/main_dlg.cpp)
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnSysCommand(unsigned id, intptr_t param = 0);
    void OnClose();
    intptr_t OnSetupSheetInit(uintptr_t wParam, intptr_t lParam);
    intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void OnCommand(int id) override;
    void OnOK() override; // the main window has no OK button: Enter runs the default button
    void OnCancel() override;
    // The adapter drop-down: an interface name or ALL_ADAPTERS; remembered for the next start.
    void OnAdapterChosen(const QString& choice);

    // --- requests (app/device_requests.cpp)
    void DeviceSearchReq();
    void DeviceIPSearchReq();
    void DeviceStatusReq(int row);
    void DeviceSetupReq();
    void DeviceResetReq(int row);
    void DeviceRebootReq(int row);

    // --- replies (app/reply_intake.cpp)
    // arrivalInterface: the interface index a group search reply came in on (0: unknown).
    int ParseSearchReply(const uint8_t* bytes, int length, unsigned arrivalInterface = 0);
    int ParseStatusReply(const uint8_t* bytes, int length);
    int ParseSetupReply(const uint8_t* bytes, int length);
    int ParseAckReply(const uint8_t* bytes, int length, int type);

    // --- timers (app/operation_timers.cpp)
    // One handler per timer.
    void OnTimer(unsigned id) override;

    // --- commands (app/commands.cpp)
    void OnSetting();
    void OnSearch();
    void OnIPSearch();
    void OnWebBrowser();
    void OnRestore();
    void OnReboot();
    void OnDeviceSetup();
    void OnUpgrade();
    void OnClickDeviceList(int row, int column);
    void OnDblClickDeviceList(int row, int column);

    // --- upgrade (app/upgrade_command.cpp)
    // row -1: the boot loader at the address of fwupdate.dat.
    void DF_SendUpgReq(int row);

    // --- the list's menu (app/list_menu.cpp): Check, Copy, Export list...
    void ShowListMenu(const QPoint& globalPos);
    void OnCopyRows();
    void OnExportList();

private:
    // The window tests' view of the state below.
    friend class CMainDlgProbe;

    // --- start-up and window (app/main_dlg.cpp)
    // The system menu: our desktop gives the dialog none, so it is ours, opened by a right
    // click on the background or banner, Alt+Space or the Menu key.
    void ShowSystemMenu(const QPoint& globalPos);
    QMenu* GetSystemMenu() const;
    // (D & M) == (H & M) with H = m_strHostIP and M = m_strHostMask.
    bool IsInHostSegment(const QString& deviceAddress) const;
    // The host address and mask, read together from one interface. False, with both left as
    // they were, when no interface can carry replies.
    bool ReadHostAddress(bool* adaptersRead = nullptr);
    // The address the IP search offers for a host address; before is kept, with "1" after
    // it, when the host address has no dot.
    static QString IPSearchDefault(const QString& hostIP, const QString& before);

    // --- network adapters (app/adapters.cpp)
    static QString LoadAdapterChoice();
    static void SaveAdapterChoice(const QString& choice);
    void CreateAdapterDisplay();
    void FillAdapterBox();
    void ReopenGroupSockets();
    // "eth0 192.168.1.10/24" for the host address, or that none is usable.
    QString HostAdapterText() const;
    // Where a search looks: the host's adapter, or every one with "All adapters".
    QString SearchedAdaptersText() const;
    std::vector<AdapterInfo> SearchAdapters() const;
    void ShowAdapterNote(const QString& note);
    static unsigned InterfaceIndex(const QString& name);
    // The host address becomes that adapter's (segment test, unicast socket, upgrade server).
    void UseAdapter(const QString& name);
    // With "All adapters": the adapter a row answered on, or the one whose network holds
    // the address.
    void UseRowAdapter(int row);
    void UseAdapterFor(const QString& deviceAddress);
    void BindUnicastToHost();
    void SetRowAdapter(int row, unsigned arrivalInterface);
    bool IsListedMac(const uint8_t* mac) const;
    QString RowAdapterText(int row) const; // "lab2 10.78.0.1/16" for the row's adapter
    void NoticeGoneAdapter();

    // --- the list's menu (app/list_menu.cpp)
    void CreateListMenu();
    bool ListHasFocus() const;
    int SelectedListRow() const;     // -1 when no row is selected
    QPoint ListMenuPosition() const; // at the selected row, for the keys that open the menu
    QMenu* GetListMenu() const;
    // The checked rows, else the selected one.
    std::vector<int> ListRowsForCopy() const;
    // The column headings, then a line per row: tab-separated.
    QString ListRowsText(const std::vector<int>& rows) const;
    // Every row as qvlctl's search --csv prints it.
    std::string ListCsv() const;

    // --- conflicts in the list (app/list_conflicts.cpp)
    // "2 devices answer at 10.213.0.14: rows 5, 6", devices outside the searched networks;
    // empty when there is none. rowTips: each row's tooltip (empty for a row in order).
    QString ListConflictsText(std::vector<QString>* rowTips = nullptr) const;
    void MarkListConflicts();

    // --- the check after a setup (app/setup_verify.cpp)
    // The setup acknowledged for row: what it asked is held until the search that follows.
    void ArmSetupVerify(int row);
    // At the end of a search: the device of an armed setup against what it was asked; the
    // status line and, for differences or a device not found, a box say how it went.
    void VerifySetupAfterSearch();
    int RowOfMacText(const QString& mac) const; // -1 when no row holds that MAC

    // --- requests (app/device_requests.cpp)
    // The request of that type naming the row's device by its name cell and stored MAC.
    void BuildRowRequest(uint8_t* request, uint8_t type, int row) const;
    void OpenUnicastOnFirstUse();
    // Every unicast request: replies are then taken only from this device's port 25124.
    void SendUnicast(const uint8_t* bytes, int length, const QString& address);

    // --- replies (app/reply_intake.cpp)
    // The MAC of a device-information reply, as the search rings count the devices by it.
    static bool DeviceMacKey(const uint8_t* bytes, int length, uint64_t& key);
    // The devices whose replies the ring took in this search and the list does not show.
    int UnlistedDevices(const CDatagramRing& ring) const;
    // What the parsers show of a status reply, a setup reply and a reset acknowledgement.
    void ShowStatusReply(int row, const uint8_t* bytes);
    void ShowSetupReply(int row, const uint8_t* bytes, int length);
    void ShowAckReply(int row, const uint8_t* bytes, int length);
    // Fills columns 1..8 of a row from its device-table slot.
    void ShowDeviceRow(int row, bool defaultName);
    // A row the list shows. The list colours every row when given one it does not have,
    // so the row colours below change nothing then.
    bool HasRow(int row) const;
    void SetRowTextColor(int row, COLORREF colour);
    void SetRowBkColor(int row, COLORREF colour);

    // --- timers (app/operation_timers.cpp), one tick each
    void OnGroupSearchTick(CDatagramRing& ring, unsigned timerId);
    void OnIPSearchTick();
    // ring: the search ring, none for the IP search.
    void EndSearch(unsigned timerId, const CDatagramRing* ring);
    void OnUpgradeWaitTick();
    // The setup, restore and reboot sequences run on the engine qvlctl runs them on; the
    // window's timers tick it and its rows stand for the engine's devices.
    void StartSequence(qvl::ops::EOperation operation, std::vector<int> rows);
    // A tick of one of the sequence's timers (ids 4 to 9, 12 and 14); false when the
    // sequence does not run that timer.
    bool OnSequenceTick(unsigned id);
    void ApplySequence(const qvl::ops::SequenceUpdate& update);
    int SequenceRow(int device) const;
    void OnResearchWaitTick();
    void OnClockTick();
    // Clock texts (timer 13), from a time of day.
    static QString FormatClock(const QDateTime& time);
    static QString FormatElapsed(int hour, int minute, int second);

    // --- commands (app/commands.cpp)
    // Appends the checked rows, top to bottom, to pRows and counts them in nCount; returns the
    // last checked row, or -1.
    int CollectCheckedRows(int* pRows, unsigned& nCount) const;
    // Counts the checked rows into m_nCheckedCount; m_nSelectedRow becomes the last of them.
    void CountCheckedRows();
    // The commands that act on one device: false, after the notice, unless exactly one row
    // is checked (it is then m_nSelectedRow).
    bool TakeOneCheckedRow();
    // A reply is awaited for row m_nSelectedRow (status poll, setup or reset acknowledgement).
    bool AwaitingRowReply() const;

    // --- upgrade (app/upgrade_command.cpp)
    // The module code the image must hold: the checked row's module name as the sheet would
    // decode it, or with no row checked the sheet's own.
    std::string UpgradeModuleName(int row) const;
    bool IsFirmwareRunning() const;
    // The firmware run reports here, on the UI thread.
    void OnFirmwareStatus(const QString& text) override;
    void OnFirmwareProgress(int blocksAcked, int blocksTotal) override;
    void OnFirmwareMessage(const qvl::firmware::RunMessage& message) override;
    void OnFirmwareEnded(bool success) override;

    // Shared steps.
    void ShowStatus(const QString& status);
    void EnableButtons(std::initializer_list<int> ids, bool enable);
    void EnableAllButtons(bool enable);
    void SetProgress(int pos);
    void SearchAgain();
    void RefreshHostAddress();
    bool SegmentCheck(const QString& address); // false when the user answered No
    void ConsumeUnicastSlot();
    void ShowDeviceMessage(int row, const QString& ending, const QString& caption);
    void EmptyDeviceTable();
    // Copies a reply into row's slot; the bytes it does not cover stay as they were (0xCC
    // since the table was last emptied).
    void StoreReply(int row, const uint8_t* bytes, int length);
    QString RowIP(int row) const;

    // --- owned dialogs
    CSearchDlg m_dlgSearch;
    CIPSearchDlg m_dlgIPSearch;
    CSettingDlg m_dlgSetting;
    CDeviceSetupMain m_dlgDeviceSetup;
    CUpgradeDlg m_dlgUpgrade;
    CWnd* m_pSetupSheet = nullptr; // where the hand-over goes: m_dlgDeviceSetup

    CControl m_ctlProgress;
    CDeviceListCtrl m_listDevices;
    QString m_strStatus;
    QIcon m_hIcon;
    QString m_strHostIP;
    QString m_strHostMask;
    QString m_strHostAdapter;  // the interface m_strHostIP is on; empty when unknown
    QString m_strAdapterSaved; // the remembered choice: a name, ALL_ADAPTERS or empty
    QString m_strAdapterGone;  // the vanished choice already told about
    AdapterChoice m_adapterChoice;
    QString m_strRowAdapter[DEVICE_SLOTS]; // the interface each row answered on
    QPointer<QComboBox> m_pAdapterBox;
    QPointer<QLabel> m_pAdapterNote;
    QString m_strAdapterNote; // what the note says of the search
    QString m_strListConflicts;
    std::vector<uint8_t> m_byVerifyAsked; // the setup request of an armed check, as a slot
    int m_nVerifyRow = 0;                 // the row it was asked in
    QString m_strVerifyMac;               // its device; empty when no check is armed       // what
                                          // ListConflictsText said last
    unsigned m_nTimerHandle[15] = {};     // by timer id, 1..14
    QDateTime m_timeNow;
    QString m_strClock;
    QString m_strElapsed;
    int m_nElapsedHour = 0, m_nElapsedMin = 0, m_nElapsedSec = 0;
    COLORREF m_clrListBk = CLR_LIST_BK;
    std::function<QDateTime()> m_fnNow = [] { return QDateTime::currentDateTime(); };
    QPointer<QMenu> m_pSysMenu;
    QPointer<QMenu> m_pListMenu;

    std::unique_ptr<CMulticastSocket> m_pMulticastSocket;
    int m_bMulticastCreated = 0;
    std::unique_ptr<CBroadcastSocket> m_pBroadcastSocket;
    int m_bBroadcastCreated = 0;
    std::unique_ptr<CUnicastSocket> m_pUnicastSocket;
    int m_bUnicastCreated = 0;

    int m_nSearchMode = SEARCH_MODE_GROUP;
    int m_nCheckedCount = 0;
    int m_nSelectedRow = NO_ROW;
    int m_nRowCount = 0;
    unsigned m_nRingRead = 0; // search ring datagrams looked at since the search began
    int32_t m_nReplyLen[DEVICE_SLOTS];
    uint8_t m_byReply[DEVICE_SLOTS][qvl::protocol::MAX_DATAGRAM];
    // The table's 0xCC bytes are first written when it is emptied for a search (or before a
    // first reply stored without one): rows exist only from then on, and the start-up does not
    // page in half a megabyte in front of the first paint.
    bool m_bDeviceTableFilled = false;

    // The rows Restore and Reboot chose, in list order, and how many; the sequence keeps its
    // own cursor, remaining count and ready flags as it walks them.
    int m_nResetArray[DEVICE_SLOTS];
    unsigned m_nResetRemaining = 0;
    int m_nRebootArray[DEVICE_SLOTS];
    unsigned m_nRebootRemaining = 0;
    int m_nRebootTotal = 0;
    int m_nUpgradeArray[DEVICE_SLOTS];
    int m_nUpgradeArrayCount = 0;
    unsigned m_nUpgradeRemaining = 0;
    int m_nOperation = 0;

    // The setup, restore or reboot under way, and the row of each of its devices.
    std::unique_ptr<qvl::ops::CSequenceEngine> m_pSequence;
    std::vector<int> m_vecSequenceRows;

    // The pair the BOOTP reply hands out; set by the Upgrade command.
    qvl::firmware::UpgradeAddresses m_upgradeAddresses;
    // The image checked before the request went out, served by the run that follows.
    std::optional<qvl::firmware::ServedImage> m_servedImage;
    std::string m_strServedModuleName;
    std::unique_ptr<qvl::firmware::CFirmwareDriver> m_pFirmwareDriver;

    // The setup request that the setup sheet prepares.
    uint8_t m_bySetupRequest[qvl::protocol::REQUEST_LENGTH] = {};

    // Counters that live across timer ticks, with the s_ names such counters carry; members
    // rather than function statics, so that every dialog object starts from 0.
    int s_nTick = 0;
    int s_nWaitTick = 0;
    int s_nUpgradeWaitTotal = 0;
};

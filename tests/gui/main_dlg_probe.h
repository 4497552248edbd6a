#pragma once
// The tests' view into the main dialog: its described state, under the dialog's own names,
// and the shared steps that tests drive on their own. A friend of CMainDlg; nothing else
// reaches the dialog's members.
#include "app/main_dlg.h"

class CMainDlgProbe {
public:
    explicit CMainDlgProbe(CMainDlg& dlg)
        : m_dlgSearch(dlg.m_dlgSearch), m_dlgIPSearch(dlg.m_dlgIPSearch),
          m_dlgSetting(dlg.m_dlgSetting), m_dlgDeviceSetup(dlg.m_dlgDeviceSetup),
          m_dlgUpgrade(dlg.m_dlgUpgrade), m_pSetupSheet(dlg.m_pSetupSheet),
          m_listDevices(dlg.m_listDevices), m_strStatus(dlg.m_strStatus),
          m_strHostIP(dlg.m_strHostIP), m_strHostMask(dlg.m_strHostMask),
          m_strHostAdapter(dlg.m_strHostAdapter), m_strRowAdapter(dlg.m_strRowAdapter),
          m_pAdapterBox(dlg.m_pAdapterBox), m_pAdapterNote(dlg.m_pAdapterNote),
          m_nTimerHandle(dlg.m_nTimerHandle), m_strClock(dlg.m_strClock),
          m_strElapsed(dlg.m_strElapsed), m_fnNow(dlg.m_fnNow),
          m_pMulticastSocket(dlg.m_pMulticastSocket), m_bMulticastCreated(dlg.m_bMulticastCreated),
          m_pBroadcastSocket(dlg.m_pBroadcastSocket), m_bBroadcastCreated(dlg.m_bBroadcastCreated),
          m_pUnicastSocket(dlg.m_pUnicastSocket), m_bUnicastCreated(dlg.m_bUnicastCreated),
          m_nSearchMode(dlg.m_nSearchMode), m_nCheckedCount(dlg.m_nCheckedCount),
          m_nSelectedRow(dlg.m_nSelectedRow), m_nRowCount(dlg.m_nRowCount),
          m_nReplyLen(dlg.m_nReplyLen), m_byReply(dlg.m_byReply), m_nResetArray(dlg.m_nResetArray),
          m_nResetRemaining(dlg.m_nResetRemaining), m_nRebootArray(dlg.m_nRebootArray),
          m_nRebootRemaining(dlg.m_nRebootRemaining), m_nRebootTotal(dlg.m_nRebootTotal),
          m_nUpgradeRemaining(dlg.m_nUpgradeRemaining), m_nOperation(dlg.m_nOperation),
          m_upgradeAddresses(dlg.m_upgradeAddresses), m_pFirmwareDriver(dlg.m_pFirmwareDriver),
          m_bySetupRequest(dlg.m_bySetupRequest), s_nTick(dlg.s_nTick), m_dlg(dlg) {}

    CSearchDlg& m_dlgSearch;
    CIPSearchDlg& m_dlgIPSearch;
    CSettingDlg& m_dlgSetting;
    CDeviceSetupMain& m_dlgDeviceSetup;
    CUpgradeDlg& m_dlgUpgrade;
    CWnd*& m_pSetupSheet;
    CDeviceListCtrl& m_listDevices;
    QString& m_strStatus;
    QString& m_strHostIP;
    QString& m_strHostMask;
    QString& m_strHostAdapter;
    QString (&m_strRowAdapter)[DEVICE_SLOTS];
    QPointer<QComboBox>& m_pAdapterBox;
    QPointer<QLabel>& m_pAdapterNote;
    unsigned (&m_nTimerHandle)[15];
    QString& m_strClock;
    QString& m_strElapsed;
    std::function<QDateTime()>& m_fnNow;
    std::unique_ptr<CMulticastSocket>& m_pMulticastSocket;
    int& m_bMulticastCreated;
    std::unique_ptr<CBroadcastSocket>& m_pBroadcastSocket;
    int& m_bBroadcastCreated;
    std::unique_ptr<CUnicastSocket>& m_pUnicastSocket;
    int& m_bUnicastCreated;
    int& m_nSearchMode;
    int& m_nCheckedCount;
    int& m_nSelectedRow;
    int& m_nRowCount;
    int32_t (&m_nReplyLen)[DEVICE_SLOTS];
    uint8_t (&m_byReply)[DEVICE_SLOTS][qvl::protocol::MAX_DATAGRAM];
    int (&m_nResetArray)[DEVICE_SLOTS];
    unsigned& m_nResetRemaining;
    int (&m_nRebootArray)[DEVICE_SLOTS];
    unsigned& m_nRebootRemaining;
    int& m_nRebootTotal;
    unsigned& m_nUpgradeRemaining;
    int& m_nOperation;
    qvl::firmware::UpgradeAddresses& m_upgradeAddresses;
    std::unique_ptr<qvl::firmware::CFirmwareDriver>& m_pFirmwareDriver;
    uint8_t (&m_bySetupRequest)[qvl::protocol::REQUEST_LENGTH];
    int& s_nTick;

    void ShowStatus(const QString& status) { m_dlg.ShowStatus(status); }
    void SetProgress(int pos) { m_dlg.SetProgress(pos); }
    void EnableAllButtons(bool enable) { m_dlg.EnableAllButtons(enable); }
    void EmptyDeviceTable() { m_dlg.EmptyDeviceTable(); }
    void RefreshHostAddress() { m_dlg.RefreshHostAddress(); }
    bool IsInHostSegment(const QString& address) const { return m_dlg.IsInHostSegment(address); }
    QString SearchedAdaptersText() const { return m_dlg.SearchedAdaptersText(); }
    QMenu* GetSystemMenu() const { return m_dlg.GetSystemMenu(); }
    std::string UpgradeModuleName(int row) const { return m_dlg.UpgradeModuleName(row); }
    bool IsFirmwareRunning() const { return m_dlg.IsFirmwareRunning(); }
    void ShowAdapterNote(const QString& note) { m_dlg.ShowAdapterNote(note); }
    QMenu* GetListMenu() const { return m_dlg.GetListMenu(); }
    QPoint ListMenuPosition() const { return m_dlg.ListMenuPosition(); }
    bool ListHasFocus() const { return m_dlg.ListHasFocus(); }
    void ArmSetupVerify(int row) { m_dlg.ArmSetupVerify(row); }
    void VerifySetupAfterSearch() { m_dlg.VerifySetupAfterSearch(); }
    // The sequence a command starts, on those rows.
    void StartSequence(qvl::ops::EOperation operation, std::vector<int> rows) {
        m_dlg.StartSequence(operation, std::move(rows));
    }

    static QString IPSearchDefault(const QString& hostIP, const QString& before) {
        return CMainDlg::IPSearchDefault(hostIP, before);
    }
    static QString LoadAdapterChoice() { return CMainDlg::LoadAdapterChoice(); }
    static void SaveAdapterChoice(const QString& choice) { CMainDlg::SaveAdapterChoice(choice); }

private:
    CMainDlg& m_dlg;
};

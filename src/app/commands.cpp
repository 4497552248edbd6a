// The main window's commands: they read the checked rows, ask for confirmation, prepare the
// operation state and send the first request; the timers carry the operation to its end.
#include "app/main_dlg.h"
#include "net/broadcast_socket.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "res/resource.h"

#include <algorithm>

namespace {

// Shared by Restore and Reboot, which accept several rows; the commands for one device use the
// texts in TakeOneCheckedRow.
const QString NOTICE_SELECT_DEVICES = QStringLiteral("Please select device(s) in the list !!");

} // namespace

void CMainDlg::OnCommand(int id) {
    switch (id) {
    case IDC_BUTTON_SETTING:
        OnSetting();
        break;
    case IDC_BUTTON_SEARCH:
        OnSearch();
        break;
    case IDC_BUTTON_IP_SEARCH:
        OnIPSearch();
        break;
    case IDC_BUTTON_DEVICE_SETUP:
        OnDeviceSetup();
        break;
    case IDC_BUTTON_WEB_BROWSER:
        OnWebBrowser();
        break;
    case IDC_BUTTON_RESTORE:
        OnRestore();
        break;
    case IDC_BUTTON_REBOOT:
        OnReboot();
        break;
    case IDC_BUTTON_UPGRADE:
        OnUpgrade();
        break;
    default:
        // Ids that are not this window's own buttons are left to the base dialog.
        CDialog::OnCommand(id);
        break;
    }
}

void CMainDlg::OnSetting() {
    m_dlgSetting.DoModal();
}

void CMainDlg::OnSearch() {
    RefreshHostAddress();
    m_nSearchMode = SEARCH_MODE_GROUP;
    SetProgress(0);
    if (m_dlgSearch.DoModal() != IDOK)
        return;
    ShowStatus(QStringLiteral(" Searching ..."));
    DeviceSearchReq();
    m_listDevices.DeleteRows(rowstate::Any);
}

void CMainDlg::OnIPSearch() {
    RefreshHostAddress();
    m_nSearchMode = SEARCH_MODE_IP;
    SetProgress(0);
    if (m_dlgIPSearch.DoModal() != IDOK)
        return;
    UseAdapterFor(m_dlgIPSearch.m_strIP);
    if (!SegmentCheck(m_dlgIPSearch.m_strIP))
        return;
    ShowStatus(QStringLiteral(" IP Searching ..."));
    DeviceIPSearchReq();
    m_listDevices.DeleteRows(rowstate::Any);
}

void CMainDlg::OnWebBrowser() {
    SetProgress(0);
    CountCheckedRows();
    if (m_nCheckedCount > 0)
        ShowStatus(QStringLiteral(" Idle"));
    // Relies on CountCheckedRows having just run: it supplies both the count tested here and the
    // selected row used below.
    if (!TakeOneCheckedRow())
        return;
    const QString strIP = RowIP(m_nSelectedRow);
    UseRowAdapter(m_nSelectedRow);
    if (!SegmentCheck(strIP))
        return;
    ShellOpenUrl(QStringLiteral("http://") + strIP);
}

// Leaves the last checked row in m_nSelectedRow: with rows 2 and 5 checked the count is 2 and the
// selected row 5. With none checked the old selection stays, so it is meaningful only after
// TakeOneCheckedRow agrees.
void CMainDlg::CountCheckedRows() {
    m_nCheckedCount = 0;
    // The per-row arrays have DEVICE_SLOTS entries, so list rows beyond that are not visited.
    const int nRows = std::min(m_listDevices.CountRows(rowstate::Any), DEVICE_SLOTS);
    for (int row = 0; row < nRows; ++row) {
        if (m_listDevices.GetCheck(row) == 1) {
            m_nSelectedRow = row;
            ++m_nCheckedCount;
        }
    }
}

// Changes nothing itself; it only tests the count and tells the user why zero or several rows will
// not do.
bool CMainDlg::TakeOneCheckedRow() {
    if (m_nCheckedCount == 0) {
        AfxMessageBox(QStringLiteral("Please select a device server in the list !!"),
                      MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (m_nCheckedCount > 1) {
        AfxMessageBox(QStringLiteral("Please set ONE device server each time !!"),
                      MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

// Appends at nCount, so callers set it to 0 first and pass room for DEVICE_SLOTS rows. With rows 1
// and 4 checked, pRows starts 1, 4, nCount becomes 2 and 4 is returned; with none checked the
// result is -1.
int CMainDlg::CollectCheckedRows(int* pRows, unsigned& nCount) const {
    int nLastChecked = -1;
    const int nRows = std::min(m_listDevices.CountRows(rowstate::Any), DEVICE_SLOTS);
    for (int row = 0; row < nRows; ++row) {
        if (m_listDevices.GetCheck(row) == 1) {
            pRows[nCount++] = row;
            nLastChecked = row;
        }
    }
    return nLastChecked;
}

void CMainDlg::OnRestore() {
    m_nOperation = OPERATION_RESET;
    SetProgress(0);
    m_nResetRemaining = 0;
    std::fill(std::begin(m_nResetArray), std::end(m_nResetArray), -1);

    const int nLastChecked = CollectCheckedRows(m_nResetArray, m_nResetRemaining);
    m_nCheckedCount = int(m_nResetRemaining);
    if (m_nCheckedCount == 0) {
        AfxMessageBox(NOTICE_SELECT_DEVICES, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_nRowCount = 0;
    // The broadcast write index back to 0, with the ring's other counters.
    m_pBroadcastSocket->Reset();
    if (MessageBox(this,
                   QStringLiteral("This operation will return the device's default setting and "
                                  "reboot.\r\nDo you want to proceed ?"),
                   QStringLiteral("Reset"), MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    UseRowAdapter(nLastChecked);
    if (!SegmentCheck(RowIP(nLastChecked)))
        return;
    EnableAllButtons(false);
    StartSequence(qvl::ops::EOperation::Reset,
                  std::vector<int>(m_nResetArray, m_nResetArray + m_nResetRemaining));
    ShowStatus(QStringLiteral(" Resetting ..."));
}

void CMainDlg::OnReboot() {
    m_nOperation = OPERATION_REBOOT;
    SetProgress(0);
    m_nRebootRemaining = 0;
    std::fill(std::begin(m_nRebootArray), std::end(m_nRebootArray), -1);

    const int nLastChecked = CollectCheckedRows(m_nRebootArray, m_nRebootRemaining);
    m_nRebootTotal = int(m_nRebootRemaining);
    if (m_nRebootRemaining == 0) {
        AfxMessageBox(NOTICE_SELECT_DEVICES, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_nRowCount = 0;
    m_pBroadcastSocket->Reset();
    if (MessageBox(this, QStringLiteral("Do you really want to REBOOT device(s) ?"),
                   QStringLiteral("Reboot"), MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    UseRowAdapter(nLastChecked);
    if (!SegmentCheck(RowIP(nLastChecked)))
        return;
    EnableAllButtons(false);
    ShowStatus(QStringLiteral(" Rebooting ..."));
    StartSequence(qvl::ops::EOperation::Reboot,
                  std::vector<int>(m_nRebootArray, m_nRebootArray + m_nRebootRemaining));
}

// These are the timers started by DeviceStatusReq, DeviceSetupReq and DeviceResetReq. A search is
// not tied to a row, and DeviceRebootReq starts no timer, so neither counts.
bool CMainDlg::AwaitingRowReply() const {
    return IsTimerRunning(TIMER_STATUS_POLL) || IsTimerRunning(TIMER_SETUP_REPLY) ||
           IsTimerRunning(TIMER_RESET_ACK);
}

void CMainDlg::OnClickDeviceList(int row, int column) {
    // The list stays usable while an operation runs, but the reply it awaits belongs to the
    // row it was sent for: a click then only checks or unchecks.
    if (!AwaitingRowReply())
        m_nSelectedRow = row;
    // With several adapters the row tells which one reaches it.
    if (m_adapterChoice.kind == AdapterChoice::ALL && HasRow(row) && !RowAdapterText(row).isEmpty())
        ShowAdapterNote(QStringLiteral("NO.%1 answered on ").arg(row + 1) + RowAdapterText(row));
    // Column 0 is the check box, which the list handles itself.
    if (row < 0 || column == 0)
        return;
    if (m_listDevices.GetCheck(row) != 1) {
        m_listDevices.SetCheck(row, true);
        // Checking a row also puts its address into the IP search, where OnIPSearch reads it;
        // unchecking leaves it there.
        m_dlgIPSearch.m_strIP = RowIP(row);
    } else {
        m_listDevices.SetCheck(row, false);
    }
}

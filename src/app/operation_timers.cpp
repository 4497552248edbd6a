// OnTimer: every wait of every operation. Each tick polls a receive store once, hands a
// datagram to a parser, counts against the setting dialog's periods and chains the steps.
#include "app/main_dlg.h"
#include "net/broadcast_socket.h"
#include "net/multicast_socket.h"
#include "net/unicast_socket.h"
#include "platform/message_box.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"
#include "res/resource.h"

#include <algorithm>

using namespace qvl::protocol;

namespace {

const QString STATUS_IDLE = QStringLiteral(" Idle");
const QString DISCONNECTED = QStringLiteral(" is disconnected.");
const QString CAPTION_WARNING = QStringLiteral("Warning !!");
const QString CAPTION_SETTING_RESULT = QStringLiteral("Setting Result");

// The periods are validated (>= 5), so a zero divisor means a broken setting; show no
// progress rather than crash.
int Quotient(int dividend, int divisor) {
    return divisor > 0 ? dividend / divisor : 0;
}

} // namespace

QString CMainDlg::FormatClock(const QDateTime& time) {
    const QTime t = time.time();
    const int h = t.hour(), m = t.minute(), s = t.second();
    if (h >= 12) {
        const int k = h % 12 == 0 ? 12 : h % 12;
        return QString::asprintf(" PM %02d", k) + QString::asprintf(":%02d:%02d", m, s);
    }
    return QString::asprintf(" AM %02d:%02d:%02d", h, m, s);
}

QString CMainDlg::FormatElapsed(int hour, int minute, int second) {
    return QString::asprintf("  %02d:%02d:%02d", hour, minute, second);
}

void CMainDlg::OnTimer(unsigned id) {
    switch (id) {
    case TIMER_MULTICAST_SEARCH:
        OnGroupSearchTick(*m_pMulticastSocket, id);
        break;
    case TIMER_BROADCAST_SEARCH:
        OnGroupSearchTick(*m_pBroadcastSocket, id);
        break;
    case TIMER_IP_SEARCH:
        OnIPSearchTick();
        break;
    case TIMER_STATUS_POLL:
        OnStatusPollTick();
        break;
    case TIMER_SETUP_REPLY:
        OnSetupReplyTick();
        break;
    case TIMER_RESET_ACK:
        OnResetAckTick();
        break;
    case TIMER_RESET_SEQUENCE:
        OnResetSequenceTick();
        break;
    case TIMER_REBOOT_WAIT:
        OnRebootWaitTick();
        break;
    case TIMER_REBOOT_PAUSE:
        OnRebootPauseTick();
        break;
    case TIMER_REBOOT_SEQUENCE:
        OnRebootSequenceTick();
        break;
    case TIMER_UPGRADE_WAIT:
        OnUpgradeWaitTick();
        break;
    case TIMER_RESEARCH_WAIT:
        OnResearchWaitTick();
        break;
    case TIMER_CLOCK:
        OnClockTick();
        break;
    default:
        break;
    }
    CDialog::OnTimer(id);
}

void CMainDlg::EndSearch(unsigned timerId, const CDatagramRing* ring) {
    // No new reply for the search period.
    KillTimer(timerId);
    s_nTick = 0;
    EnableButtons({IDC_BUTTON_SETTING, IDC_BUTTON_SEARCH, IDC_BUTTON_IP_SEARCH, IDC_BUTTON_UPGRADE},
                  true);
    SetProgress(1000);
    ShowStatus(STATUS_IDLE);
    // Where the search looked, so that a user on the wrong network sees it; and the devices
    // that answered beyond the table's 256 rows, which the list cannot show.
    const int nUnlisted = ring ? UnlistedDevices(*ring) : 0;
    if (nUnlisted > 0)
        ShowAdapterNote(
            QStringLiteral("%1 listed; %2 more %3 answered")
                .arg(m_nRowCount)
                .arg(nUnlisted)
                .arg(nUnlisted == 1 ? QStringLiteral("device") : QStringLiteral("devices")));
    else
        ShowAdapterNote(m_nRowCount == 0
                            ? QStringLiteral("No device on ") + SearchedAdaptersText()
                            : QString::number(m_nRowCount) + QStringLiteral(" found on ") +
                                  SearchedAdaptersText());
    if (m_nRowCount == 0)
        MessageBox(this, QStringLiteral("No device has found."), QStringLiteral("Searching Result"),
                   MB_OK | MB_ICONINFORMATION);
    else
        EnableButtons({IDC_BUTTON_DEVICE_SETUP, IDC_BUTTON_WEB_BROWSER, IDC_BUTTON_RESTORE,
                       IDC_BUTTON_REBOOT},
                      true);
    VerifySetupAfterSearch();
}

void CMainDlg::OnGroupSearchTick(CDatagramRing& ring, unsigned timerId) {
    // One datagram per tick. One that is no search reply is passed over, so that the k-th
    // search reply becomes row k; past the table's end nothing is taken.
    const RingDatagram datagram = ring.Take(m_nRingRead);
    const int r =
        datagram ? ParseSearchReply(datagram.bytes, datagram.length, datagram.arrival) : -1;
    if (datagram)
        ++m_nRingRead;
    if (r >= 0) {
        ring.ClearReceived();
        SetProgress(850);
        s_nTick = 0;
    } else if (s_nTick < SearchQuietTicks(m_dlgSetting.m_nSearchPeriod)) {
        SetProgress(850);
        ++s_nTick;
    } else {
        EndSearch(timerId, &ring);
    }
}

void CMainDlg::OnIPSearchTick() {
    const int r = ParseSearchReply(m_pUnicastSocket->Buffer(), m_pUnicastSocket->Length());
    if (r >= 0) {
        KillTimer(TIMER_IP_SEARCH);
        s_nTick = 0;
        ConsumeUnicastSlot();
        SetProgress(1000);
        ShowStatus(STATUS_IDLE);
        EnableAllButtons(true);
    } else if (s_nTick < SearchQuietTicks(m_dlgSetting.m_nSearchPeriod)) {
        SetProgress(850);
        ++s_nTick;
    } else {
        EndSearch(TIMER_IP_SEARCH, nullptr);
    }
}

void CMainDlg::OnStatusPollTick() {
    const int r = ParseStatusReply(m_pUnicastSocket->Buffer(), m_pUnicastSocket->Length());
    if (r == 1 || r == 0) {
        KillTimer(TIMER_STATUS_POLL);
        ConsumeUnicastSlot();
        s_nStatusTick = 0;
        OnStatusAnswered(r);
    } else if (s_nStatusTick < StatusPollTicks(m_dlgSetting.m_nSearchPeriod)) {
        ++s_nStatusTick;
    } else {
        KillTimer(TIMER_STATUS_POLL);
        s_nStatusTick = 0;
        OnStatusUnanswered();
    }
}

void CMainDlg::OnStatusAnswered(int r) {
    // r: 1 the device is idle, 0 it has a client or reports another state.
    switch (m_nOperation) {
    case OPERATION_SETUP:
        DeviceSetupReq();
        break;
    case OPERATION_RESET:
        DeviceResetReq(m_nResetArray[m_nResetArrayCount]);
        ++m_nResetArrayCount;
        --m_nResetRemaining;
        if (r == 0)
            m_bResetReady = 1;
        break;
    case OPERATION_REBOOT:
        if (m_nTimerHandle[TIMER_REBOOT_WAIT] == 0)
            m_nTimerHandle[TIMER_REBOOT_WAIT] = SetTimer(TIMER_REBOOT_WAIT, 1000);
        DeviceRebootReq(m_nRebootArray[m_nRebootArrayCount]);
        ++m_nRebootArrayCount;
        --m_nRebootRemaining;
        m_bRebootReady = 1;
        break;
    default:
        break;
    }
    if (r == 1)
        m_listDevices.SetCheck(m_nSelectedRow, false);
}

void CMainDlg::OnStatusUnanswered() {
    switch (m_nOperation) {
    case OPERATION_SETUP: {
        const int s = m_nSelectedRow;
        m_listDevices.SetCheck(s, false);
        m_listDevices.SetItemText(s, COLUMN_STATUS, QStringLiteral("Disconnected"));
        SetRowTextColor(s, 0x000000);
        SetRowBkColor(s, CLR_ROW_DISCONNECTED);
        SetProgress(1000);
        ShowStatus(STATUS_IDLE);
        ShowDeviceMessage(s, DISCONNECTED, CAPTION_WARNING);
        break;
    }
    case OPERATION_RESET: {
        const int nDeviceNo = m_nResetArray[m_nResetArrayCount] + 1;
        ++m_nResetArrayCount;
        --m_nResetRemaining;
        if (m_nResetRemaining > 0) {
            // The next device is reset at once, without a poll. That settles it: the sequence
            // goes past it, and on only when its acknowledgement wait ends, so that no poll of
            // its own wipes the acknowledgement or sends a second reset. The acknowledgement
            // belongs in its own row, not in the row of the device that did not answer.
            m_nSelectedRow = m_nResetArray[m_nResetArrayCount];
            DeviceResetReq(m_nResetArray[m_nResetArrayCount]);
            ++m_nResetArrayCount;
            --m_nResetRemaining;
            m_bResetReady = 0;
        } else {
            SetProgress(1000);
            ShowStatus(STATUS_IDLE);
            EnableAllButtons(true);
            ShowDeviceMessage(nDeviceNo - 1, DISCONNECTED, CAPTION_WARNING);
        }
        break;
    }
    case OPERATION_REBOOT: {
        const int row = m_nRebootArray[m_nRebootArrayCount];
        m_listDevices.SetCheck(row, false);
        ++m_nRebootArrayCount;
        --m_nRebootRemaining;
        m_bRebootReady = 1;
        if (m_nRebootRemaining == 0 && m_nTimerHandle[TIMER_REBOOT_WAIT] == 0) {
            SetProgress(1000);
            ShowStatus(STATUS_IDLE);
            EnableAllButtons(true);
            ShowDeviceMessage(row, DISCONNECTED, CAPTION_WARNING);
        }
        break;
    }
    default:
        break;
    }
}

void CMainDlg::OnSetupReplyTick() {
    const int r = ParseSetupReply(m_pUnicastSocket->Buffer(), m_pUnicastSocket->Length());
    if (r >= 0) {
        s_nTick = 0;
        m_pUnicastSocket->ClearReceived();
        KillTimer(TIMER_SETUP_REPLY);
        SetProgress(200);
        m_nTimerHandle[TIMER_RESEARCH_WAIT] = SetTimer(TIMER_RESEARCH_WAIT, 1000);
    } else if (s_nTick < SetupAckTicks(m_nCheckedCount)) {
        SetProgress(200);
        ++s_nTick;
    } else {
        KillTimer(TIMER_SETUP_REPLY);
        SetProgress(1000);
        s_nTick = 0;
        EnableAllButtons(true);
        ShowDeviceMessage(m_nSelectedRow, QStringLiteral(" sets failed."), CAPTION_SETTING_RESULT);
        ShowStatus(STATUS_IDLE);
    }
}

void CMainDlg::OnResetAckTick() {
    const int nRestorePeriod = m_dlgSetting.m_nRestorePeriod;
    const int r =
        ParseAckReply(m_pUnicastSocket->Buffer(), m_pUnicastSocket->Length(), MSG_RESET_ACK);
    const bool bNothingAcked =
        m_nResetRemaining == 0 && m_bResetFinished == 0 && m_bResetAcked == 0;
    if (r >= 0) {
        s_nTick = 0;
        m_pUnicastSocket->ClearReceived();
        m_bResetReady = 1;
        m_bResetAcked = 1;
        KillTimer(TIMER_RESET_ACK);
        SetProgress(200);
    } else if (s_nTick < ResetAckTicks(nRestorePeriod, m_nCheckedCount)) {
        if (bNothingAcked)
            SetProgress(s_nTick * (Quotient(900, nRestorePeriod * 10) + m_nCheckedCount));
        ++s_nTick;
    } else {
        s_nTick = 0;
        KillTimer(TIMER_RESET_ACK);
        m_bResetReady = 1;
        if (bNothingAcked) {
            EnableAllButtons(true);
            ShowStatus(STATUS_IDLE);
            SetProgress(1000);
            ShowDeviceMessage(m_nSelectedRow, QStringLiteral(" resets failed."),
                              CAPTION_SETTING_RESULT);
        }
    }
}

void CMainDlg::OnResetSequenceTick() {
    if (m_nResetRemaining > 0 && m_bResetReady == 1) {
        const int row = m_nResetArray[m_nResetArrayCount];
        DeviceStatusReq(row);
        m_nSelectedRow = row;
        m_bResetReady = 0;
    } else if (m_nResetRemaining == 0 && m_bResetAcked == 1) {
        KillTimer(TIMER_RESET_SEQUENCE);
        m_bResetFinished = 1;
        m_nTimerHandle[TIMER_RESEARCH_WAIT] = SetTimer(TIMER_RESEARCH_WAIT, 1000);
    }
}

void CMainDlg::OnRebootWaitTick() {
    const int nRebootPeriod = m_dlgSetting.m_nRebootPeriod;
    if (s_nTick == 0)
        s_nRebootWaitTotal = int(m_nRebootRemaining);
    if (s_nTick < nRebootPeriod + s_nRebootWaitTotal) {
        SetProgress(s_nTick * Quotient(850, nRebootPeriod + s_nRebootWaitTotal));
        ++s_nTick;
    } else if (m_nRebootRemaining == 0) {
        m_listDevices.DeleteRows(rowstate::Any);
        KillTimer(TIMER_REBOOT_WAIT);
        m_nTimerHandle[TIMER_REBOOT_WAIT] = 0;
        s_nTick = 0;
        // The devices need 1.2 s each before they answer again; wait without freezing the
        // window (the buttons stay disabled until the new search ends).
        m_nTimerHandle[TIMER_REBOOT_PAUSE] =
            SetTimer(TIMER_REBOOT_PAUSE, unsigned(std::max(m_nRebootTotal, 0)) * 1200);
    }
}

void CMainDlg::OnRebootPauseTick() {
    KillTimer(TIMER_REBOOT_PAUSE);
    m_nTimerHandle[TIMER_REBOOT_PAUSE] = 0;
    SearchAgain();
}

void CMainDlg::OnRebootSequenceTick() {
    if (m_nRebootRemaining > 0 && m_bRebootReady == 1) {
        const int row = m_nRebootArray[m_nRebootArrayCount];
        DeviceStatusReq(row);
        m_nSelectedRow = row;
        m_bRebootReady = 0;
    } else if (m_nRebootRemaining == 0) {
        KillTimer(TIMER_REBOOT_SEQUENCE);
        m_bRebootReady = 0;
    }
}

void CMainDlg::OnUpgradeWaitTick() {
    if (s_nTick == 0)
        s_nUpgradeWaitTotal = int(m_nUpgradeRemaining) + 2;
    if (s_nTick < s_nUpgradeWaitTotal * 10) {
        ++s_nTick;
    } else if (m_nRowCount == 0 && !IsFirmwareRunning()) {
        // A search would empty the list the run works from: wait for its end.
        SearchAgain();
        KillTimer(TIMER_UPGRADE_WAIT);
        s_nTick = 0;
    }
}

void CMainDlg::OnResearchWaitTick() {
    const int nLimit = m_dlgSetting.m_nRebootPeriod + m_nCheckedCount;
    if (s_nWaitTick < nLimit) {
        SetProgress(s_nWaitTick * Quotient(650, nLimit) + 200);
        ++s_nWaitTick;
    } else {
        SearchAgain();
        KillTimer(TIMER_RESEARCH_WAIT);
        s_nWaitTick = 0;
    }
}

void CMainDlg::OnClockTick() {
    if (++m_nElapsedSec > 59) {
        m_nElapsedSec = 0;
        if (++m_nElapsedMin > 59) {
            m_nElapsedMin = 0;
            if (++m_nElapsedHour > 23)
                m_nElapsedHour = 0;
        }
    }
    m_strElapsed = FormatElapsed(m_nElapsedHour, m_nElapsedMin, m_nElapsedSec);
    SetDlgItemText(IDC_STATIC_ELAPSED, m_strElapsed);
    m_timeNow = m_fnNow();
    m_strClock = FormatClock(m_timeNow);
    SetDlgItemText(IDC_STATIC_CLOCK, m_strClock);
}

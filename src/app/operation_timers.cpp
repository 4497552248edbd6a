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

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <optional>

using namespace qvl::protocol;

namespace {

const QString STATUS_IDLE = QStringLiteral(" Idle");
// The leading space separates it from the number that ShowDeviceMessage puts in front, as in
// "Device NO.3 is disconnected."
const QString DISCONNECTED = QStringLiteral(" is disconnected.");
const QString CAPTION_WARNING = QStringLiteral("Warning !!");
const QString CAPTION_SETTING_RESULT = QStringLiteral("Setting Result");

// The periods are validated (>= 5), so a zero divisor means a broken setting; show no
// progress rather than crash.
int Quotient(int dividend, int divisor) {
    return divisor > 0 ? dividend / divisor : 0;
}

} // namespace

// Afternoon hours run 12, 1, 2 and so on, but the hour after midnight stays 00: 12:05:00 gives "
// PM 12:05:00", 13:05:00 gives " PM 01:05:00" and 00:05:00 gives " AM 00:05:00".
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
    case TIMER_SETUP_REPLY:
    case TIMER_RESET_ACK:
    case TIMER_RESET_SEQUENCE:
    case TIMER_REBOOT_WAIT:
    case TIMER_REBOOT_SEQUENCE:
    case TIMER_REBOOT_PAUSE:
        if (!OnSequenceTick(id))
            KillTimer(id); // left from a sequence that another replaced
        break;
    case TIMER_UPGRADE_WAIT:
        OnUpgradeWaitTick();
        break;
    case TIMER_RESEARCH_WAIT:
        // After a setup or resets the sequence's wait; after a firmware run the window's.
        if (!OnSequenceTick(id))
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

namespace {

using qvl::ops::EDeviceEvent;
using qvl::ops::EMessage;
using qvl::ops::EOperation;
using qvl::ops::ERequest;
using qvl::ops::ETimer;

constexpr struct {
    ETimer timer;
    unsigned id;
} SEQUENCE_TIMERS[] = {
    {ETimer::StatusPoll, TIMER_STATUS_POLL},
    {ETimer::SetupAck, TIMER_SETUP_REPLY},
    {ETimer::ResetAck, TIMER_RESET_ACK},
    {ETimer::ResetSequence, TIMER_RESET_SEQUENCE},
    {ETimer::RebootSequence, TIMER_REBOOT_SEQUENCE},
    {ETimer::RebootWait, TIMER_REBOOT_WAIT},
    {ETimer::RebootPause, TIMER_REBOOT_PAUSE},
    {ETimer::ResearchWait, TIMER_RESEARCH_WAIT},
};

unsigned TimerId(ETimer timer) {
    for (const auto& t : SEQUENCE_TIMERS)
        if (t.timer == timer)
            return t.id;
    return 0;
}

std::optional<ETimer> SequenceTimer(unsigned id) {
    for (const auto& t : SEQUENCE_TIMERS)
        if (t.id == id)
            return t.timer;
    return std::nullopt;
}

// The engine's clock; the window's timers decide when it ticks.
int64_t NowMs() {
    static const QElapsedTimer s_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    return s_clock.elapsed();
}

} // namespace

void CMainDlg::StartSequence(EOperation operation, std::vector<int> rows) {
    const qvl::ops::Periods periods{m_dlgSetting.m_nSearchPeriod, m_dlgSetting.m_nRebootPeriod,
                                    m_dlgSetting.m_nRestorePeriod};
    m_pSequence = std::make_unique<qvl::ops::CSequenceEngine>(operation, periods);
    m_vecSequenceRows = std::move(rows);
    // Every row holds its search reply, so a device after a silent one is reset at once.
    std::vector<qvl::ops::SequenceDevice> devices(m_vecSequenceRows.size());
    ApplySequence(m_pSequence->Start(NowMs(), std::move(devices),
                                     operation == EOperation::Reboot ? 0 : m_nCheckedCount));
}

int CMainDlg::SequenceRow(int device) const {
    return device >= 0 && device < int(m_vecSequenceRows.size())
               ? m_vecSequenceRows[std::size_t(device)]
               : NO_ROW;
}

bool CMainDlg::OnSequenceTick(unsigned id) {
    const std::optional<ETimer> timer = SequenceTimer(id);
    if (!m_pSequence || !timer || !m_pSequence->IsTimerRunning(*timer))
        return false;
    // The socket's slot goes to the sequence, which keeps the first reply of the device
    // asked until a tick has taken it.
    if (m_pUnicastSocket->Received() == 1) {
        m_pSequence->OnReply(m_pSequence->ExpectedDevice(), m_pUnicastSocket->Buffer(),
                             m_pUnicastSocket->Length());
        ConsumeUnicastSlot();
    }
    // The settings and the checked count as they are now, as every wait reads them.
    m_pSequence->SetPeriods({m_dlgSetting.m_nSearchPeriod, m_dlgSetting.m_nRebootPeriod,
                             m_dlgSetting.m_nRestorePeriod});
    if (m_pSequence->Operation() != EOperation::Reboot)
        m_pSequence->SetCheckedCount(m_nCheckedCount);
    ApplySequence(m_pSequence->OnTimer(NowMs(), *timer));
    return true;
}

void CMainDlg::ApplySequence(const qvl::ops::SequenceUpdate& update) {
    const EOperation operation = m_pSequence->Operation();
    for (const qvl::ops::TimerChange& change : update.timers) {
        const unsigned id = TimerId(change.timer);
        if (change.nPeriodMs > 0) {
            m_nTimerHandle[id] = SetTimer(id, unsigned(change.nPeriodMs));
        } else {
            KillTimer(id);
            m_nTimerHandle[id] = 0;
        }
    }
    for (const qvl::ops::DeviceEvent& e : update.events) {
        const int row = SequenceRow(e.nDevice);
        const uint8_t* reply = e.reply.data();
        const int length = int(e.reply.size());
        switch (e.event) {
        case EDeviceEvent::Idle:
            m_listDevices.SetCheck(row, false);
            break;
        case EDeviceEvent::Busy: {
            // It reads the state byte, which lies past a short reply's end: from a slot as
            // the socket's, 0xCC beyond the reply.
            std::array<uint8_t, MAX_DATAGRAM> slot;
            slot.fill(0xCC);
            std::copy(e.reply.begin(), e.reply.end(), slot.begin());
            ShowStatusReply(row, slot.data());
            break;
        }
        case EDeviceEvent::NoAnswer:
            if (operation == EOperation::Setup) {
                m_listDevices.SetCheck(row, false);
                m_listDevices.SetItemText(row, COLUMN_STATUS, QStringLiteral("Disconnected"));
                SetRowTextColor(row, 0x000000);
                SetRowBkColor(row, CLR_ROW_DISCONNECTED);
            } else if (operation == EOperation::Reboot) {
                m_listDevices.SetCheck(row, false);
            }
            break;
        case EDeviceEvent::Acked:
            if (row < 0 || row >= DEVICE_SLOTS) // no row to store it in
                break;
            if (operation == EOperation::Setup)
                ShowSetupReply(row, reply, length);
            else
                ShowAckReply(row, reply, length);
            break;
        case EDeviceEvent::Mismatch:
        case EDeviceEvent::RequestSent:
        case EDeviceEvent::AckMissing:
            break;
        }
    }
    for (const qvl::ops::Send& send : update.sends) {
        const int row = SequenceRow(send.nDevice);
        switch (send.request) {
        case ERequest::Query:
            DeviceStatusReq(row);
            m_nSelectedRow = row;
            break;
        case ERequest::Setup:
            DeviceSetupReq();
            break;
        case ERequest::Reset:
            m_nSelectedRow = row;
            DeviceResetReq(row);
            break;
        case ERequest::Reboot:
            DeviceRebootReq(row);
            break;
        }
    }
    if (update.progress)
        SetProgress(*update.progress);
    if (update.bStatusIdle)
        ShowStatus(STATUS_IDLE);
    if (update.bEnableButtons)
        EnableAllButtons(true);
    for (const qvl::ops::DeviceMessage& m : update.messages) {
        const int row = SequenceRow(m.nDevice);
        switch (m.message) {
        case EMessage::Disconnected:
            ShowDeviceMessage(row, DISCONNECTED, CAPTION_WARNING);
            break;
        case EMessage::SetsFailed:
            ShowDeviceMessage(row, QStringLiteral(" sets failed."), CAPTION_SETTING_RESULT);
            break;
        case EMessage::ResetsFailed:
            ShowDeviceMessage(row, QStringLiteral(" resets failed."), CAPTION_SETTING_RESULT);
            break;
        }
    }
    if (update.bClearList)
        m_listDevices.DeleteRows(rowstate::Any);
    if (update.bSearchAgain)
        SearchAgain();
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

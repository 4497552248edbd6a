#include "ops/sequence_engine.h"

#include "protocol/message.h"

#include <algorithm>
#include <cstring>

using namespace qvl::protocol;

namespace qvl::ops {

namespace {

// The periods are validated (>= 5), so a zero divisor means a broken setting; show no
// progress rather than crash.
int Quotient(int dividend, int divisor) {
    return divisor > 0 ? dividend / divisor : 0;
}

constexpr int PERIOD_MS[TIMER_COUNT] = {
    STATUS_POLL_TICK_MS, // StatusPoll
    SEARCH_TICK_MS,      // SetupAck
    STATUS_POLL_TICK_MS, // ResetAck
    10,                  // ResetSequence
    1000,                // RebootSequence
    1000,                // RebootWait
    0,                   // RebootPause: set when started
    1000,                // ResearchWait
};

constexpr int REBOOT_PAUSE_PER_DEVICE_MS = 1200;

// A datagram too short to hold the type byte (offset 8) reads as no reply of any type, as the
// window's slot, whose unreached bytes are 0xCC, does.
constexpr std::size_t TYPED_LENGTH = 9;

} // namespace

CSequenceEngine::CSequenceEngine(EOperation operation, Periods periods)
    : m_operation(operation), m_periods(periods) {}

SequenceUpdate CSequenceEngine::Start(int64_t nowMs, std::vector<SequenceDevice> devices,
                                      int nCheckedCount) {
    m_update = {};
    m_nNowMs = nowMs;
    m_devices = std::move(devices);
    if (m_operation == EOperation::Setup && m_devices.size() > 1)
        m_devices.resize(1);
    m_nCheckedCount = nCheckedCount > 0 ? nCheckedCount : DeviceCount();
    m_nNext = 0;
    m_nRemaining = DeviceCount();
    m_bResetAcked = m_bResetFinished = false;
    m_nRebootTotal = DeviceCount();
    m_nTick = m_nStatusTick = m_nWaitTick = 0;
    if (m_devices.empty())
        return std::move(m_update);
    switch (m_operation) {
    case EOperation::Setup:
        m_nSelected = 0;
        StatusReq(0);
        break;
    case EOperation::Reset:
        StartTimer(ETimer::ResetSequence, PERIOD_MS[Index(ETimer::ResetSequence)]);
        m_bReady = true;
        break;
    case EOperation::Reboot:
        StartTimer(ETimer::RebootSequence, PERIOD_MS[Index(ETimer::RebootSequence)]);
        m_bReady = true;
        break;
    }
    return std::move(m_update);
}

void CSequenceEngine::OnReply(int nDevice, const uint8_t* bytes, int length) {
    // As the unicast socket: only the peer asked, and a reply waiting is not overwritten.
    if (nDevice != m_nExpected || m_bReceived || length < 0 || length > int(MAX_DATAGRAM))
        return;
    m_byReply.assign(bytes, bytes + length);
    m_bReceived = true;
}

SequenceUpdate CSequenceEngine::OnTimer(int64_t nowMs, ETimer timer) {
    m_update = {};
    m_nNowMs = nowMs;
    if (IsTimerRunning(timer)) {
        Timer& t = m_timers[Index(timer)];
        t.nDueMs = nowMs + t.nPeriodMs;
        Fire(timer);
    }
    return std::move(m_update);
}

SequenceUpdate CSequenceEngine::OnTick(int64_t nowMs) {
    m_update = {};
    // Each timer at most once a call: a late caller gets one tick per timer, as a window
    // timer that fell behind fires once.
    std::array<bool, TIMER_COUNT> fired{};
    for (;;) {
        int nNext = -1;
        for (int i = 0; i < TIMER_COUNT; ++i) {
            const Timer& t = m_timers[i];
            if (t.bRunning && !fired[i] && t.nDueMs <= nowMs &&
                (nNext < 0 || t.nDueMs < m_timers[nNext].nDueMs))
                nNext = i;
        }
        if (nNext < 0)
            break;
        fired[nNext] = true;
        Timer& t = m_timers[nNext];
        m_nNowMs = t.nDueMs;
        t.nDueMs = std::max(t.nDueMs + t.nPeriodMs, nowMs + 1);
        Fire(static_cast<ETimer>(nNext));
    }
    m_nNowMs = nowMs;
    return std::move(m_update);
}

int64_t CSequenceEngine::NextDeadlineMs() const {
    int64_t nNext = -1;
    for (const Timer& t : m_timers)
        if (t.bRunning && (nNext < 0 || t.nDueMs < nNext))
            nNext = t.nDueMs;
    return nNext;
}

bool CSequenceEngine::Settled() const {
    if (m_nRemaining > 0 || IsTimerRunning(ETimer::StatusPoll))
        return false;
    return !IsTimerRunning(ETimer::SetupAck) && !IsTimerRunning(ETimer::ResetAck);
}

void CSequenceEngine::Fire(ETimer timer) {
    switch (timer) {
    case ETimer::StatusPoll:
        StatusPollTick();
        break;
    case ETimer::SetupAck:
        SetupAckTick();
        break;
    case ETimer::ResetAck:
        ResetAckTick();
        break;
    case ETimer::ResetSequence:
        ResetSequenceTick();
        break;
    case ETimer::RebootSequence:
        RebootSequenceTick();
        break;
    case ETimer::RebootWait:
        RebootWaitTick();
        break;
    case ETimer::RebootPause:
        RebootPauseTick();
        break;
    case ETimer::ResearchWait:
        ResearchWaitTick();
        break;
    }
}

void CSequenceEngine::StartTimer(ETimer timer, int nPeriodMs) {
    // A running timer starts again with the new period.
    Timer& t = m_timers[Index(timer)];
    t.bRunning = true;
    t.nPeriodMs = std::max(nPeriodMs, 1);
    t.nDueMs = m_nNowMs + t.nPeriodMs;
    m_update.timers.push_back({timer, t.nPeriodMs});
}

void CSequenceEngine::StopTimer(ETimer timer) {
    m_timers[Index(timer)].bRunning = false;
    m_update.timers.push_back({timer, 0});
}

void CSequenceEngine::SendRequest(int nDevice, ERequest request) {
    // The slot is emptied before each request: a late reply to an earlier one must not stand
    // in for this one's answer.
    m_nExpected = nDevice;
    m_bReceived = false;
    m_byReply.clear();
    m_update.sends.push_back({nDevice, request});
    if (request != ERequest::Query)
        Event(nDevice, EDeviceEvent::RequestSent);
}

void CSequenceEngine::Event(int nDevice, EDeviceEvent event, bool bWithReply) {
    DeviceEvent e{nDevice, event, {}};
    if (bWithReply)
        e.reply = m_byReply;
    m_update.events.push_back(std::move(e));
}

bool CSequenceEngine::SlotHoldsType(uint8_t type) const {
    return m_bReceived && m_byReply.size() >= TYPED_LENGTH &&
           IsReplyOfType(m_byReply.data(), int(m_byReply.size()), type);
}

void CSequenceEngine::StatusReq(int nDevice) {
    SendRequest(nDevice, ERequest::Query);
    StartTimer(ETimer::StatusPoll, PERIOD_MS[Index(ETimer::StatusPoll)]);
}

void CSequenceEngine::ResetReq(int nDevice) {
    SendRequest(nDevice, ERequest::Reset);
    StartTimer(ETimer::ResetAck, PERIOD_MS[Index(ETimer::ResetAck)]);
}

void CSequenceEngine::StatusPollTick() {
    StatusPoll outcome = StatusPoll::NoAnswer;
    if (m_bReceived && m_byReply.size() >= TYPED_LENGTH) {
        // The state byte lies past a short reply's end: read as the window's slot, whose
        // bytes beyond the reply are 0xCC.
        std::array<uint8_t, MAX_DATAGRAM> slot;
        slot.fill(0xCC);
        std::copy(m_byReply.begin(), m_byReply.end(), slot.begin());
        outcome = StatusPollOutcome(slot.data(), int(m_byReply.size()));
    }
    const int nPolled = m_nSelected;
    bool bMismatch = false;
    if (outcome != StatusPoll::NoAnswer) {
        const auto& mac = m_devices[std::size_t(nPolled)].mac;
        bMismatch =
            mac && (m_byReply.size() < ID_MAC_OFFSET + mac->size() ||
                    std::memcmp(m_byReply.data() + ID_MAC_OFFSET, mac->data(), mac->size()) != 0);
    }
    if (outcome != StatusPoll::NoAnswer && !bMismatch) {
        StopTimer(ETimer::StatusPoll);
        Event(nPolled, outcome == StatusPoll::Idle ? EDeviceEvent::Idle : EDeviceEvent::Busy, true);
        ConsumeSlot();
        m_nStatusTick = 0;
        switch (m_operation) {
        case EOperation::Setup:
            ++m_nNext;
            --m_nRemaining;
            SendRequest(m_nSelected, ERequest::Setup);
            StartTimer(ETimer::SetupAck, PERIOD_MS[Index(ETimer::SetupAck)]);
            break;
        case EOperation::Reset:
            ResetReq(m_nNext);
            ++m_nNext;
            --m_nRemaining;
            if (outcome == StatusPoll::Busy)
                m_bReady = true;
            break;
        case EOperation::Reboot:
            if (!IsTimerRunning(ETimer::RebootWait))
                StartTimer(ETimer::RebootWait, PERIOD_MS[Index(ETimer::RebootWait)]);
            SendRequest(m_nNext, ERequest::Reboot);
            ++m_nNext;
            --m_nRemaining;
            m_bReady = true;
            break;
        }
        return;
    }
    if (!bMismatch && m_nStatusTick < StatusPollTicks(m_periods.nSearch)) {
        ++m_nStatusTick;
        return;
    }
    // No answer in time, or another device's: the sequence goes past this device.
    StopTimer(ETimer::StatusPoll);
    m_nStatusTick = 0;
    if (bMismatch) {
        Event(nPolled, EDeviceEvent::Mismatch, true);
        ConsumeSlot();
    } else {
        Event(nPolled, EDeviceEvent::NoAnswer);
    }
    switch (m_operation) {
    case EOperation::Setup:
        ++m_nNext;
        --m_nRemaining;
        m_update.progress = 1000;
        m_update.bStatusIdle = true;
        m_update.messages.push_back({nPolled, EMessage::Disconnected});
        break;
    case EOperation::Reset: {
        const int nSilent = m_nNext;
        ++m_nNext;
        --m_nRemaining;
        if (m_nRemaining > 0) {
            if (m_devices[std::size_t(m_nNext)].bKnown) {
                // The next device is reset at once, without a poll. That settles it: the
                // sequence goes past it, and on only when its acknowledgement wait ends, so
                // that no poll of its own wipes the acknowledgement or sends a second reset.
                m_nSelected = m_nNext;
                ResetReq(m_nNext);
                ++m_nNext;
                --m_nRemaining;
                m_bReady = false;
            } else {
                // Nothing to build its request from without its reply: it is polled.
                m_bReady = true;
            }
        } else {
            m_update.progress = 1000;
            m_update.bStatusIdle = true;
            m_update.bEnableButtons = true;
            m_update.messages.push_back({nSilent, EMessage::Disconnected});
        }
        break;
    }
    case EOperation::Reboot: {
        const int nSilent = m_nNext;
        ++m_nNext;
        --m_nRemaining;
        m_bReady = true;
        if (m_nRemaining == 0 && !IsTimerRunning(ETimer::RebootWait)) {
            m_update.progress = 1000;
            m_update.bStatusIdle = true;
            m_update.bEnableButtons = true;
            m_update.messages.push_back({nSilent, EMessage::Disconnected});
        }
        break;
    }
    }
}

void CSequenceEngine::SetupAckTick() {
    if (SlotHoldsType(MSG_SETUP_ACK)) {
        m_nTick = 0;
        Event(m_nSelected, EDeviceEvent::Acked, true);
        ConsumeSlot();
        StopTimer(ETimer::SetupAck);
        m_update.progress = 200;
        StartTimer(ETimer::ResearchWait, PERIOD_MS[Index(ETimer::ResearchWait)]);
    } else if (m_nTick < SetupAckTicks(m_nCheckedCount)) {
        m_update.progress = 200;
        ++m_nTick;
    } else {
        StopTimer(ETimer::SetupAck);
        m_update.progress = 1000;
        m_nTick = 0;
        Event(m_nSelected, EDeviceEvent::AckMissing);
        m_update.bEnableButtons = true;
        m_update.messages.push_back({m_nSelected, EMessage::SetsFailed});
        m_update.bStatusIdle = true;
    }
}

void CSequenceEngine::ResetAckTick() {
    const bool bNothingAcked = m_nRemaining == 0 && !m_bResetFinished && !m_bResetAcked;
    if (SlotHoldsType(MSG_RESET_ACK)) {
        m_nTick = 0;
        Event(m_nSelected, EDeviceEvent::Acked, true);
        ConsumeSlot();
        m_bReady = true;
        m_bResetAcked = true;
        StopTimer(ETimer::ResetAck);
        m_update.progress = 200;
    } else if (m_nTick < ResetAckTicks(m_periods.nRestore, m_nCheckedCount)) {
        if (bNothingAcked)
            m_update.progress =
                m_nTick * (Quotient(900, m_periods.nRestore * 10) + m_nCheckedCount);
        ++m_nTick;
    } else {
        m_nTick = 0;
        StopTimer(ETimer::ResetAck);
        m_bReady = true;
        Event(m_nSelected, EDeviceEvent::AckMissing);
        if (bNothingAcked) {
            m_update.bEnableButtons = true;
            m_update.bStatusIdle = true;
            m_update.progress = 1000;
            m_update.messages.push_back({m_nSelected, EMessage::ResetsFailed});
        }
    }
}

void CSequenceEngine::ResetSequenceTick() {
    if (m_nRemaining > 0 && m_bReady) {
        m_nSelected = m_nNext;
        StatusReq(m_nNext);
        m_bReady = false;
    } else if (m_nRemaining == 0 && m_bResetAcked) {
        StopTimer(ETimer::ResetSequence);
        m_bResetFinished = true;
        StartTimer(ETimer::ResearchWait, PERIOD_MS[Index(ETimer::ResearchWait)]);
    }
}

void CSequenceEngine::RebootSequenceTick() {
    if (m_nRemaining > 0 && m_bReady) {
        m_nSelected = m_nNext;
        StatusReq(m_nNext);
        m_bReady = false;
    } else if (m_nRemaining == 0) {
        StopTimer(ETimer::RebootSequence);
        m_bReady = false;
    }
}

void CSequenceEngine::RebootWaitTick() {
    if (m_nTick == 0)
        m_nRebootWaitTotal = m_nRemaining;
    const int nLimit = m_periods.nReboot + m_nRebootWaitTotal;
    if (m_nTick < nLimit) {
        m_update.progress = m_nTick * Quotient(850, nLimit);
        ++m_nTick;
    } else if (m_nRemaining == 0) {
        m_update.bClearList = true;
        StopTimer(ETimer::RebootWait);
        m_nTick = 0;
        // The devices need 1.2 s each before they answer again.
        StartTimer(ETimer::RebootPause, std::max(m_nRebootTotal, 0) * REBOOT_PAUSE_PER_DEVICE_MS);
    }
}

void CSequenceEngine::RebootPauseTick() {
    StopTimer(ETimer::RebootPause);
    m_update.bSearchAgain = true;
}

void CSequenceEngine::ResearchWaitTick() {
    const int nLimit = m_periods.nReboot + m_nCheckedCount;
    if (m_nWaitTick < nLimit) {
        m_update.progress = m_nWaitTick * Quotient(650, nLimit) + 200;
        ++m_nWaitTick;
    } else {
        m_update.bSearchAgain = true;
        StopTimer(ETimer::ResearchWait);
        m_nWaitTick = 0;
    }
}

} // namespace qvl::ops

#pragma once
// The device setup, restore and reboot sequences as the main window runs them on its timers,
// as a state machine with no sockets and no clock of its own: the front end hands it each
// reply of a device and ticks it, and each call returns what to send and what to show.
//
// The sequence runs on the window's timers (status poll 100 ms, setup acknowledgement 10 ms,
// reset acknowledgement 100 ms, reset sequence 10 ms, reboot sequence 1000 ms, reboot wait
// 1000 ms, the pause after reboots, the wait before the new search 1000 ms) and counts their
// ticks against the setting dialog's periods exactly as the window does. Two ways to drive it:
//
//   With real timers (the window): start and stop one timer per ETimer as each update's
//   `timers` says, and on each tick of one call OnTimer(now, timer); the counts are then the
//   window's tick counts.
//   With its own schedule (qvlctl): call OnTick(now) at NextDeadlineMs() or later; each call
//   fires every timer that is due, each once, in the order they fell due.
//
// In both ways OnReply(device, bytes, length) hands over a datagram the front end matched to a
// device (by address, and by MAC where it knows it). As the window's unicast socket does, the
// sequence keeps the first reply from the device its last request went to and drops the rest
// until a tick has consumed it. Devices are numbered by their place in the operation (0..n-1);
// the window maps them to its rows. The sequence builds no datagram: `sends` names the request
// and the device, and the front end builds it from what it knows of the device (the window
// from the row, as it does today).

#include "protocol/operation_waits.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qvl::ops {

enum class EOperation { Setup, Reset, Reboot };

enum class ETimer {
    StatusPoll,     // 100 ms: the status reply before the request
    SetupAck,       // 10 ms: the setup acknowledgement
    ResetAck,       // 100 ms: the reset acknowledgement
    ResetSequence,  // 10 ms: polls the next device to reset
    RebootSequence, // 1000 ms: polls the next device to reboot
    RebootWait,     // 1000 ms: the wait after the reboot requests
    RebootPause,    // rebooted devices x 1200 ms: the pause before the new search
    ResearchWait,   // 1000 ms: the wait before the new search after a setup or resets
};
inline constexpr int TIMER_COUNT = 8;

// The setting dialog's periods.
struct Periods {
    int nSearch = protocol::DEFAULT_SEARCH_PERIOD;   // x 100 ms
    int nReboot = protocol::DEFAULT_REBOOT_PERIOD;   // seconds
    int nRestore = protocol::DEFAULT_RESTORE_PERIOD; // x 100 ms
};

struct SequenceDevice {
    // The front end can build this device's request without a poll's reply (the window: every
    // row, from its search reply). A device after one that did not answer its poll is reset at
    // once without a poll when it is known; one that is not known is polled first.
    bool bKnown = true;
    // When given, a poll reply with another MAC is not this device's: nothing is sent to it.
    std::optional<std::array<uint8_t, 6>> mac;
};

enum class ERequest { Query, Setup, Reset, Reboot };

struct Send {
    int nDevice;
    ERequest request;
};

enum class EDeviceEvent {
    Idle,        // answered its poll idle (the window unchecks its row)
    Busy,        // answered with a client connected or another state
    NoAnswer,    // its poll was not answered (the window unchecks it; a setup marks it)
    Mismatch,    // another MAC answered its poll
    RequestSent, // its setup, reset or reboot request went out
    Acked,       // its acknowledgement came
    AckMissing,  // the acknowledgement wait ended without one
};

struct DeviceEvent {
    int nDevice;
    EDeviceEvent event;
    std::vector<uint8_t> reply; // Idle, Busy, Mismatch, Acked: the datagram as received
};

// The window's result messages: "Device NO." n + the ending, with its caption.
enum class EMessage {
    Disconnected, // " is disconnected." ("Warning !!")
    SetsFailed,   // " sets failed." ("Setting Result")
    ResetsFailed, // " resets failed." ("Setting Result")
};

struct DeviceMessage {
    int nDevice;
    EMessage message;
};

struct TimerChange {
    ETimer timer;
    int nPeriodMs; // 0: stopped
};

// What one call asks the front end to do. The events carry the replies a request that
// follows is built from (a poll's reply names the device for its reset), so a front end
// takes them before it builds the sends.
struct SequenceUpdate {
    std::vector<TimerChange> timers;
    std::vector<Send> sends;
    std::vector<DeviceEvent> events;
    std::optional<int> progress; // 0..1000
    bool bStatusIdle = false;    // status line " Idle"
    bool bEnableButtons = false; // all buttons enabled
    std::vector<DeviceMessage> messages;
    bool bClearList = false;   // every row deleted (before the pause after reboots)
    bool bSearchAgain = false; // the list is to be searched again
};

class CSequenceEngine {
public:
    CSequenceEngine(EOperation operation, Periods periods = {});

    // Starts the operation on the devices, in their order. nCheckedCount: the rows checked
    // when the command started (the setup's and resets' waits grow with it); 0 takes the
    // number of devices. A setup takes one device.
    SequenceUpdate Start(int64_t nowMs, std::vector<SequenceDevice> devices, int nCheckedCount = 0);
    void OnReply(int nDevice, const uint8_t* bytes, int length);
    // One tick of that timer; a timer that is not running does nothing.
    SequenceUpdate OnTimer(int64_t nowMs, ETimer timer);
    // Every running timer due by now, each once.
    SequenceUpdate OnTick(int64_t nowMs);
    // The window reads its setting dialog's periods and its count of checked rows at every
    // tick: it hands them over before each one.
    void SetPeriods(Periods periods) { m_periods = periods; }
    void SetCheckedCount(int nCheckedCount) { m_nCheckedCount = nCheckedCount; }
    // When OnTick is next needed; -1 when no timer runs.
    int64_t NextDeadlineMs() const;

    // The device the last request went to: the one whose reply is taken. -1 before any.
    int ExpectedDevice() const { return m_nExpected; }
    bool IsTimerRunning(ETimer timer) const { return m_timers[Index(timer)].bRunning; }
    // Every device has been handled: nothing is polled or acknowledged any more; what may
    // still run is the wait before the new search.
    bool Settled() const;
    // No timer runs: the operation and its waits are over.
    bool Ended() const { return NextDeadlineMs() < 0; }
    EOperation Operation() const { return m_operation; }

private:
    struct Timer {
        bool bRunning = false;
        int nPeriodMs = 0;
        int64_t nDueMs = 0;
    };
    static int Index(ETimer timer) { return static_cast<int>(timer); }

    void Fire(ETimer timer);
    void StartTimer(ETimer timer, int nPeriodMs);
    void StopTimer(ETimer timer);
    void SendRequest(int nDevice, ERequest request);
    void Event(int nDevice, EDeviceEvent event, bool bWithReply = false);
    void ConsumeSlot() { m_bReceived = false; }
    bool SlotHoldsType(uint8_t type) const;
    int DeviceCount() const { return int(m_devices.size()); }

    void StatusPollTick();
    void SetupAckTick();
    void ResetAckTick();
    void ResetSequenceTick();
    void RebootSequenceTick();
    void RebootWaitTick();
    void RebootPauseTick();
    void ResearchWaitTick();
    void StatusReq(int nDevice);
    void ResetReq(int nDevice);

    const EOperation m_operation;
    Periods m_periods;
    std::vector<SequenceDevice> m_devices;
    std::array<Timer, TIMER_COUNT> m_timers{};
    int64_t m_nNowMs = 0;
    SequenceUpdate m_update;

    // The unicast slot: the first reply from the expected device since the last request.
    int m_nExpected = -1;
    bool m_bReceived = false;
    std::vector<uint8_t> m_byReply;

    int m_nCheckedCount = 0;
    int m_nSelected = 0;  // the device operated on
    int m_nNext = 0;      // the next device of the list (the window's array cursor)
    int m_nRemaining = 0; // devices not taken yet
    bool m_bReady = false;
    bool m_bResetAcked = false;
    bool m_bResetFinished = false;
    int m_nRebootTotal = 0;
    int m_nTick = 0;       // the acknowledgement waits and the reboot wait
    int m_nStatusTick = 0; // the status poll
    int m_nWaitTick = 0;   // the wait before the new search
    int m_nRebootWaitTotal = 0;
};

} // namespace qvl::ops

#pragma once
// The waits of the device operations as the main window counts them, and the test each tick
// makes of a received reply: shared by the window's timers and the command line, which turns
// the same tick counts into time. Pure C++: no Qt, no I/O.

#include <cstdint>

namespace qvl::protocol {

// The setting dialog's periods at start-up.
inline constexpr int DEFAULT_SEARCH_PERIOD = 10;  // x 100 ms
inline constexpr int DEFAULT_REBOOT_PERIOD = 15;  // seconds
inline constexpr int DEFAULT_RESTORE_PERIOD = 10; // x 100 ms

// Tick periods in milliseconds.
inline constexpr int SEARCH_TICK_MS = 10;       // group and IP search, setup acknowledgement
inline constexpr int STATUS_POLL_TICK_MS = 100; // status poll, reset acknowledgement

// Ticks without an answer after which a wait is given up: the wait ends at the first tick
// past the count.
// A search: ticks in a row without a new reply.
constexpr int SearchQuietTicks(int nSearchPeriod) {
    return nSearchPeriod * 10;
}
// The status poll before a setup, reset or reboot.
constexpr int StatusPollTicks(int nSearchPeriod) {
    return nSearchPeriod;
}
// The reset acknowledgement, with nDevices devices in the operation.
constexpr int ResetAckTicks(int nRestorePeriod, int nDevices) {
    return nRestorePeriod * 10 + nDevices;
}
// The setup acknowledgement.
constexpr int SetupAckTicks(int nDevices) {
    return nDevices + 100;
}
// The milliseconds a wait of that many ticks lasts until it is given up.
constexpr int WaitMs(int nTicks, int nTickMs) {
    return (nTicks + 1) * nTickMs;
}

// A reply of the type awaited: a received datagram (length >= 0) whose low 4 bits of byte 8
// are the type. The buffer holds at least 9 readable bytes.
bool IsReplyOfType(const uint8_t* bytes, int length, uint8_t type);

// The status poll's reading of a reply.
enum class StatusPoll {
    NoAnswer, // no device information: not the awaited reply
    Idle,     // the device is idle
    Busy,     // it answered with a client connected or another state
};
StatusPoll StatusPollOutcome(const uint8_t* bytes, int length);

} // namespace qvl::protocol

#pragma once
// The window's device sequences (ops/sequence_engine) on qvlctl's socket and clock: restore
// and reboot with a result line per device in the order of the devices, and the setup's
// poll, request and acknowledgement for apply.

#include "cli/cli_context.h"
#include "cli/cli_link.h"
#include "ops/sequence_engine.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace qvlctl {

// requestType: MSG_RESET_REQUEST or MSG_REBOOT_REQUEST. Returns the exit code.
int RunDeviceSequence(CliContext& context, uint8_t requestType);

// Runs the engine on the link's socket and a monotonic clock from the first update on: the
// replies from the peer asked go to the device the engine expects, each update to apply, which
// returns false to stop at once. Ends when every device is settled or boundMs have passed.
void DriveSequence(CDeviceLink& link, qvl::ops::CSequenceEngine& engine,
                   const qvl::ops::SequenceUpdate& first,
                   const std::function<bool(const qvl::ops::SequenceUpdate&)>& apply, int boundMs);

enum class SetupOutcome {
    Acked,        // the device acknowledged the setup
    NotAcked,     // it answered its poll, not the setup in time
    Disconnected, // it did not answer its poll
    NotBuilt,     // build refused: nothing sent
    SendFailed,   // a request could not be sent (error set)
};

// The setup of the device at ip as the window runs it: the status poll, then the request that
// build writes (212 bytes; false sends nothing), then its acknowledgement.
SetupOutcome RunSetupSequence(CDeviceLink& link, const QString& ip,
                              const std::function<bool(uint8_t* request)>& build, QString& error);

} // namespace qvlctl

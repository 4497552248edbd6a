#pragma once
// Restore and reboot: device by device, a poll, then the request (and for a reset the wait
// for its acknowledgement), a result line each.

#include "cli/cli_context.h"

#include <cstdint>

namespace qvlctl {

// requestType: MSG_RESET_REQUEST or MSG_REBOOT_REQUEST. Returns the exit code.
int RunDeviceSequence(CliContext& context, uint8_t requestType);

} // namespace qvlctl

#pragma once
// Restore and reboot: the window's sequences (ops/sequence_engine) on qvlctl's socket and
// clock, a result line each, in the order of the devices.

#include "cli/cli_context.h"

#include <cstdint>

namespace qvlctl {

// requestType: MSG_RESET_REQUEST or MSG_REBOOT_REQUEST. Returns the exit code.
int RunDeviceSequence(CliContext& context, uint8_t requestType);

} // namespace qvlctl

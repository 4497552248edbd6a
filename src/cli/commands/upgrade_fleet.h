#pragma once
// qvlctl upgrade with several devices or --jobs: one firmware run serving every device, each
// with its own address, transfer port and result, at most --jobs of them in their boot loader
// at once.

#include "cli/cli_context.h"

namespace qvlctl {

// Returns the exit code: 0 when every device was upgraded.
int RunFleetUpgrade(CliContext& context);

} // namespace qvlctl

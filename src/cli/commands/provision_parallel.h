#pragma once
// provision --jobs: every row's apply as ApplyToDevice runs it (read first, plan, address
// probe, poll, setup, acknowledgement, read-back), each step taken for many devices at once on
// one unicast socket, replies told apart by their sender's address.

#include "cli/apply_plan.h"
#include "cli/cli_results.h"
#include "cli/cli_targets.h"

#include <vector>

namespace qvlctl {

struct ParallelApply {
    Target m_target; // where the search found it, with its MAC
    const ApplyRequest* m_pRequest = nullptr;
    DeviceResult m_result; // filled: its result, as ApplyToDevice's
    int m_nCode = EXIT_DONE;
};

// In waves of nJobs devices, so that at most nJobs are set up and restarting at once; within a
// wave each step is taken for all of them together, and one that fails or stays silent holds
// up the others no longer than that step's own wait. Reports nothing: each device's result and
// code are filled.
void ApplyInParallel(CliContext& context, std::vector<ParallelApply>& devices, int nJobs);

} // namespace qvlctl

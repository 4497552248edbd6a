#pragma once
// apply on several devices at once (--jobs): each device's whole apply (read first, plan and
// check, the new address asked, poll, setup, acknowledgement, restart, read-back) as a state
// machine on one unicast socket, a bounded number in flight. apply and provision run it.

#include "cli/apply_plan.h"
#include "cli/cli_context.h"
#include "cli/cli_results.h"
#include "cli/cli_targets.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace qvlctl {

// How long the new static address is given to answer. A device on the segment answers a query
// within milliseconds once its address resolves; an address nobody holds would otherwise cost
// every device of a provisioning run the status poll's whole wait.
inline constexpr int CONFLICT_PROBE_MS = 500;

// One device and what it is to have.
struct ApplyJob {
    Target m_target; // m_strIp where it is; m_strMac when it was named by MAC
    ApplyRequest m_request;
};

// The password for devices that have one, read once before anything is sent: from
// --password-file, else QVL_PASSWORD, else asked on the terminal. nullopt with error empty
// when none was given (a device with a password is then refused); nullopt with error set when
// a file or variable given holds none (nothing may be sent).
std::optional<QString> ReadPasswordUpFront(const CliOptions& options, QString& error);

// Applies every job, at most nJobs devices in flight, each with apply's own waits; a device
// that fails or is silent does not hold the others up. Options: --check, --diff, --force of
// context. report(i, result, code) is called once per job in the order of the jobs, each as
// soon as it and every job before it is done; code is that device's exit code as a one-device
// apply gives it. Returns the run's exit code: EXIT_NETWORK when the socket failed (the jobs
// not done are reported failed), else RunExitCode of the devices'.
int ApplyInParallel(CliContext& context, const std::vector<ApplyJob>& jobs, int nJobs,
                    const std::optional<QString>& password,
                    const std::function<void(std::size_t, const DeviceResult&, int)>& report);

} // namespace qvlctl

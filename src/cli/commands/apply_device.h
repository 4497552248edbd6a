#pragma once
// One device's apply, as qvlctl apply runs it and provision runs it for each row of a plan.

#include "cli/apply_plan.h"
#include "cli/cli_results.h"
#include "cli/cli_targets.h"

namespace qvlctl {

// A settings file read whole and checked to be one; false with why (naming the file).
bool ReadSettingsValues(const QString& file, qvl::setup::SettingsFileValues& values, QString& why);

// After the device's configuration was read (reply, from target): the plan with the
// whole-configuration check, unchanged, the new static address asked, --check, then the
// status poll, setup and read-back. Fills result (reporting it is the caller's); returns the
// exit code.
int ApplyToDevice(CliContext& context, const Target& target, const Datagram& reply,
                  const ApplyRequest& request, DeviceResult& result);

} // namespace qvlctl

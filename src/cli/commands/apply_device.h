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

// ApplyToDevice's steps, for provision --jobs, which runs each step for many devices at once.
// Before anything is sent: the plan, its refusals, --diff and unchanged. True when the device is
// to be set up; false with result final and code its exit code.
bool PrepareApply(const CliOptions& options, const Target& target, const Datagram& reply,
                  const ApplyRequest& request, ApplyPlan& plan, DeviceResult& result, int& code);
// Another device answers at the new static address ip: the conflict result.
int ConflictResult(const QString& otherMac, const QString& ip, DeviceResult& result);
// Submit's encoding of the asked configuration over the device's reply, with the password step
// (passwordUnread: no password to be had, error why). False: nothing may be sent.
bool BuildApplyRequest(uint8_t* request, const CliOptions& options, const uint8_t* reply,
                       AskedConfig& asked, bool& passwordUnread, QString& error);
// The result of a request BuildApplyRequest refused.
int NotBuiltResult(bool passwordUnread, const QString& error, DeviceResult& result);
// Where the device answers after its setup: the static address asked, else its own.
QString ReadBackAddress(const Target& target, const AskedConfig& asked);
// The read-back (null: none came, from readIp) against what was asked.
int JudgeReadBack(const Target& target, const AskedConfig& asked, const Datagram* readBack,
                  const QString& readIp, DeviceResult& result);

} // namespace qvlctl

#pragma once
// The commands of qvlctl on a parsed command line. Each writes its results to standard output
// and its messages to standard error, and returns the exit code.

#include "cli/cli_options.h"

namespace qvlctl {

int RunSearch(const CliOptions& options);
int RunShow(const CliOptions& options);
int RunSave(const CliOptions& options);
int RunApply(const CliOptions& options);
int RunUpgrade(const CliOptions& options);
int RunRestore(const CliOptions& options);
int RunReboot(const CliOptions& options);

} // namespace qvlctl

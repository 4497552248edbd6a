#pragma once
// qvlctl's commands as one table: each command's name, help, the options it takes, the
// arguments it expects and what runs it. The parser, the help and main's dispatch all read
// this table; every command file defines its own entry.

#include "cli/cli_context.h"
#include "cli/cli_options.h"

#include <span>

namespace qvlctl {

// The options, one bit each; a command's entry says which it takes.
enum OptionBit : unsigned {
    OPT_HELP = 1u << 0,
    OPT_ADAPTER = 1u << 1,
    OPT_BROADCAST = 1u << 2,
    OPT_MULTICAST = 1u << 3,
    OPT_IP = 1u << 4,
    OPT_WAIT_MS = 1u << 5,
    OPT_JSON = 1u << 6,
    OPT_CSV = 1u << 7,
    OPT_SET = 1u << 8,
    OPT_PASSWORD_FILE = 1u << 9,
    OPT_IMAGE = 1u << 10,
    OPT_BOOT_LOADER = 1u << 11,
    OPT_MODULE = 1u << 12,
    OPT_TRACE = 1u << 13,
    OPT_CHECK = 1u << 14,
    OPT_DIFF = 1u << 15,
    OPT_FORCE = 1u << 16,
    OPT_WITH_IDENTITY = 1u << 17,
    OPT_JOBS = 1u << 18,
    OPT_RANGE = 1u << 19,
    OPT_TEMPLATE = 1u << 20,
    OPT_KEEP_GOING = 1u << 21,
};
// What every command takes: help, the adapter, the trace and the search method for MAC
// addresses.
inline constexpr unsigned OPT_COMMON =
    OPT_HELP | OPT_ADAPTER | OPT_TRACE | OPT_BROADCAST | OPT_MULTICAST;

// The words after the options.
enum class Arguments {
    None,           // search
    Devices,        // DEVICE...
    OneDevice,      // one DEVICE (no command at present)
    DeviceAndFile,  // DEVICE FILE
    DevicesAndFile, // apply: DEVICE... FILE
    File,           // provision: PLAN
};

// A command's own check of the whole line, after the arguments were sorted out and before
// the devices are checked.
enum class LineCheck {
    Refused,  // error set
    Complete, // nothing more to check (no DEVICE needed)
    Continue,
};

struct CommandSpec {
    const char* m_pszName;
    const char* m_pszSummary; // the overview's line
    const char* m_pszHelp;    // COMMAND --help
    unsigned m_nOptions;      // OptionBit
    Arguments m_arguments;
    LineCheck (*m_check)(CliOptions& options, QString& error); // may be null
    int (*m_run)(CliContext& context);                         // returns the exit code
};

// Every command, in the overview's order.
std::span<const CommandSpec* const> Commands();
// The command of that name; null when there is none.
const CommandSpec* FindCommand(const QString& name);

extern const CommandSpec SEARCH_COMMAND;
extern const CommandSpec SHOW_COMMAND;
extern const CommandSpec SAVE_COMMAND;
extern const CommandSpec APPLY_COMMAND;
extern const CommandSpec UPGRADE_COMMAND;
extern const CommandSpec RESTORE_COMMAND;
extern const CommandSpec REBOOT_COMMAND;
extern const CommandSpec PROVISION_COMMAND;

} // namespace qvlctl

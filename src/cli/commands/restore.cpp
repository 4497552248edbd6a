#include "cli/command_table.h"
#include "cli/commands/device_sequence.h"
#include "protocol/message.h"

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
    "usage: qvlctl restore DEVICE... [--jobs N] [--json] [--broadcast | --multicast [GROUP]]\n"
    "\n"
    "Returns each device to its factory settings, one after another: a status poll, the reset\n"
    "request, and the wait for its acknowledgement. One line per device on standard output:\n"
    "IP MAC RESULT, with RESULT restored, failed (no acknowledgement), disconnected (no\n"
    "answer to the poll) or mismatch (another MAC answered at that address). DEVICE as for\n"
    "show; MAC addresses are found by one search before anything is sent to a device: a MAC\n"
    "it does not find is not-found, and the others are refused (nothing sent to any). --json:\n"
    "one object a device, as apply's.\n"
    "\n"
    "  --jobs N           up to N devices at once (1..256), each its own poll, request and\n"
    "                     wait; the lines stay in the order of the devices\n";

int RunRestore(CliContext& context) {
    return RunDeviceSequence(context, MSG_RESET_REQUEST);
}

} // namespace

const CommandSpec RESTORE_COMMAND = {
    "restore",
    "return devices to their factory settings",
    HELP,
    OPT_COMMON | OPT_JSON | OPT_JOBS,
    Arguments::Devices,
    nullptr,
    RunRestore,
};

} // namespace qvlctl

#include "cli/command_table.h"
#include "cli/commands/device_sequence.h"
#include "protocol/message.h"

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
    "usage: qvlctl reboot DEVICE... [--jobs N] [--json] [--broadcast | --multicast [GROUP]]\n"
    "\n"
    "Restarts each device, one after another: a status poll, then the reboot request, which\n"
    "devices do not acknowledge. One line per device on standard output: IP MAC RESULT, with\n"
    "RESULT reboot-sent, disconnected or mismatch. DEVICE as for show. A MAC the search does\n"
    "not find is not-found, and the others are refused: nothing is sent to any. --json: one\n"
    "object a device, as apply's.\n"
    "\n"
    "  --jobs N           up to N devices at once (1..256), each its own poll and request;\n"
    "                     the lines stay in the order of the devices\n";

int RunReboot(CliContext& context) {
    return RunDeviceSequence(context, MSG_REBOOT_REQUEST);
}

} // namespace

const CommandSpec REBOOT_COMMAND = {
    "reboot",           "restart devices", HELP,      OPT_COMMON | OPT_JSON | OPT_JOBS,
    Arguments::Devices, nullptr,           RunReboot,
};

} // namespace qvlctl

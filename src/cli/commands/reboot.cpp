#include "cli/command_table.h"
#include "cli/commands/device_sequence.h"
#include "protocol/message.h"

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
    "usage: qvlctl reboot DEVICE... [--broadcast | --multicast [GROUP]]\n"
    "\n"
    "Restarts each device, one after another: a status poll, then the reboot request, which\n"
    "devices do not acknowledge. One line per device on standard output: IP MAC RESULT, with\n"
    "RESULT reboot-sent, disconnected or mismatch. DEVICE as for show.\n";

int RunReboot(CliContext& context) {
    return RunDeviceSequence(context, MSG_REBOOT_REQUEST);
}

} // namespace

const CommandSpec REBOOT_COMMAND = {
    "reboot", "restart devices", HELP, OPT_COMMON, Arguments::Devices, nullptr, RunReboot,
};

} // namespace qvlctl

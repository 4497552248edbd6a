#include "cli/command_table.h"

#include "cli/cli_console.h"
#include "cli/cli_output.h"
#include "cli/cli_targets.h"

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
    "usage: qvlctl show DEVICE [--broadcast | --multicast [GROUP]] [--json]\n"
    "\n"
    "Prints the device's configuration as its 91 items, each under its stable name with its\n"
    "text form. DEVICE is an IPv4 address, or a MAC address (00-1A-2B-3C-4D-5E or with \":\")\n"
    "that a search finds first (by broadcast, or by multicast when given).\n"
    "\n"
    "  --json             one JSON object, the item names as keys\n";

int RunShow(CliContext& context) {
    Target target;
    Datagram reply;
    if (const int nCode = QueryDevice(context, target, reply); nCode != EXIT_DONE)
        return nCode;
    const std::vector<ItemLine> items = DeviceItems(reply.m_byBytes.data(), target.m_nRow);
    Print(context.m_options.m_format == OutputFormat::Json ? ItemsJson(items) : ItemsPlain(items));
    return EXIT_DONE;
}

} // namespace

const CommandSpec SHOW_COMMAND = {
    "show",
    "print one device's configuration, all 91 items",
    HELP,
    OPT_COMMON | OPT_JSON,
    Arguments::OneDevice,
    nullptr,
    RunShow,
};

} // namespace qvlctl

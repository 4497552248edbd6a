#include "cli/command_table.h"

#include "cli/cli_console.h"
#include "cli/cli_output.h"
#include "cli/cli_targets.h"
#include "cli/commands/device_sequence.h"

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
    "usage: qvlctl show DEVICE... [--jobs N] [--broadcast | --multicast [GROUP]] [--json]\n"
    "\n"
    "Prints the device's configuration as its 91 items, each under its stable name with its\n"
    "text form. DEVICE is an IPv4 address, or a MAC address (00-1A-2B-3C-4D-5E or with \":\")\n"
    "that a search finds first (by broadcast, or by multicast when given).\n"
    "\n"
    "Several DEVICEs: each line starts with the device's address; with --json one object a\n"
    "line. A device that does not answer is said on standard error.\n"
    "\n"
    "  --json             one JSON object, the item names as keys\n"
    "  --jobs N           up to N devices asked at once (1..256); the devices stay in order\n";

int RunShow(CliContext& context) {
    const CliOptions& options = context.m_options;
    if (options.m_devices.size() > 1 || options.m_nJobs > 1) {
        std::vector<Target> targets;
        if (const int nCode = ResolveTargets(context, targets);
            nCode != EXIT_DONE && nCode != EXIT_NO_ANSWER)
            return nCode;
        std::vector<int> codes;
        const int nRun = QueryDevices(
            context, targets, options.m_nJobs,
            [&](std::size_t i, int nCode, const Datagram& reply) {
                codes.push_back(nCode);
                if (nCode != EXIT_DONE)
                    return;
                const std::vector<ItemLine> items =
                    DeviceItems(reply.m_byBytes.data(), targets[i].m_nRow);
                if (options.m_format == OutputFormat::Json) {
                    Print(ItemsJson(items));
                    return;
                }
                // Each line names its device, so that a grep of one item still tells them apart.
                const std::string strPlain = ItemsPlain(items);
                const std::string strPrefix = targets[i].m_strIp.toStdString() + ' ';
                std::string out;
                std::size_t nStart = 0;
                for (std::size_t nEnd; (nEnd = strPlain.find('\n', nStart)) != std::string::npos;
                     nStart = nEnd + 1)
                    out += strPrefix + strPlain.substr(nStart, nEnd + 1 - nStart);
                Print(out);
            });
        return nRun != EXIT_DONE ? nRun : RunExitCode(codes);
    }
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
    "print devices' configurations, all 91 items",
    HELP,
    OPT_COMMON | OPT_JSON | OPT_JOBS,
    Arguments::Devices,
    nullptr,
    RunShow,
};

} // namespace qvlctl

#include "cli/command_table.h"

#include "cli/cli_console.h"
#include "cli/cli_output.h"
#include "cli/cli_targets.h"

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
    "usage: qvlctl search [--broadcast | --multicast [GROUP] | --ip ADDR] [--wait-ms N]\n"
    "                     [--json | --csv]\n"
    "\n"
    "Sends one query and lists every device that answers, one line each: the device list's\n"
    "columns (no, name, mac, dhcp, ip, port, mode, status) and the module name, device type\n"
    "and firmware version. A device that answers twice is listed once.\n"
    "\n"
    "  --broadcast        query by broadcast (the default)\n"
    "  --multicast [GROUP] query the multicast group (225.1.2.3 unless given)\n"
    "  --ip ADDR          query the one device at ADDR\n"
    "  --wait-ms N        end N ms after the last new device (default 1010)\n"
    "  --json             one JSON object per device and line\n"
    "  --csv              comma-separated values with a header line\n";

int RunSearch(CliContext& context) {
    const CliOptions& options = context.m_options;
    std::vector<FoundDevice> found;
    if (const int nCode = SearchDevices(context, options.m_method, found); nCode != EXIT_DONE)
        return nCode;
    std::vector<DeviceRecord> records;
    for (const FoundDevice& d : found)
        records.push_back(DeviceRecordOf(d.m_reply.m_byBytes.data(), d.m_nRow));
    switch (options.m_format) {
    case OutputFormat::Json:
        for (const DeviceRecord& r : records)
            Print(DeviceJson(r));
        break;
    case OutputFormat::Csv:
        Print(DevicesCsv(records));
        break;
    case OutputFormat::Plain:
        if (!records.empty())
            Print(DevicesPlain(records));
        break;
    }
    if (records.empty()) {
        Complain(QStringLiteral("search: no device answered"));
        return EXIT_NO_ANSWER;
    }
    return EXIT_DONE;
}

} // namespace

const CommandSpec SEARCH_COMMAND = {
    "search",
    "list the devices that answer a search",
    HELP,
    OPT_COMMON | OPT_IP | OPT_WAIT_MS | OPT_JSON | OPT_CSV,
    Arguments::None,
    nullptr,
    RunSearch,
};

} // namespace qvlctl

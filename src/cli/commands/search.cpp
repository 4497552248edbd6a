#include "cli/command_table.h"

#include "cli/cli_console.h"
#include "cli/cli_output.h"
#include "cli/cli_targets.h"

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
    "usage: qvlctl search [--broadcast [ADDR] | --multicast [GROUP] | --ip ADDR | --range RANGE]\n"
    "                     [--wait-ms N] [--json | --csv]\n"
    "\n"
    "Sends one query and lists every device that answers, one line each: the device list's\n"
    "columns (no, name, mac, dhcp, ip, port, mode, status) and the module name, device type\n"
    "and firmware version. A device that answers twice is listed once.\n"
    "\n"
    "  --broadcast [ADDR] query by broadcast (the default), to 255.255.255.255 or to ADDR, a\n"
    "                     routed subnet's directed broadcast (its router must forward it)\n"
    "  --multicast [GROUP] query the multicast group (225.1.2.3 unless given)\n"
    "  --ip ADDR          query the one device at ADDR\n"
    "  --range RANGE      query every address of RANGE, A.B.C.D/N (/16 to /32; without the\n"
    "                     subnet's own and broadcast address) or FIRST-LAST, one query each at\n"
    "                     2000 a second, for devices behind routers; at most 65536 addresses\n"
    "  --wait-ms N        end N ms after the last new device (default 1010); a range search\n"
    "                     waits as long after its last query too\n"
    "  --json             one JSON object per device and line\n"
    "  --csv              comma-separated values with a header line\n";

int RunSearch(CliContext& context) {
    const CliOptions& options = context.m_options;
    std::vector<FoundDevice> found;
    if (const int nCode = SearchDevices(context, options.m_method, found); nCode != EXIT_DONE)
        return nCode;
    std::vector<DeviceRecord> records;
    records.reserve(found.size());
    for (const FoundDevice& d : found)
        records.push_back(DeviceRecordOf(d.Reply().m_byBytes.data(), d.m_nRow));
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
    OPT_COMMON | OPT_IP | OPT_RANGE | OPT_WAIT_MS | OPT_JSON | OPT_CSV,
    Arguments::None,
    nullptr,
    RunSearch,
};

} // namespace qvlctl

#include "cli/cli_options.h"

#include "protocol/device_row.h"
#include "protocol/ipv4_text.h"

#include <optional>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

constexpr int WAIT_MS_MAX = 600000;

const char OVERVIEW[] =
    "usage: qvlctl COMMAND [OPTIONS]\n"
    "\n"
    "Finds and manages QVL device servers over UDP.\n"
    "\n"
    "commands:\n"
    "  search    list the devices that answer a search\n"
    "  show      print one device's configuration, all 91 items\n"
    "  restore   return devices to their factory settings\n"
    "  reboot    restart devices\n"
    "\n"
    "qvlctl COMMAND --help tells more about a command; qvlctl --version gives the version.\n"
    "Every command takes --adapter IF: work on that network interface alone (its address,\n"
    "every datagram out of it) instead of every interface as the routes say.\n"
    "\n"
    "exit status: 0 done, 1 device error or mismatch, 2 usage, 3 nothing answered,\n"
    "4 network or permission problem. Messages go to standard error, results to standard\n"
    "output.\n";

const char SEARCH_HELP[] =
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
    "  --wait-ms N        end N ms after the last new device (default 1000)\n"
    "  --json             one JSON object per device and line\n"
    "  --csv              comma-separated values with a header line\n";

const char SHOW_HELP[] =
    "usage: qvlctl show DEVICE [--broadcast | --multicast [GROUP]] [--json]\n"
    "\n"
    "Prints the device's configuration as its 91 items, each under its stable name with its\n"
    "text form. DEVICE is an IPv4 address, or a MAC address (00-1A-2B-3C-4D-5E or with \":\")\n"
    "that a search finds first (by broadcast, or by multicast when given).\n"
    "\n"
    "  --json             one JSON object, the item names as keys\n";

const char RESTORE_HELP[] =
    "usage: qvlctl restore DEVICE... [--broadcast | --multicast [GROUP]]\n"
    "\n"
    "Returns each device to its factory settings, one after another: a status poll, the reset\n"
    "request, and the wait for its acknowledgement. One line per device on standard output:\n"
    "IP MAC RESULT, with RESULT restored, failed (no acknowledgement), disconnected (no\n"
    "answer to the poll) or mismatch (another MAC answered at that address). DEVICE as for\n"
    "show; MAC addresses are found by one search before anything is sent to a device.\n";

const char REBOOT_HELP[] =
    "usage: qvlctl reboot DEVICE... [--broadcast | --multicast [GROUP]]\n"
    "\n"
    "Restarts each device, one after another: a status poll, then the reboot request, which\n"
    "devices do not acknowledge. One line per device on standard output: IP MAC RESULT, with\n"
    "RESULT reboot-sent, disconnected or mismatch. DEVICE as for show.\n";

bool IsCommand(const QString& name) {
    return name == QLatin1String("search") || name == QLatin1String("show") ||
           name == QLatin1String("restore") || name == QLatin1String("reboot");
}

std::optional<uint32_t> AddressOf(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    if (QString::fromLatin1(bytes) != text)
        return std::nullopt;
    return ParseDottedQuadValue(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// An address one device can have: not 0.0.0.0, not the limited broadcast, not a group.
bool CheckUnicastAddress(const QString& text, const QString& what, QString& error) {
    const std::optional<uint32_t> value = AddressOf(text);
    if (!value) {
        error = QStringLiteral("%1: not an IPv4 address: '%2'").arg(what, text);
        return false;
    }
    if (*value == 0 || *value == 0xFFFFFFFFu || IsMulticastValue(*value)) {
        error = QStringLiteral("%1: %2 is not the address of one device").arg(what, text);
        return false;
    }
    return true;
}

// The canonical dotted form of an address CheckUnicastAddress took: "10.1.2.050" names
// 10.1.2.50 (decimal), and replies name their sender so.
QString CanonicalAddress(const QString& text) {
    const uint32_t value = *AddressOf(text);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24)
        .arg((value >> 16) & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}

} // namespace

bool CheckDeviceText(const QString& text, QString& error) {
    const QByteArray bytes = text.toLatin1();
    if (ParseMacText(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        return true;
    if (!AddressOf(text)) {
        error = QStringLiteral("not an IPv4 address or MAC address: '%1'").arg(text);
        return false;
    }
    return CheckUnicastAddress(text, QStringLiteral("device"), error);
}

QString HelpText(const QString& command) {
    if (command == QLatin1String("search"))
        return QString::fromLatin1(SEARCH_HELP);
    if (command == QLatin1String("show"))
        return QString::fromLatin1(SHOW_HELP);
    if (command == QLatin1String("restore"))
        return QString::fromLatin1(RESTORE_HELP);
    if (command == QLatin1String("reboot"))
        return QString::fromLatin1(REBOOT_HELP);
    return QString::fromLatin1(OVERVIEW);
}

int ParseCommandLine(const QStringList& args, CliOptions& options, QString& error) {
    options = CliOptions{};
    if (args.isEmpty()) {
        error = QStringLiteral("no command given (qvlctl --help lists them)");
        return EXIT_USAGE;
    }
    const QString& first = args.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
        first == QLatin1String("help")) {
        options.m_bHelp = true;
        if (args.size() > 1 && first == QLatin1String("help"))
            options.m_strCommand = args.at(1);
        return EXIT_DONE;
    }
    if (first == QLatin1String("--version") && args.size() == 1) {
        options.m_bVersion = true;
        return EXIT_DONE;
    }
    if (!IsCommand(first)) {
        error = QStringLiteral("unknown command '%1' (qvlctl --help lists them)").arg(first);
        return EXIT_USAGE;
    }
    options.m_strCommand = first;
    const bool bSearch = first == QLatin1String("search");
    const bool bShow = first == QLatin1String("show");

    bool bMethodGiven = false, bFormatGiven = false, bWaitGiven = false;
    auto setMethod = [&](SearchMethod method, const QString& flag) {
        if (bMethodGiven) {
            error = QStringLiteral("%1: only one of --broadcast, --multicast and --ip").arg(flag);
            return false;
        }
        bMethodGiven = true;
        options.m_method = method;
        return true;
    };
    auto setFormat = [&](OutputFormat format, const QString& flag) {
        if (bFormatGiven) {
            error = QStringLiteral("%1: only one of --json and --csv").arg(flag);
            return false;
        }
        bFormatGiven = true;
        options.m_format = format;
        return true;
    };

    for (int i = 1; i < args.size(); ++i) {
        QString arg = args.at(i);
        std::optional<QString> inlineValue;
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            inlineValue = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        // A value that must follow its option.
        auto takeValue = [&](QString& value) {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            value = args.at(++i);
            return true;
        };
        auto noValue = [&] {
            if (inlineValue) {
                error = QStringLiteral("%1 takes no value").arg(arg);
                return false;
            }
            return true;
        };

        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            if (!noValue())
                return EXIT_USAGE;
            options.m_bHelp = true;
        } else if (arg == QLatin1String("--broadcast")) {
            if (!noValue() || !setMethod(SearchMethod::Broadcast, arg))
                return EXIT_USAGE;
        } else if (arg == QLatin1String("--multicast")) {
            if (!setMethod(SearchMethod::Multicast, arg))
                return EXIT_USAGE;
            // The group is optional. After search any following word is it; after the device
            // commands only a group address is, since a device is never one.
            QString group;
            if (inlineValue) {
                group = *inlineValue;
            } else if (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1Char('-'))) {
                const std::optional<uint32_t> next = AddressOf(args.at(i + 1));
                if (bSearch || (next && IsMulticastValue(*next)))
                    group = args.at(++i);
            }
            if (!group.isNull()) {
                const std::optional<uint32_t> value = AddressOf(group);
                if (!value || !IsMulticastValue(*value)) {
                    error = QStringLiteral("--multicast: not a multicast group address "
                                           "(224.0.0.0 to 239.255.255.255): '%1'")
                                .arg(group);
                    return EXIT_USAGE;
                }
                options.m_strGroup = group;
            }
        } else if (arg == QLatin1String("--adapter")) {
            if (!options.m_strAdapter.isEmpty()) {
                error = QStringLiteral("--adapter given twice");
                return EXIT_USAGE;
            }
            if (!takeValue(options.m_strAdapter))
                return EXIT_USAGE;
            if (options.m_strAdapter.isEmpty()) {
                error = QStringLiteral("--adapter: expected an interface name");
                return EXIT_USAGE;
            }
        } else if (arg == QLatin1String("--ip") && bSearch) {
            QString value;
            if (!setMethod(SearchMethod::Ip, arg) || !takeValue(value) ||
                !CheckUnicastAddress(value, arg, error))
                return EXIT_USAGE;
            options.m_strIp = CanonicalAddress(value);
        } else if (arg == QLatin1String("--wait-ms") && bSearch) {
            QString value;
            if (bWaitGiven) {
                error = QStringLiteral("--wait-ms given twice");
                return EXIT_USAGE;
            }
            if (!takeValue(value))
                return EXIT_USAGE;
            bool bOk = false;
            const int n = value.toInt(&bOk);
            if (!bOk || n < 1 || n > WAIT_MS_MAX || value.startsWith(QLatin1Char('+'))) {
                error = QStringLiteral("--wait-ms: expected milliseconds from 1 to %1: '%2'")
                            .arg(WAIT_MS_MAX)
                            .arg(value);
                return EXIT_USAGE;
            }
            bWaitGiven = true;
            options.m_nWaitMs = n;
        } else if (arg == QLatin1String("--json") && (bSearch || bShow)) {
            if (!noValue() || !setFormat(OutputFormat::Json, arg))
                return EXIT_USAGE;
        } else if (arg == QLatin1String("--csv") && bSearch) {
            if (!noValue() || !setFormat(OutputFormat::Csv, arg))
                return EXIT_USAGE;
        } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            error = QStringLiteral("%1: unknown option '%2' (qvlctl %1 --help lists them)")
                        .arg(first, arg);
            return EXIT_USAGE;
        } else if (bSearch) {
            error = QStringLiteral("search: unexpected argument '%1'").arg(arg);
            return EXIT_USAGE;
        } else {
            options.m_devices.append(arg);
        }
    }
    if (options.m_bHelp)
        return EXIT_DONE;

    if (!bSearch) {
        if (options.m_devices.isEmpty()) {
            error = QStringLiteral("%1: no DEVICE given").arg(first);
            return EXIT_USAGE;
        }
        if (bShow && options.m_devices.size() > 1) {
            error = QStringLiteral("show: one DEVICE at a time");
            return EXIT_USAGE;
        }
        for (QString& device : options.m_devices) {
            if (!CheckDeviceText(device, error)) {
                error = first + QStringLiteral(": ") + error;
                return EXIT_USAGE;
            }
            if (AddressOf(device))
                device = CanonicalAddress(device);
        }
    }
    return EXIT_DONE;
}

} // namespace qvlctl

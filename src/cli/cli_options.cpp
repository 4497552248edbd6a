/*
 * Turns the words of the command line into a CliOptions, or into a usage error with its message,
 * and holds the help texts. ParseCommandLine works in two stages: a loop takes the options in
 * whatever order they come and collects the remaining words, then those words and the options that
 * depend on each other are checked. Device addresses pass through CheckUnicastAddress and are
 * stored in one canonical form, and --set values go through ParseItemOverride. Nothing here opens
 * a file or sends a datagram.
 */
#include "cli/cli_options.h"

#include "platform/async_socket.h"
#include "protocol/config_codec.h"
#include "protocol/config_item_names.h"
#include "protocol/device_row.h"
#include "protocol/ipv4_text.h"

#include <optional>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

// The upper limit of --wait-ms, ten minutes; the error message prints it from here.
constexpr int WAIT_MS_MAX = 600000;

// The help texts are plain literals, not built from the constants and tables they describe. A
// change to a command, an exit code, a default or the number of items has to be made here as well.
const char OVERVIEW[] =
    "usage: qvlctl COMMAND [OPTIONS]\n"
    "\n"
    "Finds and manages QVL device servers over UDP.\n"
    "\n"
    "commands:\n"
    "  search    list the devices that answer a search\n"
    "  show      print one device's configuration, all 91 items\n"
    "  save      write one device's configuration to a settings file\n"
    "  apply     configure one device from a settings file\n"
    "  upgrade   load a firmware image into one device\n"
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

// The options --ip, --wait-ms and --csv are accepted after search alone; the parser tests the
// command together with the option, so this list and those tests have to agree.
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

const char SAVE_HELP[] =
    "usage: qvlctl save DEVICE FILE [--broadcast | --multicast [GROUP]]\n"
    "\n"
    "Writes the device's configuration to FILE as the window's Save does: 91 lines, each the\n"
    "item's text padded to 24 characters and its comment. The password lines stay empty. FILE\n"
    "is replaced whole or left as it was. DEVICE as for show.\n";

const char APPLY_HELP[] =
    "usage: qvlctl apply DEVICE FILE [--set ITEM=VALUE]... [--password-file FILE]\n"
    "                    [--broadcast | --multicast [GROUP]]\n"
    "\n"
    "Configures the device from a settings file as the window's Load and Submit do: the file's\n"
    "values over the device's configuration (empty lines and malformed addresses leave the\n"
    "device's value, the passwords are never taken), then each --set, then Submit's checks\n"
    "(name, ports, addresses). Then the status poll, the setup request and its acknowledgement;\n"
    "after the device's restart its configuration is read back (with DHCP on, from a search for\n"
    "its MAC when DHCP moved it). Prints IP MAC applied, or each item that differs from what\n"
    "was asked (ITEM: asked 'X', device 'Y') and exits 1.\n"
    "A file that is not a settings file (91 lines with their items' comments) or a bad --set\n"
    "is refused with exit status 2 before anything is sent.\n"
    "\n"
    "  --set ITEM=VALUE   ITEM by index (0..90) or name as show lists them; VALUE its text\n"
    "  --password-file F  the device's password, when it has one, from the first line of F;\n"
    "                     else from QVL_PASSWORD, else asked on the terminal\n";

// The two usage lines are two exclusive forms. The checks at the end of ParseCommandLine enforce
// them: DEVICE without --module, or --boot-loader together with --module, and --image in both.
const char UPGRADE_HELP[] =
    "usage: qvlctl upgrade DEVICE --image FILE [--broadcast | --multicast [GROUP]]\n"
    "       qvlctl upgrade --boot-loader ADDR --module CODE --image FILE\n"
    "\n"
    "Loads the firmware image FILE into the device as the window's Upgrade does: the image is\n"
    "checked against the device's module code (a refused image sends nothing to the device),\n"
    "then the upgrade request sends the device into its boot loader, which takes ADDR (the\n"
    "device's address) by BOOTP and the image by TFTP from this host (ports 67 and 69: run as\n"
    "root). With --boot-loader, a device already waiting in its boot loader gets ADDR; CODE\n"
    "(QEV-...) is the module code the image must hold. Progress goes to standard error when it\n"
    "is a terminal; the run's last message to standard error, then IP MAC upgraded or failed.\n"
    "\n"
    "  --image FILE       the production firmware image\n"
    "  --boot-loader ADDR the address of a device waiting in its boot loader\n"
    "  --module CODE      with --boot-loader: the module code, QEV-C3210 for example\n";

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

// The match is exact and case-sensitive. A new command needs an entry here and in HelpText, and
// its own rules in ParseCommandLine for options and word counts.
bool IsCommand(const QString& name) {
    return name == QLatin1String("search") || name == QLatin1String("show") ||
           name == QLatin1String("save") || name == QLatin1String("apply") ||
           name == QLatin1String("upgrade") || name == QLatin1String("restore") ||
           name == QLatin1String("reboot");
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
    // The optional is read without a check, so the text must have parsed before. htonl is needed
    // because AddressOf gives host order and InetNtoa takes network order.
    return InetNtoa(htonl(*AddressOf(text)));
}

} // namespace

// Decides whether --set may change item i. An index without a table entry, an item used only in
// decoding and a held item are refused first; then the text kind decides, and two items are
// excluded by their index although their kind would pass.
bool IsSettableItem(int i) {
    const ConfigItem* pItem = FindConfigItem(i);
    if (!pItem || pItem->m_bDecodingOnly || IsHeldConfigItem(i))
        return false;
    switch (pItem->m_nTextKind) {
    case TextKind::NoText:
    case TextKind::DisplayOnly:
    case TextKind::KeepAliveList:
        return false;
    default:
        return i != ITEM_DYNAMIC_IP && i != ITEM_FIRMWARE_VERSION;
    }
}

// Splits at the first '=', so a value may itself contain one: "X=a=b" gives the item X and the
// value "a=b". The override is written only after the name, the settable test and the value have
// all passed, so on failure it keeps its former content.
bool ParseItemOverride(const QString& text, ItemOverride& override, QString& error) {
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    // Covers both a missing '=' (-1) and an empty item name (0).
    if (eq <= 0) {
        error = QStringLiteral("--set: expected ITEM=VALUE: '%1'").arg(text);
        return false;
    }
    const QByteArray name = text.left(eq).toLatin1();
    const int i =
        FindConfigItemByName(std::string_view(name.constData(), std::size_t(name.size())));
    if (i < 0) {
        error = QStringLiteral("--set: no item '%1' (qvlctl show lists them)").arg(text.left(eq));
        return false;
    }
    if (!IsSettableItem(i)) {
        error = QStringLiteral("--set: item %1 (%2) is the device's own and cannot be set")
                    .arg(i)
                    .arg(QString::fromStdString(ConfigItemName(i)));
        return false;
    }
    const QString value = text.mid(eq + 1);
    const QByteArray bytes = value.toLatin1();
    // An empty value is refused, so --set cannot be used to blank an item. The conversion back
    // catches characters that Latin-1 cannot hold, which would otherwise be stored as
    // replacements.
    if (value.isEmpty() || QString::fromLatin1(bytes) != value) {
        error = QStringLiteral("--set: %1 needs a value of Latin-1 characters: '%2'")
                    .arg(QString::fromStdString(ConfigItemName(i)), value);
        return false;
    }
    override.m_nItem = i;
    override.m_strValue = bytes.toStdString();
    return true;
}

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

// An empty or unknown name falls through to the general text, so the caller need not check the
// name first.
QString HelpText(const QString& command) {
    if (command == QLatin1String("search"))
        return QString::fromLatin1(SEARCH_HELP);
    if (command == QLatin1String("show"))
        return QString::fromLatin1(SHOW_HELP);
    if (command == QLatin1String("save"))
        return QString::fromLatin1(SAVE_HELP);
    if (command == QLatin1String("apply"))
        return QString::fromLatin1(APPLY_HELP);
    if (command == QLatin1String("upgrade"))
        return QString::fromLatin1(UPGRADE_HELP);
    if (command == QLatin1String("restore"))
        return QString::fromLatin1(RESTORE_HELP);
    if (command == QLatin1String("reboot"))
        return QString::fromLatin1(REBOOT_HELP);
    return QString::fromLatin1(OVERVIEW);
}

// Returns EXIT_DONE when options can be used, which includes a request for help or the version,
// and EXIT_USAGE with the reason in error. The options are reset at the start, so nothing survives
// from an earlier call; after a usage error they may be partly filled and should not be acted on.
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
        // Only the word form takes a command: "help apply" selects the text for apply, "--help
        // apply" the general one. The name is not checked here, since HelpText copes with unknown
        // ones.
        if (args.size() > 1 && first == QLatin1String("help"))
            options.m_strCommand = args.at(1);
        return EXIT_DONE;
    }
    // Accepted only on its own; with further words it goes on to the command test and is refused
    // there as an unknown command.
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
    const bool bSave = first == QLatin1String("save");
    const bool bApply = first == QLatin1String("apply");
    const bool bUpgrade = first == QLatin1String("upgrade");
    QStringList positional;

    // Whether an option was given is kept apart from its value, because the defaults in options
    // look the same as an explicit choice.
    bool bMethodGiven = false, bFormatGiven = false, bWaitGiven = false;
    // Lets one search method through. A repeat of the same flag is refused too, so "--broadcast
    // --broadcast" is a usage error.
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

    // The index also moves inside the body, when takeValue or --multicast consumes the following
    // word.
    for (int i = 1; i < args.size(); ++i) {
        QString arg = args.at(i);
        std::optional<QString> inlineValue;
        // Splits "--option=value" at the first '=', so "--set=X=5" becomes the option "--set" with
        // the value "X=5". Words without the leading "--" stay whole, which lets a file name
        // contain '='.
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            inlineValue = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        // A value that must follow its option.
        auto takeValue = [&](QString& value) {
            // A value attached with '=' wins, and the next word is then left alone. Otherwise the
            // next word is taken whatever it looks like, even with a leading dash: "--image
            // --json" makes "--json" the file name.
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
        // Refuses a value attached to a plain switch, as in "--json=yes", instead of silently
        // ignoring it.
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
            // Parsing goes on after this, so a bad option later on the line is still a usage
            // error; only the checks after the loop are skipped.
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
            // A null group means that none was given and the default in options stays. An attached
            // value goes through the check whatever the command.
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
            // An empty name is refused below, so a non-empty one here proves an earlier --adapter.
            // Whether such an interface exists is not tested at this point.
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
            // The steps run from left to right and stop at the first failure, so error holds the
            // message of the step that failed. The canonical form may be taken only after the
            // address check.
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
            // toInt accepts a leading plus sign, so that is refused separately. Both 1 and 600000
            // are still allowed; 0 and 600001 are not.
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
        } else if (arg == QLatin1String("--set") && bApply) {
            QString value;
            ItemOverride override;
            if (!takeValue(value) || !ParseItemOverride(value, override, error))
                return EXIT_USAGE;
            // Compared by the item number each text resolved to, so two different spellings of one
            // item also count as a repeat.
            for (const ItemOverride& given : options.m_overrides) {
                if (given.m_nItem == override.m_nItem) {
                    error = QStringLiteral("--set: item %1 given twice").arg(override.m_nItem);
                    return EXIT_USAGE;
                }
            }
            options.m_overrides.push_back(override);
        } else if (arg == QLatin1String("--password-file") && bApply) {
            QString value;
            // Null stands for not given. This works because an empty value is refused before the
            // field is set.
            if (!options.m_strPasswordFile.isNull()) {
                error = QStringLiteral("--password-file given twice");
                return EXIT_USAGE;
            }
            if (!takeValue(value))
                return EXIT_USAGE;
            if (value.isEmpty()) {
                error = QStringLiteral("--password-file needs a file name");
                return EXIT_USAGE;
            }
            options.m_strPasswordFile = value;
        } else if (bUpgrade &&
                   (arg == QLatin1String("--image") || arg == QLatin1String("--boot-loader") ||
                    arg == QLatin1String("--module"))) {
            QString value;
            // The three upgrade options share one set of checks through a reference to their
            // field. The field stays null until the value has passed, and the checks after the
            // loop rely on null meaning not given.
            QString& target = arg == QLatin1String("--image")         ? options.m_strImage
                              : arg == QLatin1String("--boot-loader") ? options.m_strBootLoader
                                                                      : options.m_strModule;
            if (!target.isNull()) {
                error = QStringLiteral("%1 given twice").arg(arg);
                return EXIT_USAGE;
            }
            if (!takeValue(value))
                return EXIT_USAGE;
            if (value.isEmpty()) {
                error = QStringLiteral("%1 needs a value").arg(arg);
                return EXIT_USAGE;
            }
            if (arg == QLatin1String("--boot-loader")) {
                if (!CheckUnicastAddress(value, arg, error))
                    return EXIT_USAGE;
                value = CanonicalAddress(value);
            }
            target = value;
        } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            error = QStringLiteral("%1: unknown option '%2' (qvlctl %1 --help lists them)")
                        .arg(first, arg);
            return EXIT_USAGE;
        } else if (bSearch) {
            error = QStringLiteral("search: unexpected argument '%1'").arg(arg);
            return EXIT_USAGE;
        } else {
            positional.append(arg);
        }
    }
    // Help is answered before words are counted, so "qvlctl save --help" needs neither DEVICE nor
    // FILE.
    if (options.m_bHelp)
        return EXIT_DONE;

    if (bSave || bApply) {
        // DEVICE FILE, in that order.
        if (positional.size() != 2) {
            error = QStringLiteral("%1: expected DEVICE FILE").arg(first);
            return EXIT_USAGE;
        }
        // Taking FILE off the list leaves DEVICE as its single entry, which is why the devices are
        // copied only after this block.
        options.m_strFile = positional.takeLast();
        if (options.m_strFile.isEmpty()) {
            error = QStringLiteral("%1: FILE is empty").arg(first);
            return EXIT_USAGE;
        }
    }
    options.m_devices = positional;
    if (bUpgrade) {
        if (options.m_strImage.isNull()) {
            error = QStringLiteral("upgrade: --image FILE is needed");
            return EXIT_USAGE;
        }
        // This form names no DEVICE, so it has to return before the general check below, which
        // would refuse the empty list. The address was already checked and rewritten in the loop.
        if (!options.m_strBootLoader.isNull()) {
            if (!positional.isEmpty()) {
                error = QStringLiteral("upgrade: either DEVICE or --boot-loader ADDR");
                return EXIT_USAGE;
            }
            if (options.m_strModule.isNull()) {
                error = QStringLiteral("upgrade --boot-loader: --module CODE is needed");
                return EXIT_USAGE;
            }
            return EXIT_DONE;
        }
        // Reached only without --boot-loader, where a module code given by hand has no use.
        if (!options.m_strModule.isNull()) {
            error = QStringLiteral("upgrade: --module goes with --boot-loader; a device tells "
                                   "its own");
            return EXIT_USAGE;
        }
        // Only a surplus is caught here; a missing DEVICE is left to the check shared by the
        // commands below.
        if (positional.size() > 1) {
            error = QStringLiteral("upgrade: one DEVICE at a time");
            return EXIT_USAGE;
        }
    }

    // By now save and apply have exactly one device and upgrade at most one. Show is limited here,
    // which leaves restore and reboot free to take several.
    if (!bSearch) {
        if (options.m_devices.isEmpty()) {
            error = QStringLiteral("%1: no DEVICE given").arg(first);
            return EXIT_USAGE;
        }
        if (bShow && options.m_devices.size() > 1) {
            error = QStringLiteral("show: one DEVICE at a time");
            return EXIT_USAGE;
        }
        // Stops at the first bad DEVICE, so one wrong word refuses the whole command line.
        // Accepted addresses are replaced in the list by their canonical form, while MAC addresses
        // stay as typed.
        for (QString& device : options.m_devices) {
            if (!CheckDeviceText(device, error)) {
                // CheckDeviceText does not know the command, so its name is put in front here,
                // giving "show: not an IPv4 address or MAC address: 'abc'".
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

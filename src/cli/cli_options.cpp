#include "cli/cli_options.h"

#include "cli/command_table.h"
#include "platform/async_socket.h"
#include "protocol/config_codec.h"
#include "protocol/config_item_names.h"
#include "protocol/device_row.h"
#include "protocol/ipv4_text.h"

#include <optional>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

constexpr int WAIT_MS_MAX = 600000;
constexpr int JOBS_MAX = 256;

const char OVERVIEW_HEAD[] = "usage: qvlctl COMMAND [OPTIONS]\n"
                             "\n"
                             "Finds and manages QVL device servers over UDP.\n"
                             "\n"
                             "commands:\n";

const char OVERVIEW_TAIL[] =
    "\n"
    "qvlctl COMMAND --help tells more about a command; qvlctl --version gives the version.\n"
    "Every command takes --adapter IF: work on that network interface alone (its address,\n"
    "every datagram out of it) instead of every interface as the routes say; and --trace\n"
    "FILE: write every datagram sent and received to FILE as pcap (Wireshark, tcpdump), or\n"
    "with - one line each to standard error; the device password is written as zeros.\n"
    "\n"
    "exit status: 0 done, 1 device error or mismatch, 2 usage, 3 nothing answered,\n"
    "4 network or permission problem. Messages go to standard error, results to standard\n"
    "output.\n";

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

// One option being taken from the command line.
struct ParseState {
    ParseState(const QStringList& args, const CommandSpec& command, CliOptions& options,
               QString& error)
        : m_args(args), m_command(command), m_options(options), m_error(error) {}

    const QStringList& m_args;
    const CommandSpec& m_command;
    CliOptions& m_options;
    QString& m_error;
    int m_nIndex = 0;
    QString m_strOption;                  // as typed, without an "=VALUE"
    std::optional<QString> m_inlineValue; // --option=VALUE
    bool m_bMethodGiven = false;
    bool m_bFormatGiven = false;
    bool m_bWaitGiven = false;
    bool m_bJobsGiven = false;

    // A value that must follow its option.
    bool TakeValue(QString& value) {
        if (m_inlineValue) {
            value = *m_inlineValue;
            return true;
        }
        if (m_nIndex + 1 >= m_args.size()) {
            m_error = QStringLiteral("%1 needs a value").arg(m_strOption);
            return false;
        }
        value = m_args.at(++m_nIndex);
        return true;
    }
    bool NoValue() {
        if (m_inlineValue) {
            m_error = QStringLiteral("%1 takes no value").arg(m_strOption);
            return false;
        }
        return true;
    }
    bool SetMethod(SearchMethod method) {
        if (m_bMethodGiven) {
            m_error = QStringLiteral("%1: only one of --broadcast, --multicast, --ip and --range")
                          .arg(m_strOption);
            return false;
        }
        m_bMethodGiven = true;
        m_options.m_method = method;
        return true;
    }
    bool SetFormat(OutputFormat format) {
        if (m_bFormatGiven) {
            m_error = QStringLiteral("%1: only one of --json and --csv").arg(m_strOption);
            return false;
        }
        m_bFormatGiven = true;
        m_options.m_format = format;
        return true;
    }
};

bool TakeHelp(ParseState& s) {
    if (!s.NoValue())
        return false;
    s.m_options.m_bHelp = true;
    return true;
}

bool TakeMulticast(ParseState& s) {
    if (!s.SetMethod(SearchMethod::Multicast))
        return false;
    // The group is optional. After search any following word is it; after the device
    // commands only a group address is, since a device is never one.
    QString group;
    const int i = s.m_nIndex;
    if (s.m_inlineValue) {
        group = *s.m_inlineValue;
    } else if (i + 1 < s.m_args.size() && !s.m_args.at(i + 1).startsWith(QLatin1Char('-'))) {
        const std::optional<uint32_t> next = AddressOf(s.m_args.at(i + 1));
        if (s.m_command.m_arguments == Arguments::None || (next && IsMulticastValue(*next)))
            group = s.m_args.at(++s.m_nIndex);
    }
    if (!group.isNull()) {
        const std::optional<uint32_t> value = AddressOf(group);
        if (!value || !IsMulticastValue(*value)) {
            s.m_error = QStringLiteral("--multicast: not a multicast group address "
                                       "(224.0.0.0 to 239.255.255.255): '%1'")
                            .arg(group);
            return false;
        }
        s.m_options.m_strGroup = group;
    }
    return true;
}

bool TakeAdapter(ParseState& s) {
    if (!s.m_options.m_strAdapter.isEmpty()) {
        s.m_error = QStringLiteral("--adapter given twice");
        return false;
    }
    if (!s.TakeValue(s.m_options.m_strAdapter))
        return false;
    if (s.m_options.m_strAdapter.isEmpty()) {
        s.m_error = QStringLiteral("--adapter: expected an interface name");
        return false;
    }
    return true;
}

bool TakeTrace(ParseState& s) {
    if (!s.m_options.m_strTrace.isNull()) {
        s.m_error = QStringLiteral("--trace given twice");
        return false;
    }
    QString value;
    if (!s.TakeValue(value))
        return false;
    if (value.isEmpty()) {
        s.m_error = QStringLiteral("--trace needs a file name, or - for standard error");
        return false;
    }
    s.m_options.m_strTrace = value;
    return true;
}

bool TakeIp(ParseState& s) {
    QString value;
    if (!s.SetMethod(SearchMethod::Ip) || !s.TakeValue(value) ||
        !CheckUnicastAddress(value, s.m_strOption, s.m_error))
        return false;
    s.m_options.m_strIp = CanonicalAddress(value);
    return true;
}

bool TakeWaitMs(ParseState& s) {
    QString value;
    if (s.m_bWaitGiven) {
        s.m_error = QStringLiteral("--wait-ms given twice");
        return false;
    }
    if (!s.TakeValue(value))
        return false;
    bool bOk = false;
    const int n = value.toInt(&bOk);
    if (!bOk || n < 1 || n > WAIT_MS_MAX || value.startsWith(QLatin1Char('+'))) {
        s.m_error = QStringLiteral("--wait-ms: expected milliseconds from 1 to %1: '%2'")
                        .arg(WAIT_MS_MAX)
                        .arg(value);
        return false;
    }
    s.m_bWaitGiven = true;
    s.m_options.m_nWaitMs = n;
    return true;
}

bool TakeJobs(ParseState& s) {
    QString value;
    if (s.m_bJobsGiven) {
        s.m_error = QStringLiteral("--jobs given twice");
        return false;
    }
    if (!s.TakeValue(value))
        return false;
    bool bOk = false;
    const int n = value.toInt(&bOk);
    if (!bOk || n < 1 || n > JOBS_MAX || value.startsWith(QLatin1Char('+'))) {
        s.m_error = QStringLiteral("--jobs: expected a number of devices from 1 to %1: '%2'")
                        .arg(JOBS_MAX)
                        .arg(value);
        return false;
    }
    s.m_bJobsGiven = true;
    s.m_options.m_nJobs = n;
    return true;
}

bool TakeJson(ParseState& s) {
    return s.NoValue() && s.SetFormat(OutputFormat::Json);
}

bool TakeCsv(ParseState& s) {
    return s.NoValue() && s.SetFormat(OutputFormat::Csv);
}

// --check, --diff, --force, --with-identity: flags, once each.
bool TakeFlag(ParseState& s, bool& flag) {
    if (!s.NoValue())
        return false;
    if (flag) {
        s.m_error = QStringLiteral("%1 given twice").arg(s.m_strOption);
        return false;
    }
    flag = true;
    return true;
}

bool TakeCheck(ParseState& s) {
    return TakeFlag(s, s.m_options.m_bCheck);
}

bool TakeDiff(ParseState& s) {
    return TakeFlag(s, s.m_options.m_bDiff);
}

bool TakeForce(ParseState& s) {
    return TakeFlag(s, s.m_options.m_bForce);
}

bool TakeWithIdentity(ParseState& s) {
    return TakeFlag(s, s.m_options.m_bWithIdentity);
}

bool TakeSet(ParseState& s) {
    QString value;
    ItemOverride override;
    if (!s.TakeValue(value) || !ParseItemOverride(value, override, s.m_error))
        return false;
    for (const ItemOverride& given : s.m_options.m_overrides) {
        if (given.m_nItem == override.m_nItem) {
            s.m_error = QStringLiteral("--set: item %1 given twice").arg(override.m_nItem);
            return false;
        }
    }
    s.m_options.m_overrides.push_back(override);
    return true;
}

bool TakePasswordFile(ParseState& s) {
    QString value;
    if (!s.m_options.m_strPasswordFile.isNull()) {
        s.m_error = QStringLiteral("--password-file given twice");
        return false;
    }
    if (!s.TakeValue(value))
        return false;
    if (value.isEmpty()) {
        s.m_error = QStringLiteral("--password-file needs a file name");
        return false;
    }
    s.m_options.m_strPasswordFile = value;
    return true;
}

// --image, --boot-loader and --module: once each, not empty.
bool TakeOnce(ParseState& s, QString& target) {
    QString value;
    if (!target.isNull()) {
        s.m_error = QStringLiteral("%1 given twice").arg(s.m_strOption);
        return false;
    }
    if (!s.TakeValue(value))
        return false;
    if (value.isEmpty()) {
        s.m_error = QStringLiteral("%1 needs a value").arg(s.m_strOption);
        return false;
    }
    target = value;
    return true;
}

bool TakeImage(ParseState& s) {
    return TakeOnce(s, s.m_options.m_strImage);
}

bool TakeModule(ParseState& s) {
    return TakeOnce(s, s.m_options.m_strModule);
}

bool TakeBootLoader(ParseState& s) {
    QString& target = s.m_options.m_strBootLoader;
    if (!TakeOnce(s, target))
        return false;
    if (!CheckUnicastAddress(target, s.m_strOption, s.m_error))
        return false;
    target = CanonicalAddress(target);
    return true;
}

bool TakeBroadcast(ParseState& s) {
    if (!s.SetMethod(SearchMethod::Broadcast))
        return false;
    // The address is optional. After search any following word is it, after provision an
    // address; a device command takes it as --broadcast=ADDR alone, since a device may be one.
    QString to;
    const int i = s.m_nIndex;
    if (s.m_inlineValue) {
        to = *s.m_inlineValue;
    } else if (i + 1 < s.m_args.size() && !s.m_args.at(i + 1).startsWith(QLatin1Char('-'))) {
        if (s.m_command.m_arguments == Arguments::None ||
            (s.m_command.m_arguments == Arguments::File && AddressOf(s.m_args.at(i + 1))))
            to = s.m_args.at(++s.m_nIndex);
    }
    if (to.isNull())
        return true;
    const std::optional<uint32_t> value = AddressOf(to);
    if (!value || *value == 0 || IsMulticastValue(*value)) {
        s.m_error = QStringLiteral("--broadcast: not a broadcast address: '%1'").arg(to);
        return false;
    }
    s.m_options.m_strBroadcastTo = InetNtoa(htonl(*value));
    return true;
}

bool TakeRange(ParseState& s) {
    QString value;
    return s.SetMethod(SearchMethod::Range) && s.TakeValue(value) &&
           ParseAddressRange(value, s.m_options.m_range, s.m_error);
}

bool TakeTemplate(ParseState& s) {
    return TakeOnce(s, s.m_options.m_strTemplate);
}

bool TakeKeepGoing(ParseState& s) {
    return TakeFlag(s, s.m_options.m_bKeepGoing);
}

struct OptionSpec {
    const char* m_pszName;
    unsigned m_nBit;
    bool (*m_take)(ParseState& state); // false with the reason in the state's error
};

const OptionSpec OPTIONS[] = {
    {"--help", OPT_HELP, TakeHelp},
    {"-h", OPT_HELP, TakeHelp},
    {"--broadcast", OPT_BROADCAST, TakeBroadcast},
    {"--multicast", OPT_MULTICAST, TakeMulticast},
    {"--adapter", OPT_ADAPTER, TakeAdapter},
    {"--trace", OPT_TRACE, TakeTrace},
    {"--ip", OPT_IP, TakeIp},
    {"--wait-ms", OPT_WAIT_MS, TakeWaitMs},
    {"--json", OPT_JSON, TakeJson},
    {"--csv", OPT_CSV, TakeCsv},
    {"--set", OPT_SET, TakeSet},
    {"--password-file", OPT_PASSWORD_FILE, TakePasswordFile},
    {"--image", OPT_IMAGE, TakeImage},
    {"--boot-loader", OPT_BOOT_LOADER, TakeBootLoader},
    {"--module", OPT_MODULE, TakeModule},
    {"--check", OPT_CHECK, TakeCheck},
    {"--diff", OPT_DIFF, TakeDiff},
    {"--force", OPT_FORCE, TakeForce},
    {"--with-identity", OPT_WITH_IDENTITY, TakeWithIdentity},
    {"--jobs", OPT_JOBS, TakeJobs},
    {"--range", OPT_RANGE, TakeRange},
    {"--template", OPT_TEMPLATE, TakeTemplate},
    {"--keep-going", OPT_KEEP_GOING, TakeKeepGoing},
};

// The option of that name if the command takes it.
const OptionSpec* FindOption(const CommandSpec& command, const QString& name) {
    for (const OptionSpec& option : OPTIONS) {
        if ((command.m_nOptions & option.m_nBit) != 0 && name == QLatin1String(option.m_pszName))
            return &option;
    }
    return nullptr;
}

// The words after the options, as the command expects them: the devices and the file.
bool TakeArguments(const CommandSpec& command, QStringList positional, CliOptions& options,
                   QString& error) {
    const QString name = QLatin1String(command.m_pszName);
    const bool bSeveral = command.m_arguments == Arguments::DevicesAndFile;
    if (command.m_arguments == Arguments::DeviceAndFile || bSeveral) {
        if (bSeveral ? positional.size() < 2 : positional.size() != 2) {
            error = (bSeveral ? QStringLiteral("%1: expected DEVICE... FILE")
                              : QStringLiteral("%1: expected DEVICE FILE"))
                        .arg(name);
            return false;
        }
        options.m_strFile = positional.takeLast();
        if (options.m_strFile.isEmpty()) {
            error = QStringLiteral("%1: FILE is empty").arg(name);
            return false;
        }
    }
    if (command.m_arguments == Arguments::File) {
        if (positional.size() != 1 || positional.front().isEmpty()) {
            error = QStringLiteral("%1: expected one FILE").arg(name);
            return false;
        }
        options.m_strFile = positional.takeLast();
    }
    options.m_devices = positional;
    if (command.m_check) {
        switch (command.m_check(options, error)) {
        case LineCheck::Refused:
            return false;
        case LineCheck::Complete:
            return true;
        case LineCheck::Continue:
            break;
        }
    }
    if (command.m_arguments == Arguments::None || command.m_arguments == Arguments::File)
        return true;
    if (options.m_devices.isEmpty()) {
        error = QStringLiteral("%1: no DEVICE given").arg(name);
        return false;
    }
    if (command.m_arguments != Arguments::Devices && !bSeveral && options.m_devices.size() > 1) {
        error = QStringLiteral("%1: one DEVICE at a time").arg(name);
        return false;
    }
    for (QString& device : options.m_devices) {
        if (!CheckDeviceText(device, error)) {
            error = name + QStringLiteral(": ") + error;
            return false;
        }
        if (AddressOf(device))
            device = CanonicalAddress(device);
    }
    return true;
}

} // namespace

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

bool ParseAddressRange(const QString& text, AddressRange& range, QString& error) {
    const auto refuse = [&](const QString& why) {
        error = QStringLiteral("--range: %1: '%2'").arg(why, text);
        return false;
    };
    uint64_t nFirst = 0, nLast = 0;
    if (const qsizetype slash = text.indexOf(QLatin1Char('/')); slash >= 0) {
        const std::optional<uint32_t> base = AddressOf(text.left(slash));
        const QString strBits = text.mid(slash + 1);
        bool bOk = false;
        const int nBits = strBits.toInt(&bOk);
        if (!base || !bOk || strBits.startsWith(QLatin1Char('+')) || nBits < 0 || nBits > 32)
            return refuse(QStringLiteral("expected ADDRESS/BITS or FIRST-LAST"));
        if (nBits < 16)
            return refuse(QStringLiteral("more than %1 addresses").arg(RANGE_ADDRESSES_MAX));
        const uint32_t nMask = nBits == 0 ? 0 : ~uint32_t(0) << (32 - nBits);
        if ((*base & ~nMask) != 0)
            return refuse(QStringLiteral("host bits set (the network is %1/%2)")
                              .arg(InetNtoa(htonl(*base & nMask)))
                              .arg(nBits));
        nFirst = *base;
        nLast = uint64_t(*base) | ~nMask;
        // A subnet's own address and its broadcast address are no device's.
        if (nBits <= 30) {
            ++nFirst;
            --nLast;
        }
    } else if (const qsizetype dash = text.indexOf(QLatin1Char('-')); dash >= 0) {
        const std::optional<uint32_t> first = AddressOf(text.left(dash));
        const std::optional<uint32_t> last = AddressOf(text.mid(dash + 1));
        if (!first || !last)
            return refuse(QStringLiteral("expected ADDRESS/BITS or FIRST-LAST"));
        if (*first > *last)
            return refuse(QStringLiteral("the first address is past the last"));
        nFirst = *first;
        nLast = *last;
    } else {
        return refuse(QStringLiteral("expected ADDRESS/BITS or FIRST-LAST"));
    }
    if (nLast - nFirst + 1 > RANGE_ADDRESSES_MAX)
        return refuse(QStringLiteral("%1 addresses, more than %2")
                          .arg(nLast - nFirst + 1)
                          .arg(RANGE_ADDRESSES_MAX));
    if (nFirst < 0x01000000u || nLast >= 0xE0000000u)
        return refuse(QStringLiteral("reaches into 0.0.0.0/8 or past 223.255.255.255"));
    range.m_nFirst = uint32_t(nFirst);
    range.m_nLast = uint32_t(nLast);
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

QString HelpText(const QString& command) {
    if (const CommandSpec* pCommand = FindCommand(command))
        return QString::fromLatin1(pCommand->m_pszHelp);
    QString text = QString::fromLatin1(OVERVIEW_HEAD);
    for (const CommandSpec* pCommand : Commands())
        text += QStringLiteral("  %1  %2\n")
                    .arg(QLatin1String(pCommand->m_pszName), -9)
                    .arg(QLatin1String(pCommand->m_pszSummary));
    return text + QString::fromLatin1(OVERVIEW_TAIL);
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
    const CommandSpec* pCommand = FindCommand(first);
    if (!pCommand) {
        error = QStringLiteral("unknown command '%1' (qvlctl --help lists them)").arg(first);
        return EXIT_USAGE;
    }
    options.m_strCommand = first;

    ParseState state(args, *pCommand, options, error);
    QStringList positional;
    state.m_nIndex = 1;
    for (int& i = state.m_nIndex; i < args.size(); ++i) {
        QString arg = args.at(i);
        state.m_inlineValue.reset();
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            state.m_inlineValue = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        state.m_strOption = arg;
        if (const OptionSpec* pOption = FindOption(*pCommand, arg)) {
            if (!pOption->m_take(state))
                return EXIT_USAGE;
        } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            error = QStringLiteral("%1: unknown option '%2' (qvlctl %1 --help lists them)")
                        .arg(first, arg);
            return EXIT_USAGE;
        } else if (pCommand->m_arguments == Arguments::None ||
                   (pCommand->m_arguments == Arguments::File && !positional.isEmpty())) {
            error = QStringLiteral("%1: unexpected argument '%2'").arg(first, arg);
            return EXIT_USAGE;
        } else {
            positional.append(arg);
        }
    }
    if (options.m_bHelp)
        return EXIT_DONE;
    return TakeArguments(*pCommand, positional, options, error) ? EXIT_DONE : EXIT_USAGE;
}

} // namespace qvlctl

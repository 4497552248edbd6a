#include "cli/command_table.h"

#include "cli/apply_plan.h"
#include "cli/cli_console.h"
#include "cli/cli_output.h"
#include "cli/cli_password.h"
#include "cli/cli_results.h"
#include "cli/cli_settings.h"
#include "cli/cli_targets.h"
#include "cli/commands/apply_device.h"
#include "cli/commands/device_sequence.h"
#include "cli/commands/parallel_apply.h"
#include "platform/file_io.h"
#include "protocol/config_codec.h"
#include "protocol/config_item_names.h"
#include "protocol/config_record.h"
#include "protocol/ipv4_text.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"
#include "settings/settings_file.h"

#include <cstdio>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
    "usage: qvlctl apply DEVICE... FILE [--set ITEM=VALUE]... [--check] [--diff] [--json]\n"
    "                    [--with-identity] [--force] [--password-file FILE] [--jobs N]\n"
    "                    [--broadcast | --multicast [GROUP]]\n"
    "\n"
    "Configures the device from a settings file as the window's Load and Submit do: the\n"
    "device's configuration is read first, the file's values go over it (empty lines and\n"
    "malformed addresses leave the device's value, the passwords are never taken), then each\n"
    "--set, then the whole-configuration check: every item the file or --set changes must be\n"
    "what its control on the setup sheet offers (a list's entry, 0 or 1 for a check box, a\n"
    "number in its range, a name of at most 11 characters), the netmask contiguous, the static\n"
    "IP with DHCP off neither 0.0.0.0 nor a broadcast or multicast address; a value outside it\n"
    "is refused with exit status 2, naming the item and what it accepts, and nothing is sent.\n"
    "When the device already holds what is asked, nothing is sent: 'unchanged'. A file saved\n"
    "from another device (its MAC line) leaves the device its own name and static IP unless\n"
    "--set gives them or --with-identity takes the file's. Before a setup that moves the\n"
    "device to a new static IP that address is asked: when another device answers there the\n"
    "apply is refused as 'conflict' naming its MAC (--force sends all the same). Then the\n"
    "status poll, the setup request and its acknowledgement; after the device's restart its\n"
    "configuration is read back (with DHCP on, from a search for its MAC when DHCP moved it).\n"
    "Standard output holds one line, IP MAC RESULT: applied, unchanged, would-change,\n"
    "differs, no-read-back (applied, not read back), conflict, refused, not-found, mismatch or\n"
    "failed (not applied); why, and each item that differs, go to standard error.\n"
    "Several DEVICEs each get the file's configuration and a line, in the order given; MAC\n"
    "addresses are found by one search first (one not found: nothing is sent to any), and\n"
    "the password is read once before anything is sent (a device that has one is refused\n"
    "when none was given).\n"
    "\n"
    "  --set ITEM=VALUE   ITEM by index (0..90) or name as show lists them; VALUE its text\n"
    "  --check            send nothing: 'would-change' when the device would be set up\n"
    "  --diff             each item that changes, on standard error: ITEM: 'before' -> 'after'\n"
    "  --json             the result as one JSON object: address, mac, result, sent, reason,\n"
    "                     changes [{item, name, before, after}], ...\n"
    "  --with-identity    take the name and static IP from a file saved from another device\n"
    "  --force            set up even when another device answers at the new static IP\n"
    "  --password-file F  the device's password, when it has one, from the first line of F;\n"
    "                     else from QVL_PASSWORD, else asked on the terminal\n"
    "  --jobs N           up to N devices at once (1..256), each its own reads, setup and\n"
    "                     waits; the lines stay in the order of the devices\n";

QString DeviceText(const QString& ip, const QString& mac) {
    return mac.isEmpty() ? ip : ip + QLatin1Char(' ') + mac;
}

// Before a setup that moves the device to a new static address: otherMac is set to the MAC of
// another device that answers there, left empty when none does (or the device itself does).
int ProbeAddress(CliContext& context, const QString& ip, const QString& ownMac, QString& otherMac) {
    CDeviceLink link(context.m_adapter);
    QString strError;
    if (!link.Open(strError))
        return NetworkFailure(QStringLiteral("apply"), strError);
    uint8_t byQuery[QUERY_LENGTH];
    BuildQuery(byQuery);
    Datagram answer;
    switch (link.Exchange(ip, byQuery, QUERY_LENGTH, MSG_DEVICE_INFO, CONFLICT_PROBE_MS, answer,
                          strError)) {
    case Exchanged::SendFailed:
        return NetworkFailure(QStringLiteral("apply"), strError);
    case Exchanged::NoReply:
        break;
    case Exchanged::Replied:
        if (ReplyMac(answer) != ownMac)
            otherMac = ReplyMac(answer);
        break;
    }
    return EXIT_DONE;
}

// The exchange with the device: the status poll, Submit's encoding with its password step,
// the setup and its acknowledgement, the read-back. Fills the result; returns the exit code.
int ExchangeSetup(CliContext& context, const Target& target, const uint8_t* pReply,
                  AskedConfig& asked, DeviceResult& result) {
    const CliOptions& options = context.m_options;
    const QString strMac = result.m_strMac;
    QString strError;
    CDeviceLink link(context.m_adapter);
    if (!link.Open(strError))
        return NetworkFailure(QStringLiteral("apply"), strError);
    // The window's setup sequence; Submit's encoding, with its password step, once the
    // device answered its poll.
    int nNewPassword = 0;
    bool bPasswordUnread = false;
    auto build = [&](uint8_t* byRequest) {
        return BuildSetupRequest(
            byRequest, [&](int i) { return asked.ItemText(i); }, pReply,
            asked.m_net.m_wDevicePassword, nNewPassword,
            [&]() -> std::optional<int> {
                QString strPassword;
                if (!ReadPassword(options.m_strPasswordFile, strPassword, strError)) {
                    bPasswordUnread = true;
                    return std::nullopt;
                }
                bool bOk = false;
                const int nPassword = strPassword.toInt(&bOk);
                if (!bOk || nPassword < 0 || nPassword > 0xFFFF)
                    return -1; // no password a device can have
                return nPassword;
            });
    };
    switch (RunSetupSequence(link, target.m_strIp, build, strError)) {
    case SetupOutcome::Acked:
        result.m_bSent = true;
        break;
    case SetupOutcome::SendFailed:
        return NetworkFailure(QStringLiteral("apply"), strError);
    case SetupOutcome::Disconnected:
        result.m_strResult = QLatin1String(result::DISCONNECTED);
        result.m_strReason = QStringLiteral("no answer to the status poll; nothing sent");
        return EXIT_NO_ANSWER;
    case SetupOutcome::NotBuilt:
        result.m_strResult = QLatin1String(result::REFUSED);
        if (bPasswordUnread) {
            result.m_strReason = QStringLiteral("the device has a password; give it with "
                                                "--password-file or QVL_PASSWORD (%1); nothing "
                                                "sent")
                                     .arg(strError);
            return EXIT_USAGE;
        }
        result.m_strReason = QStringLiteral("the password is not the device's; nothing sent");
        return EXIT_DEVICE;
    case SetupOutcome::NotAcked:
        result.m_bSent = true;
        result.m_strResult = QLatin1String(result::FAILED);
        result.m_strReason =
            QStringLiteral("not applied: %1 did not acknowledge the setup").arg(target.m_strIp);
        return EXIT_DEVICE;
    }

    // The device restarts with the new configuration, at the static address asked; with DHCP on
    // at its old address while it keeps its lease, the common case, so that one is asked first.
    QString strReadIp = target.m_strIp;
    if (asked.m_net.m_nDhcp == 0) {
        if (const auto quad = ParseDottedQuad(asked.m_net.m_strStaticIp))
            strReadIp = Latin1(Ipv4Text(quad->data()));
    }
    Datagram readBack;
    Exchanged read = link.ReadBack(strReadIp, readBack, strError);
    if (read == Exchanged::SendFailed)
        return NetworkFailure(QStringLiteral("apply"), strError);
    if (read == Exchanged::NoReply && asked.m_net.m_nDhcp != 0) {
        // A new lease moved it: found by its MAC, its search reply is the configuration.
        std::vector<FoundDevice> found;
        if (const int nCode = SearchForMacs(context, found); nCode != EXIT_DONE)
            return nCode;
        if (const FoundDevice* d = FindByMac(found, strMac)) {
            readBack = d->Reply();
            strReadIp = d->m_strIp;
            read = Exchanged::Replied;
        }
    }
    result.m_strAddress = strReadIp;
    if (read == Exchanged::NoReply) {
        result.m_strResult = QLatin1String(result::NO_READ_BACK);
        result.m_strReason =
            QStringLiteral("applied, not read back: no answer from %1 after the setup%2")
                .arg(strReadIp, asked.m_net.m_nDhcp != 0
                                    ? QStringLiteral(", nor from %1 to a search").arg(strMac)
                                    : QString());
        return EXIT_DEVICE;
    }
    if (ReplyMac(readBack) != strMac) {
        result.m_strResult = QLatin1String(result::MISMATCH);
        result.m_strReason = QStringLiteral("applied, but %1 answered at %2 afterwards")
                                 .arg(ReplyMac(readBack), strReadIp);
        return EXIT_DEVICE;
    }
    for (const ItemDifference& d :
         CompareWithReply(asked, readBack.m_byBytes.data(), target.m_nRow)) {
        result.m_differences.push_back({d.m_nItem, d.m_strAsked, d.m_strReported});
        // The explanation, on standard error: standard output holds the result alone.
        std::fprintf(stderr, "%s: asked '%s', device '%s'\n",
                     ItemLabel(d.m_nItem).toLocal8Bit().constData(), SafeText(d.m_strAsked).c_str(),
                     SafeText(d.m_strReported).c_str());
    }
    if (!result.m_differences.empty()) {
        result.m_strResult = QLatin1String(result::DIFFERS);
        result.m_strReason = QStringLiteral("applied; read back, %1 of the device's items differ "
                                            "from what was asked")
                                 .arg(result.m_differences.size());
        return EXIT_DEVICE;
    }
    result.m_strResult = QLatin1String(result::APPLIED);
    return EXIT_DONE;
}

// Several devices, or --jobs: every device its own apply, on one socket.
int ApplyToSeveral(CliContext& context, const qvl::setup::SettingsFileValues& values) {
    const CliOptions& options = context.m_options;
    std::vector<Target> targets;
    if (const int nResolved = ResolveTargetsReporting(context, targets); nResolved != EXIT_DONE)
        return nResolved;
    QString strError;
    // --check sets nothing up, so it needs no password.
    const std::optional<QString> password =
        options.m_bCheck ? std::nullopt : ReadPasswordUpFront(options, strError);
    if (!strError.isEmpty()) {
        for (const Target& target : targets) {
            DeviceResult result;
            result.m_strAddress = target.m_strIp;
            result.m_strMac = target.m_strMac;
            result.m_strResult = QLatin1String(result::REFUSED);
            result.m_strReason = strError + QStringLiteral("; nothing sent");
            Report(options, result);
        }
        return EXIT_USAGE;
    }
    std::vector<ApplyJob> jobs;
    for (const Target& target : targets) {
        ApplyJob job;
        job.m_target = target;
        job.m_request.m_pFile = &values;
        job.m_request.m_strFile = options.m_strFile;
        job.m_request.m_overrides = options.m_overrides;
        job.m_request.m_bWithIdentity = options.m_bWithIdentity;
        jobs.push_back(std::move(job));
    }
    return ApplyInParallel(
        context, jobs, options.m_nJobs, password,
        [&](std::size_t, const DeviceResult& result, int) { Report(options, result); });
}

int RunApply(CliContext& context) {
    const CliOptions& options = context.m_options;
    // Every way out reports a result for the device, refusals before anything was sent too.
    const auto refuse = [&](const QString& reason) {
        for (const QString& device : options.m_devices)
            Report(options, ResultForArgument(device, result::REFUSED,
                                              reason + QStringLiteral("; nothing sent")));
        return int(EXIT_USAGE);
    };
    // The file first: a file that is no settings file sends nothing.
    QByteArray data;
    QString strWhy;
    switch (ReadFileWhole(options.m_strFile, qint64(qvl::setup::SETTINGS_FILE_MAX_BYTES), data,
                          strWhy)) {
    case FileReadResult::Ok:
        break;
    case FileReadResult::TooLarge:
        return refuse(QStringLiteral("%1: not a settings file: larger than %2 bytes")
                          .arg(options.m_strFile)
                          .arg(qvl::setup::SETTINGS_FILE_MAX_BYTES));
    case FileReadResult::OpenFailed:
    case FileReadResult::ReadFailed:
        return refuse(QStringLiteral("%1: %2").arg(options.m_strFile, strWhy));
    }
    const std::string_view bytes(data.constData(), std::size_t(data.size()));
    QString strError;
    if (!CheckSettingsFileShape(bytes, strError))
        return refuse(QStringLiteral("%1: %2").arg(options.m_strFile, strError));
    // Always parsed: the read above refused a file over the size the parse takes.
    const qvl::setup::SettingsFileValues values = *qvl::setup::ParseSettingsFile(bytes);
    if (options.m_devices.size() > 1 || options.m_nJobs > 1)
        return ApplyToSeveral(context, values);

    Target target;
    Datagram reply;
    if (const int nCode = QueryDevice(context, target, reply); nCode != EXIT_DONE) {
        ReportQueryFailure(options, nCode);
        return nCode;
    }
    ApplyRequest request;
    request.m_pFile = &values;
    request.m_strFile = options.m_strFile;
    request.m_overrides = options.m_overrides;
    request.m_bWithIdentity = options.m_bWithIdentity;
    DeviceResult result;
    const int nCode = ApplyToDevice(context, target, reply, request, result);
    Report(options, result);
    return nCode;
}

} // namespace

bool ReadSettingsValues(const QString& file, qvl::setup::SettingsFileValues& values, QString& why) {
    QByteArray data;
    QString strWhy;
    switch (ReadFileWhole(file, qint64(qvl::setup::SETTINGS_FILE_MAX_BYTES), data, strWhy)) {
    case FileReadResult::Ok:
        break;
    case FileReadResult::TooLarge:
        why = QStringLiteral("%1: not a settings file: larger than %2 bytes")
                  .arg(file)
                  .arg(qvl::setup::SETTINGS_FILE_MAX_BYTES);
        return false;
    case FileReadResult::OpenFailed:
    case FileReadResult::ReadFailed:
        why = QStringLiteral("%1: %2").arg(file, strWhy);
        return false;
    }
    const std::string_view bytes(data.constData(), std::size_t(data.size()));
    QString strError;
    if (!CheckSettingsFileShape(bytes, strError)) {
        why = QStringLiteral("%1: %2").arg(file, strError);
        return false;
    }
    // Always parsed: the read above refused a file over the size the parse takes.
    values = *qvl::setup::ParseSettingsFile(bytes);
    return true;
}

int ApplyToDevice(CliContext& context, const Target& target, const Datagram& reply,
                  const ApplyRequest& request, DeviceResult& result) {
    const CliOptions& options = context.m_options;
    const uint8_t* pReply = reply.m_byBytes.data();
    result.m_strAddress = target.m_strIp;
    result.m_strMac = ReplyMac(reply);

    ApplyPlan plan = PlanApply(pReply, target.m_nRow, target.m_strIp, request);
    for (const QString& note : plan.m_notes)
        Complain(
            QStringLiteral("apply %1: %2").arg(DeviceText(target.m_strIp, result.m_strMac), note));
    result.m_strIdentity = plan.m_strIdentity;
    if (!plan.m_refusals.isEmpty()) {
        result.m_strResult = QLatin1String(result::REFUSED);
        result.m_strReason =
            plan.m_refusals.join(QStringLiteral("; ")) + QStringLiteral("; nothing sent");
        return EXIT_USAGE;
    }
    result.m_changes = plan.m_changes;
    if (options.m_bDiff) {
        std::string strDiff = DiffLines(result.m_changes);
        if (!request.m_strDiffPrefix.isEmpty()) {
            const std::string strPrefix = request.m_strDiffPrefix.toStdString();
            std::string strPrefixed;
            std::size_t nStart = 0;
            for (std::size_t nEnd; (nEnd = strDiff.find('\n', nStart)) != std::string::npos;
                 nStart = nEnd + 1)
                strPrefixed += strPrefix + strDiff.substr(nStart, nEnd + 1 - nStart);
            strDiff = std::move(strPrefixed);
        }
        std::fwrite(strDiff.data(), 1, strDiff.size(), stderr);
    }
    if (result.m_changes.empty()) {
        result.m_strResult = QLatin1String(result::UNCHANGED);
        return EXIT_DONE;
    }
    if (!plan.m_strNewStaticIp.isEmpty() && !options.m_bForce) {
        QString strOther;
        if (const int nCode =
                ProbeAddress(context, plan.m_strNewStaticIp, result.m_strMac, strOther);
            nCode != EXIT_DONE) {
            result.m_strResult = QLatin1String(result::FAILED);
            return nCode;
        }
        if (!strOther.isEmpty()) {
            result.m_strResult = QLatin1String(result::CONFLICT);
            result.m_strConflictMac = strOther;
            result.m_strReason = QStringLiteral("%1 already answers at %2; nothing sent (--force "
                                                "sends all the same)")
                                     .arg(strOther, plan.m_strNewStaticIp);
            return EXIT_DEVICE;
        }
    }
    if (options.m_bCheck) {
        result.m_strResult = QLatin1String(result::WOULD_CHANGE);
        return EXIT_DONE;
    }
    const int nCode = ExchangeSetup(context, target, pReply, plan.m_asked, result);
    if (result.m_strResult.isEmpty())
        result.m_strResult = QLatin1String(result::FAILED); // a socket failure, said already
    return nCode;
}

const CommandSpec APPLY_COMMAND = {
    "apply",
    "configure devices from a settings file",
    HELP,
    OPT_COMMON | OPT_SET | OPT_PASSWORD_FILE | OPT_JSON | OPT_CHECK | OPT_DIFF | OPT_FORCE |
        OPT_WITH_IDENTITY | OPT_JOBS,
    Arguments::DevicesAndFile,
    nullptr,
    RunApply,
};

} // namespace qvlctl

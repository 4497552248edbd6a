#include "cli/command_table.h"

#include "cli/cli_console.h"
#include "cli/cli_output.h"
#include "cli/cli_password.h"
#include "cli/cli_settings.h"
#include "cli/cli_targets.h"
#include "cli/commands/device_sequence.h"
#include "platform/file_io.h"
#include "protocol/config_codec.h"
#include "protocol/config_item_names.h"
#include "protocol/config_record.h"
#include "protocol/ipv4_text.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"
#include "settings/settings_file.h"

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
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

int RunApply(CliContext& context) {
    const CliOptions& options = context.m_options;
    // The file first: a file that is no settings file sends nothing.
    QByteArray data;
    QString strWhy;
    switch (ReadFileWhole(options.m_strFile, qint64(qvl::setup::SETTINGS_FILE_MAX_BYTES), data,
                          strWhy)) {
    case FileReadResult::Ok:
        break;
    case FileReadResult::TooLarge:
        Complain(QStringLiteral("apply: %1: not a settings file: larger than %2 bytes")
                     .arg(options.m_strFile)
                     .arg(qvl::setup::SETTINGS_FILE_MAX_BYTES));
        return EXIT_USAGE;
    case FileReadResult::OpenFailed:
    case FileReadResult::ReadFailed:
        Complain(QStringLiteral("apply: %1: %2").arg(options.m_strFile, strWhy));
        return EXIT_USAGE;
    }
    const std::string_view bytes(data.constData(), std::size_t(data.size()));
    QString strError;
    if (!CheckSettingsFileShape(bytes, strError)) {
        Complain(QStringLiteral("apply: %1: %2").arg(options.m_strFile, strError));
        return EXIT_USAGE;
    }
    // Always parsed: the read above refused a file over the size the parse takes.
    const qvl::setup::SettingsFileValues values = *qvl::setup::ParseSettingsFile(bytes);

    Target target;
    Datagram reply;
    if (const int nCode = QueryDevice(context, target, reply); nCode != EXIT_DONE)
        return nCode;
    const uint8_t* pReply = reply.m_byBytes.data();
    const QString strMac = ReplyMac(reply);
    AskedConfig asked = ComposeAskedConfig(pReply, target.m_nRow, values, options.m_overrides);
    const std::string strNotice =
        qvl::setup::LoadNoticeText(asked.m_emptyLines, asked.m_refusedLines);
    if (!strNotice.empty())
        Complain(QStringLiteral("apply: %1: %2 (the device's values kept)")
                     .arg(options.m_strFile, QString::fromStdString(strNotice).replace(
                                                 QLatin1Char('\n'), QLatin1Char(' '))));
    // Values the device cannot hold: named with what they accept, and nothing sent.
    for (const RefusedValue& refused : asked.m_refusedValues)
        Complain(QStringLiteral("apply: %1").arg(RefusedValueText(refused, options.m_strFile)));
    if (!asked.m_refusedValues.empty()) {
        Complain(QStringLiteral("apply: nothing sent"));
        return EXIT_USAGE;
    }
    if (!asked.m_refusedOverrides.empty()) {
        Complain(QStringLiteral("apply: --set %1 was not taken; nothing sent")
                     .arg(QString::fromStdString(ConfigItemName(asked.m_refusedOverrides[0]))));
        return EXIT_USAGE;
    }
    if (const ConfigCheck check = CheckAskedConfig(asked); check.m_nFault != ConfigFault::None) {
        Complain(QStringLiteral("apply: %1; nothing sent").arg(ConfigFaultText(check, asked)));
        return EXIT_USAGE;
    }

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
        break;
    case SetupOutcome::SendFailed:
        return NetworkFailure(QStringLiteral("apply"), strError);
    case SetupOutcome::Disconnected:
        ResultLine(target.m_strIp, strMac, QStringLiteral("disconnected"));
        return EXIT_NO_ANSWER;
    case SetupOutcome::NotBuilt:
        if (bPasswordUnread) {
            Complain(QStringLiteral("apply: the device has a password: ") + strError);
            return EXIT_USAGE;
        }
        Complain(QStringLiteral("apply: the password is not the device's; nothing sent"));
        return EXIT_DEVICE;
    case SetupOutcome::NotAcked:
        ResultLine(target.m_strIp, strMac, QStringLiteral("failed"));
        Complain(QStringLiteral("apply: %1 did not acknowledge the setup").arg(target.m_strIp));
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
    if (read == Exchanged::NoReply) {
        ResultLine(strReadIp, strMac, QStringLiteral("no-read-back"));
        Complain(QStringLiteral("apply: no answer from %1 after the setup%2")
                     .arg(strReadIp, asked.m_net.m_nDhcp != 0
                                         ? QStringLiteral(", nor from %1 to a search").arg(strMac)
                                         : QString()));
        return EXIT_DEVICE;
    }
    if (ReplyMac(readBack) != strMac) {
        ResultLine(strReadIp, strMac, QStringLiteral("mismatch"));
        Complain(QStringLiteral("apply: another device answered at %1").arg(strReadIp));
        return EXIT_DEVICE;
    }
    const std::vector<ItemDifference> differences =
        CompareWithReply(asked, readBack.m_byBytes.data(), target.m_nRow);
    for (const ItemDifference& d : differences)
        Print(ItemLabel(d.m_nItem).toStdString() + ": asked '" + SafeText(d.m_strAsked) +
              "', device '" + SafeText(d.m_strReported) + "'\n");
    ResultLine(strReadIp, strMac,
               differences.empty() ? QStringLiteral("applied") : QStringLiteral("differs"));
    return differences.empty() ? EXIT_DONE : EXIT_DEVICE;
}

} // namespace

const CommandSpec APPLY_COMMAND = {
    "apply",
    "configure one device from a settings file",
    HELP,
    OPT_COMMON | OPT_SET | OPT_PASSWORD_FILE,
    Arguments::DeviceAndFile,
    nullptr,
    RunApply,
};

} // namespace qvlctl

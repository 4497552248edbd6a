#include "cli/command_table.h"

#include "cli/cli_console.h"
#include "cli/cli_output.h"
#include "cli/cli_results.h"
#include "cli/cli_targets.h"
#include "cli/commands/device_sequence.h"
#include "platform/file_io.h"
#include "protocol/config_codec.h"
#include "protocol/config_items.h"
#include "settings/settings_file.h"

#include <QDir>
#include <QFileInfo>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
    "usage: qvlctl save DEVICE FILE [--json] [--broadcast | --multicast [GROUP]]\n"
    "       qvlctl save DEVICE... DIR [--jobs N] [--json] [--broadcast | --multicast [GROUP]]\n"
    "\n"
    "Writes the device's configuration to FILE as the window's Save does: 91 lines, each the\n"
    "item's text padded to 24 characters and its comment. The password lines stay empty. FILE\n"
    "is replaced whole or left as it was. DEVICE as for show. One line on standard output,\n"
    "IP MAC saved (or not-found, mismatch, failed); with --json one object as apply's.\n"
    "Several DEVICEs (or --jobs): DIR is a folder, and each device is written to DIR/MAC.log\n"
    "(00-1A-2B-3C-4D-5E.log); one line per device, in the order given.\n"
    "\n"
    "  --jobs N           up to N devices asked at once (1..256)\n";

// Writes the device's reply to file as the sheet's Save; reports its result, returns the code.
int SaveReply(const CliOptions& options, const Target& target, const Datagram& reply,
              const QString& file) {
    DeviceResult result;
    result.m_strAddress = target.m_strIp;
    result.m_strMac = ReplyMac(reply);
    // The texts the sheet shows for this reply, as its Save takes them (the file leaves the
    // passwords out).
    const ReplyValues values = DecodeReply(reply.m_byBytes.data(), target.m_nRow);
    qvl::setup::ConfigItemTexts texts;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i)
        texts[std::size_t(i)] = ConfigItemText(i, values.m_net, values.m_serial);
    if (!qvl::setup::IsSavableDeviceName(texts[ITEM_DEVICE_NAME])) {
        result.m_strResult = QLatin1String(result::FAILED);
        result.m_strReason = QStringLiteral("the device's name '%1' holds a blank or a control "
                                            "character, which a settings file cannot hold; "
                                            "nothing written")
                                 .arg(QString::fromStdString(SafeText(texts[ITEM_DEVICE_NAME])));
        Report(options, result);
        return EXIT_DEVICE;
    }
    const std::string bytes = qvl::setup::BuildSettingsFile(texts);
    QString strWhy;
    if (!WriteFileWhole(file, QByteArray(bytes.data(), qsizetype(bytes.size())), strWhy)) {
        result.m_strResult = QLatin1String(result::FAILED);
        result.m_strReason = QStringLiteral("%1: %2").arg(file, strWhy);
        Report(options, result);
        return EXIT_NETWORK;
    }
    result.m_strResult = QLatin1String(result::SAVED);
    Report(options, result);
    return EXIT_DONE;
}

// Several devices: each to its own file in the folder, named by its MAC (an address may move).
int SaveSeveral(CliContext& context) {
    const CliOptions& options = context.m_options;
    const QString& strDir = options.m_strFile;
    if (!QFileInfo(strDir).isDir()) {
        for (const QString& device : options.m_devices)
            Report(options, ResultForArgument(
                                device, result::REFUSED,
                                QStringLiteral("%1: not a folder; nothing asked").arg(strDir)));
        return EXIT_USAGE;
    }
    std::vector<Target> targets;
    if (const int nCode = ResolveTargets(context, targets);
        nCode != EXIT_DONE && nCode != EXIT_NO_ANSWER)
        return nCode;
    std::vector<int> codes;
    const int nRun = QueryDevices(
        context, targets, options.m_nJobs, [&](std::size_t i, int nCode, const Datagram& reply) {
            const Target& target = targets[i];
            if (nCode != EXIT_DONE) {
                DeviceResult result;
                result.m_strAddress = target.m_strIp;
                result.m_strMac = target.m_strMac;
                result.m_strResult = QLatin1String(nCode == EXIT_NO_ANSWER ? result::NOT_FOUND
                                                   : nCode == EXIT_DEVICE  ? result::MISMATCH
                                                                           : result::FAILED);
                Report(options, result);
                codes.push_back(nCode);
                return;
            }
            codes.push_back(
                SaveReply(options, target, reply,
                          QDir(strDir).filePath(ReplyMac(reply) + QStringLiteral(".log"))));
        });
    return nRun != EXIT_DONE ? nRun : RunExitCode(codes);
}

int RunSave(CliContext& context) {
    const CliOptions& options = context.m_options;
    if (options.m_devices.size() > 1 || options.m_nJobs > 1)
        return SaveSeveral(context);
    Target target;
    Datagram reply;
    if (const int nCode = QueryDevice(context, target, reply); nCode != EXIT_DONE) {
        ReportQueryFailure(options, nCode);
        return nCode;
    }
    return SaveReply(options, target, reply, options.m_strFile);
}

} // namespace

const CommandSpec SAVE_COMMAND = {
    "save",
    "write devices' configurations to settings files",
    HELP,
    OPT_COMMON | OPT_JSON | OPT_JOBS,
    Arguments::DevicesAndFile,
    nullptr,
    RunSave,
};

} // namespace qvlctl

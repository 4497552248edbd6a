#include "cli/command_table.h"

#include "cli/cli_console.h"
#include "cli/cli_output.h"
#include "cli/cli_results.h"
#include "cli/cli_targets.h"
#include "platform/file_io.h"
#include "protocol/config_codec.h"
#include "protocol/config_items.h"
#include "settings/settings_file.h"

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
    "usage: qvlctl save DEVICE FILE [--json] [--broadcast | --multicast [GROUP]]\n"
    "\n"
    "Writes the device's configuration to FILE as the window's Save does: 91 lines, each the\n"
    "item's text padded to 24 characters and its comment. The password lines stay empty. FILE\n"
    "is replaced whole or left as it was. DEVICE as for show. One line on standard output,\n"
    "IP MAC saved (or not-found, mismatch, failed); with --json one object as apply's.\n";

int RunSave(CliContext& context) {
    const CliOptions& options = context.m_options;
    Target target;
    Datagram reply;
    if (const int nCode = QueryDevice(context, target, reply); nCode != EXIT_DONE) {
        ReportQueryFailure(options, nCode);
        return nCode;
    }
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
    if (!WriteFileWhole(options.m_strFile, QByteArray(bytes.data(), qsizetype(bytes.size())),
                        strWhy)) {
        result.m_strResult = QLatin1String(result::FAILED);
        result.m_strReason = QStringLiteral("%1: %2").arg(options.m_strFile, strWhy);
        Report(options, result);
        return EXIT_NETWORK;
    }
    result.m_strResult = QLatin1String(result::SAVED);
    Report(options, result);
    return EXIT_DONE;
}

} // namespace

const CommandSpec SAVE_COMMAND = {
    "save",
    "write one device's configuration to a settings file",
    HELP,
    OPT_COMMON | OPT_JSON,
    Arguments::DeviceAndFile,
    nullptr,
    RunSave,
};

} // namespace qvlctl

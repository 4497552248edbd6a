#include "cli/command_table.h"

#include "cli/cli_console.h"
#include "cli/cli_results.h"
#include "cli/cli_targets.h"
#include "cli/cli_trace.h"
#include "cli/commands/upgrade_fleet.h"
#include "ops/upgrade_setup.h"
#include "platform/command.h"
#include "platform/file_io.h"
#include "platform/host_address.h"
#include "protocol/config_record.h"
#include "protocol/device_row.h"
#include "protocol/ipv4_text.h"
#include "protocol/message.h"
#include "upgrade/driver/firmware_driver.h"
#include "upgrade/engine/firmware_file.h"

#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

const char HELP[] =
    "usage: qvlctl upgrade DEVICE... --image FILE [--jobs N] [--json]\n"
    "                      [--broadcast | --multicast [GROUP]]\n"
    "       qvlctl upgrade --boot-loader ADDR --module CODE --image FILE\n"
    "\n"
    "Loads the firmware image FILE into the device as the window's Upgrade does: the image is\n"
    "checked against the device's module code (a refused image sends nothing to the device),\n"
    "then the ports of the run are bound (67, 69 and the transfer port: run as root; one in use\n"
    "sends nothing, exit 4), then the upgrade request sends the device into its boot loader,\n"
    "which takes ADDR (the device's address) by BOOTP and the image by TFTP from this host.\n"
    "With --boot-loader, a device already waiting in its boot loader gets ADDR; CODE\n"
    "(QEV-...) is the module code the image must hold. Progress goes to standard error when it\n"
    "is a terminal; the run's last message to standard error, then IP MAC upgraded or failed\n"
    "(refused: nothing sent; not-found, mismatch); with --json one object as apply's.\n"
    "Several devices (or --jobs) are upgraded in one run: every device is asked and its image\n"
    "checked first (a device whose module code refuses it is refused and not sent), then up\n"
    "to N at once are sent into their boot loader, each answered with its own address and\n"
    "served on its own transfer port; a device that fails does not stop the others. One\n"
    "result per device, in the order given, each as soon as those before it are known.\n"
    "\n"
    "  --image FILE       the production firmware image\n"
    "  --boot-loader ADDR the address of a device waiting in its boot loader\n"
    "  --module CODE      with --boot-loader: the module code, QEV-C3210 for example\n"
    "  --jobs N           up to N devices in their boot loader at once (1..256; default 1)\n";

// DEVICE --image FILE, or --boot-loader ADDR --module CODE --image FILE.
LineCheck CheckUpgradeLine(CliOptions& options, QString& error) {
    if (options.m_strImage.isNull()) {
        error = QStringLiteral("upgrade: --image FILE is needed");
        return LineCheck::Refused;
    }
    if (!options.m_strBootLoader.isNull()) {
        if (!options.m_devices.isEmpty()) {
            error = QStringLiteral("upgrade: either DEVICE or --boot-loader ADDR");
            return LineCheck::Refused;
        }
        if (options.m_strModule.isNull()) {
            error = QStringLiteral("upgrade --boot-loader: --module CODE is needed");
            return LineCheck::Refused;
        }
        if (options.m_nJobs > 1) {
            error = QStringLiteral("upgrade --boot-loader: one device; --jobs goes with DEVICE...");
            return LineCheck::Refused;
        }
        return LineCheck::Complete;
    }
    if (!options.m_strModule.isNull()) {
        error = QStringLiteral("upgrade: --module goes with --boot-loader; a device tells "
                               "its own");
        return LineCheck::Refused;
    }
    return LineCheck::Continue;
}

// The firmware run's front end on a terminal: the phase and the blocks on standard error when
// it is a terminal, the run's message on standard error always.
class CUpgradeSink : public qvl::firmware::IFirmwareRunSink {
public:
    void OnFirmwareStatus(const QString& text) override {
        if (m_bTerminal)
            std::fprintf(stderr, "\r\x1b[Kupgrade: %s", text.trimmed().toLocal8Bit().constData());
    }
    void OnFirmwareProgress(int blocksAcked, int blocksTotal) override {
        if (m_bTerminal && blocksTotal > 0)
            std::fprintf(stderr, "\r\x1b[Kupgrade: %d of %d blocks", blocksAcked, blocksTotal);
    }
    void OnFirmwareMessage(const qvl::firmware::RunMessage& message) override {
        if (m_bTerminal)
            std::fputs("\r\x1b[K", stderr);
        Complain(QStringLiteral("upgrade: ") +
                 QString::fromStdString(message.text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    void OnFirmwareEnded(bool success) override {
        m_bEnded = true;
        m_bSuccess = success;
    }

    const bool m_bTerminal = isatty(STDERR_FILENO) == 1;
    bool m_bEnded = false;
    bool m_bSuccess = false;
};

int RunUpgrade(CliContext& context) {
    const CliOptions& options = context.m_options;
    using namespace qvl::firmware;
    const bool bBootLoader = !options.m_strBootLoader.isNull();
    if (!bBootLoader && (options.m_devices.size() > 1 || options.m_nJobs > 1))
        return RunFleetUpgrade(context);
    Target target;
    Datagram reply;
    std::string strModule;
    if (bBootLoader) {
        target.m_strIp = options.m_strBootLoader;
        strModule = options.m_strModule.toLatin1().toStdString();
    } else {
        if (const int nCode = QueryDevice(context, target, reply); nCode != EXIT_DONE) {
            ReportQueryFailure(options, nCode);
            return nCode;
        }
        strModule = ModuleNameText(reply.m_byBytes.data(), target.m_nRow);
    }
    DeviceResult result;
    result.m_strAddress = target.m_strIp;
    if (!bBootLoader)
        result.m_strMac = ReplyMac(reply);
    const auto report = [&](const char* pszResult, const QString& reason, int nCode) {
        result.m_strResult = QLatin1String(pszResult);
        result.m_strReason = reason;
        Report(options, result);
        return nCode;
    };
    // The image is checked before the device is sent into its boot loader: a refused image
    // leaves the device as it was.
    ServedImage image;
    const EImageCheck check = LoadServedImage(NativePath(options.m_strImage), strModule, image);
    if (check != EImageCheck::Ok)
        return report(
            result::REFUSED,
            QStringLiteral("%1: %2; nothing sent")
                .arg(options.m_strImage, QString::fromStdString(ImageCheckMessage(check))
                                             .replace(QLatin1Char('\n'), QLatin1Char(' '))),
            EXIT_USAGE);
    // The image is served from the address of the adapter the device is reached by.
    const QString strAdapterHost = context.m_adapter.m_strIp;
    const QString strHost = strAdapterHost.isEmpty() ? GetHostAddress().ip : strAdapterHost;
    if (strHost.isEmpty())
        return report(result::FAILED,
                      QStringLiteral("this host has no IPv4 address to serve the image from; "
                                     "nothing sent"),
                      EXIT_NETWORK);

    qvl::ops::UpgradeTarget upgrade;
    upgrade.clientIp = InetAddr(target.m_strIp);
    if (!bBootLoader) {
        const uint8_t* slot = reply.m_byBytes.data();
        upgrade.name = DeviceNameText(slot, target.m_nRow);
        MacAddress mac;
        std::memcpy(mac.data(), slot + ID_MAC_OFFSET, mac.size());
        upgrade.mac = mac;
    }
    CUpgradeSink sink;
    CFirmwareDriver driver(sink);
    TraceFirmwareRun(driver);
    // Every port of the run is bound before the request: when one cannot be, the sink has said
    // why and no device is sent into a boot loader that nobody would serve.
    const std::optional<qvl::ops::UpgradeRequestBytes> request = qvl::ops::MakeUpgrade(
        driver, upgrade, {std::move(image), options.m_strImage, strModule}, strHost);
    if (!request)
        return report(result::FAILED, QString(), EXIT_NETWORK); // the sink said why
    CDeviceLink link(context.m_adapter);
    QString strError;
    Datagram none;
    if (!link.Open(strError) || link.Exchange(target.m_strIp, request->data(), request->size(), -1,
                                              0, none, strError) == Exchanged::SendFailed) {
        driver.Cancel();
        NetworkFailure(QStringLiteral("upgrade"), strError);
        return report(result::FAILED, QString(), EXIT_NETWORK);
    }
    result.m_bSent = true;
    // The device's neighbour entry goes stale when it restarts into its boot loader.
    RemoveNeighbourEntry(target.m_strIp, strHost);
    // The run ends by itself (its BOOTP and TFTP waits are bounded); this bound is a backstop.
    constexpr int RUN_MAX_MS = 15 * 60 * 1000;
    QEventLoop loop;
    QTimer poll, backstop;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (sink.m_bEnded)
            loop.quit();
    });
    QObject::connect(&backstop, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(50);
    backstop.setSingleShot(true);
    backstop.start(RUN_MAX_MS);
    if (!sink.m_bEnded)
        loop.exec();
    if (!sink.m_bEnded) {
        driver.Cancel();
        Complain(
            QStringLiteral("upgrade: the run did not end in %1 minutes").arg(RUN_MAX_MS / 60000));
    }
    return sink.m_bSuccess ? report(result::UPGRADED, QString(), EXIT_DONE)
                           : report(result::FAILED, QString(), EXIT_DEVICE);
}

} // namespace

const CommandSpec UPGRADE_COMMAND = {
    "upgrade",
    "load a firmware image into devices",
    HELP,
    OPT_COMMON | OPT_IMAGE | OPT_BOOT_LOADER | OPT_MODULE | OPT_JSON | OPT_JOBS,
    Arguments::Devices,
    CheckUpgradeLine,
    RunUpgrade,
};

} // namespace qvlctl

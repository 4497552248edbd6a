#include "cli/commands/upgrade_fleet.h"

#include "cli/cli_console.h"
#include "cli/cli_results.h"
#include "cli/cli_targets.h"
#include "cli/cli_trace.h"
#include "ops/upgrade_setup.h"
#include "platform/async_socket.h"
#include "platform/command.h"
#include "platform/file_io.h"
#include "platform/host_address.h"
#include "protocol/config_record.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"
#include "upgrade/driver/fleet_driver.h"
#include "upgrade/engine/firmware_file.h"

#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

using namespace qvl::protocol;
using namespace qvl::firmware;

namespace qvlctl {

namespace {

QString OneLine(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// One device of the run: its result, filled in as it becomes known.
struct FleetDevice {
    DeviceResult result;
    bool bDone = false;
    int nJob = -1;                           // its place in the fleet run; -1: not in it
    qvl::ops::UpgradeRequestBytes request{}; // sent when the run launches it
};

// The fleet run's front end: sends each launched device its upgrade request, takes each
// device's end, and reports the results in the targets' order as soon as all before them are
// known.
class CFleetSink : public IFleetRunSink {
public:
    CFleetSink(const CliOptions& options, std::vector<FleetDevice>& devices, CDeviceLink& link,
               const QString& host)
        : m_options(options), m_devices(devices), m_link(link), m_strHost(host) {}

    void SetDriver(CFleetDriver& driver) { m_pDriver = &driver; }
    void MapJob(int job, std::size_t device) { m_jobs[job] = device; }

    void OnFleetLaunch(int client) override {
        FleetDevice& d = Device(client);
        QString strError;
        if (!m_link.Send(d.result.m_strAddress, d.request.data(), d.request.size(), strError)) {
            m_pDriver->Abandon(client,
                               "the upgrade request could not be sent: " + strError.toStdString());
            return;
        }
        d.result.m_bSent = true;
        // The device's neighbour entry goes stale when it restarts into its boot loader.
        RemoveNeighbourEntry(d.result.m_strAddress, m_strHost);
    }
    void OnFleetStatus(int client, const QString& text) override {
        if (m_bTerminal)
            std::fprintf(stderr, "\r\x1b[Kupgrade %s: %s",
                         Device(client).result.m_strAddress.toLocal8Bit().constData(),
                         text.trimmed().toLocal8Bit().constData());
    }
    void OnFleetProgress(int client, int blocksAcked, int blocksTotal) override {
        if (m_bTerminal && blocksTotal > 0)
            std::fprintf(stderr, "\r\x1b[Kupgrade %s: %d of %d blocks",
                         Device(client).result.m_strAddress.toLocal8Bit().constData(), blocksAcked,
                         blocksTotal);
    }
    void OnFleetClientEnded(int client, bool success,
                            const std::optional<RunMessage>& message) override {
        FleetDevice& d = Device(client);
        d.result.m_strResult = QLatin1String(success ? result::UPGRADED : result::FAILED);
        if (message)
            d.result.m_strReason = OneLine(message->text);
        d.bDone = true;
        Flush();
    }
    void OnFleetEnded(const std::optional<RunMessage>& message) override {
        if (message) {
            // 67 or 69 could not be bound: nothing was sent to any device.
            Complain(QStringLiteral("upgrade: ") + OneLine(message->text));
            for (FleetDevice& d : m_devices)
                if (!d.bDone) {
                    d.result.m_strResult = QLatin1String(result::FAILED);
                    d.result.m_strReason = QStringLiteral("nothing sent");
                    d.bDone = true;
                }
            m_bNetwork = true;
        }
        m_bEnded = true;
        Flush();
    }

    // Reports every result from the first not yet reported up to the first still running.
    void Flush() {
        if (m_bTerminal && m_nReported < m_devices.size() && m_devices[m_nReported].bDone)
            std::fputs("\r\x1b[K", stderr);
        while (m_nReported < m_devices.size() && m_devices[m_nReported].bDone)
            Report(m_options, m_devices[m_nReported++].result);
    }

    bool m_bEnded = false;
    bool m_bNetwork = false;

private:
    FleetDevice& Device(int client) { return m_devices[m_jobs.at(client)]; }

    const CliOptions& m_options;
    std::vector<FleetDevice>& m_devices;
    CDeviceLink& m_link;
    QString m_strHost;
    CFleetDriver* m_pDriver = nullptr;
    std::map<int, std::size_t> m_jobs;
    std::size_t m_nReported = 0;
    const bool m_bTerminal = isatty(STDERR_FILENO) == 1;
};

} // namespace

int RunFleetUpgrade(CliContext& context) {
    const CliOptions& options = context.m_options;
    std::vector<Target> targets;
    if (const int nResolved = ResolveTargetsReporting(context, targets); nResolved != EXIT_DONE)
        return nResolved;
    const QString strAdapterHost = context.m_adapter.m_strIp;
    const QString strHost = strAdapterHost.isEmpty() ? GetHostAddress().ip : strAdapterHost;
    CDeviceLink link(context.m_adapter);
    QString strError;
    if (!link.Open(strError))
        return NetworkFailure(options.m_strCommand, strError);

    // Every device is asked and its image checked before any is sent into its boot loader.
    std::vector<FleetDevice> devices(targets.size());
    FleetRunRequest run;
    run.maxInFlight = std::max(options.m_nJobs, 1);
    run.hostAddress = strHost;
    // By module code: one check and one copy of the image for all devices of that code.
    std::map<std::string, std::pair<EImageCheck, std::shared_ptr<const ServedImage>>> images;
    std::set<QString> macs, addresses;
    std::vector<std::size_t> jobDevices;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Target& target = targets[i];
        FleetDevice& d = devices[i];
        d.result.m_strAddress = target.m_strIp;
        d.result.m_strMac = target.m_strMac;
        d.bDone = true;
        auto refuse = [&](const char* pszResult, const QString& reason) {
            d.result.m_strResult = QLatin1String(pszResult);
            d.result.m_strReason = reason;
        };
        uint8_t byQuery[QUERY_LENGTH];
        BuildQuery(byQuery);
        Datagram reply;
        const Exchanged asked = link.Exchange(
            target.m_strIp, byQuery, QUERY_LENGTH, MSG_DEVICE_INFO,
            WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS), reply, strError);
        if (asked == Exchanged::SendFailed)
            return NetworkFailure(options.m_strCommand, strError);
        if (asked == Exchanged::NoReply) {
            refuse(result::NOT_FOUND, QStringLiteral("no answer"));
            continue;
        }
        const QString strMac = ReplyMac(reply);
        if (!target.m_strMac.isEmpty() && strMac != target.m_strMac) {
            refuse(result::MISMATCH, strMac + QStringLiteral(" answered there; nothing sent"));
            continue;
        }
        d.result.m_strMac = strMac;
        if (!macs.insert(strMac).second) {
            refuse(result::REFUSED, QStringLiteral("named twice; upgraded once"));
            continue;
        }
        // The run tells its devices' read requests apart by their address.
        if (!addresses.insert(target.m_strIp).second) {
            refuse(result::REFUSED,
                   QStringLiteral("another device named is at this address; nothing sent"));
            continue;
        }
        if (strHost.isEmpty()) {
            refuse(result::FAILED,
                   QStringLiteral("this host has no IPv4 address to serve the image from; "
                                  "nothing sent"));
            continue;
        }
        const uint8_t* slot = reply.m_byBytes.data();
        const std::string strModule = ModuleNameText(slot, target.m_nRow);
        auto found = images.find(strModule);
        if (found == images.end()) {
            ServedImage image;
            const EImageCheck c = LoadServedImage(NativePath(options.m_strImage), strModule, image);
            found = images
                        .emplace(strModule, std::make_pair(c, std::make_shared<const ServedImage>(
                                                                  std::move(image))))
                        .first;
        }
        if (found->second.first != EImageCheck::Ok) {
            refuse(result::REFUSED,
                   QStringLiteral("%1: %2; nothing sent")
                       .arg(options.m_strImage, OneLine(ImageCheckMessage(found->second.first))));
            continue;
        }
        qvl::ops::UpgradeTarget upgrade;
        upgrade.clientIp = InetAddr(target.m_strIp);
        upgrade.name = DeviceNameText(slot, target.m_nRow);
        MacAddress mac;
        std::memcpy(mac.data(), slot + ID_MAC_OFFSET, mac.size());
        upgrade.mac = mac;
        d.request = qvl::ops::UpgradeRequest(upgrade);
        d.nJob = int(run.jobs.size());
        d.bDone = false;
        run.jobs.push_back(
            qvl::ops::FleetUpgradeJob(upgrade, found->second.second, options.m_strImage, strHost));
        jobDevices.push_back(i);
    }

    CFleetSink sink(options, devices, link, strHost);
    CFleetDriver driver(sink);
    sink.SetDriver(driver);
    TraceFirmwareRun(driver);
    for (std::size_t j = 0; j < jobDevices.size(); ++j)
        sink.MapJob(int(j), jobDevices[j]);
    const int nJobs = int(run.jobs.size());
    if (nJobs == 0) {
        sink.Flush();
    } else {
        driver.Start(std::move(run));
        // Each device's run ends by itself (its BOOTP and TFTP waits are bounded); this bound
        // is a backstop, as the single upgrade's, for each round of devices in flight.
        constexpr int RUN_MAX_MS = 15 * 60 * 1000;
        const int nInFlight = std::max(options.m_nJobs, 1);
        const int nRounds = (nJobs + nInFlight - 1) / nInFlight;
        QEventLoop loop;
        QTimer poll, backstop;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (sink.m_bEnded)
                loop.quit();
        });
        QObject::connect(&backstop, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start(50);
        backstop.setSingleShot(true);
        // Many rounds would overflow the timer's milliseconds: at most a day, as apply's.
        backstop.start(int(std::min<int64_t>(int64_t(RUN_MAX_MS) * nRounds, 24 * 3600000)));
        if (!sink.m_bEnded)
            loop.exec();
        if (!sink.m_bEnded) {
            driver.Cancel();
            Complain(QStringLiteral("upgrade: the run did not end in time"));
            for (FleetDevice& d : devices)
                if (!d.bDone) {
                    d.result.m_strResult = QLatin1String(result::FAILED);
                    d.bDone = true;
                }
            sink.Flush();
        }
    }
    if (sink.m_bNetwork)
        return EXIT_NETWORK;
    bool bAllUpgraded = true, bAnyFound = false;
    for (const FleetDevice& d : devices) {
        bAllUpgraded = bAllUpgraded && d.result.m_strResult == QLatin1String(result::UPGRADED);
        bAnyFound = bAnyFound || d.result.m_strResult != QLatin1String(result::NOT_FOUND);
    }
    if (!bAnyFound)
        return EXIT_NO_ANSWER;
    return bAllUpgraded ? EXIT_DONE : EXIT_DEVICE;
}

} // namespace qvlctl

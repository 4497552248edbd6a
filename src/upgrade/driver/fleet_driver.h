#pragma once
// Several devices' firmware runs on real sockets (upgrade/engine/fleet_run.h): UDP 67 and 69
// shared, a transfer port per device, a timer, all on the calling thread's event loop. Nothing
// blocks: Start returns at once. The single device's run stays CFirmwareDriver.
//
//   FleetRunRequest r;
//   r.jobs = one FleetJob per device: its image (checked against its module code; devices
//            with one image share it), boot file, addresses {the device's, the host's}, MAC;
//   r.maxInFlight = N; r.hostAddress = the host's dotted address;
//   driver.Start(std::move(r));   // false: 67 or 69 cannot be bound, nothing may be sent
// Through IFleetRunSink, on that thread:
//   OnFleetLaunch(client)          the device's ports are bound: send its upgrade request now
//                                  (or, when that fails, call Abandon(client, reason))
//   OnFleetStatus / OnFleetProgress  as the single run's, per device
//   OnFleetClientEnded(client, success, message)  once per device that was launched
//   OnFleetEnded(message)          once per Start, last; message only when 67 or 69 failed
// A callback may call Abandon; Cancel() ends everything without callbacks.

#include "upgrade/driver/firmware_driver.h"
#include "upgrade/driver/run_socket.h"
#include "upgrade/engine/fleet_run.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvl::firmware {

class IFleetRunSink {
public:
    virtual ~IFleetRunSink() = default;
    virtual void OnFleetLaunch(int client) = 0;
    virtual void OnFleetStatus(int client, const QString& text) = 0;
    virtual void OnFleetProgress(int client, int blocksAcked, int blocksTotal) = 0;
    virtual void OnFleetClientEnded(int client, bool success,
                                    const std::optional<RunMessage>& message) = 0;
    virtual void OnFleetEnded(const std::optional<RunMessage>& message) = 0;
};

struct FleetRunRequest {
    std::vector<FleetJob> jobs;
    int maxInFlight = 1;
    QString hostAddress; // dotted; empty: any interface
};

class CFleetDriver : public QObject {
public:
    explicit CFleetDriver(IFleetRunSink& sink, QObject* parent = nullptr);
    ~CFleetDriver() override;

    bool Start(FleetRunRequest request);
    void Abandon(int client, const std::string& text);
    void Cancel();
    bool Running() const;

    void SetPorts(const FirmwarePorts& ports) { m_ports = ports; }
    void SetSettings(const RunSettings& settings); // between runs
    uint16_t TransferPort(int client) const;       // 0 when the device has none open
    int Retransmissions() const;                   // of every device's run
    void SetDatagramTap(CFirmwareDriver::DatagramTap tap) { m_tap = std::move(tap); }

private:
    class CTransport;
    class CRunSocket;

    void OnReadable(CRunSocket& socket);
    void OnTimer();
    void Apply(const FleetUpdate& update);
    void Rearm();
    int64_t Now() const;

    IFleetRunSink& m_sink;
    FirmwarePorts m_ports;
    RunSettings m_settings;
    std::unique_ptr<CTransport> m_pTransport;
    std::unique_ptr<CFleetRun> m_pRun;
    QTimer m_timer;
    QElapsedTimer m_clock;
    CFirmwareDriver::DatagramTap m_tap;
};

} // namespace qvl::firmware

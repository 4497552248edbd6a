#pragma once
// Several firmware runs at once: one CFirmwareRun per device, all sharing UDP 67 and 69, each
// with a transfer port (and so a TID) of its own. A BOOTP request goes to the run of its MAC
// (requests from other MACs are not answered), a read request to the run that answered that
// client (any other gets TFTP error 2, a write request error 4), a transfer datagram to the run
// that owns the port. Each run keeps its own lock-step, resends and time limits, so a device
// that is lost or fails ends alone. At most maxInFlight devices are in their boot loader at
// once: the next device is launched when one ends.
//
// Like CFirmwareRun: no sockets, no clock of its own, `now` in every call, nothing blocks.
//   CFleetRun fleet(transport);
//   FleetUpdate u = fleet.Start(now, jobs, maxInFlight);  // 67 and 69 bound, first launches
//   for each u.launch: send that device its upgrade request (its transfer port is bound)
//   u = fleet.OnDatagram(now, socket, client, ip, port, data, length);
//   u = fleet.OnTick(now);                               // at NextDeadlineMs() or later
// until an update says ended. The shared sockets close at the end.

#include "firmware_run.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvl::firmware {

// The sockets of a fleet: Bootp and Tftp are shared (client is -1); Transfer is the client's.
class IFleetTransport {
public:
    virtual ~IFleetTransport() = default;
    virtual BindResult Open(ESocket socket, int client) = 0;
    virtual void Close(ESocket socket, int client) = 0; // closing a closed socket does nothing
    virtual void Send(ESocket socket, int client, const uint8_t* data, std::size_t length,
                      uint32_t ip, uint16_t port) = 0;
};

// One device of the fleet. Devices with the same image share it: a copy is made only for a
// device in flight and dropped when its run ends, so memory stays with maxInFlight, not with
// the number of devices.
struct FleetJob {
    std::shared_ptr<const ServedImage> image;
    std::string bootFile;
    UpgradeAddresses addresses;
    std::optional<MacAddress> mac; // needed: the MAC picks the device's BOOTP requests
};

// What one device's run said, as CFirmwareRun's RunUpdate, with the device's index.
struct FleetClientUpdate {
    int client = -1;
    RunUpdate update;
};

struct FleetUpdate {
    std::vector<int> launch; // ports bound: send each of these its upgrade request now
    std::vector<FleetClientUpdate> clients; // in the order they happened
    std::optional<RunMessage> message;      // the fleet's own: a shared port that cannot be bound
    bool ended = false;                     // no device's run is left
};

class CFleetRun {
public:
    explicit CFleetRun(IFleetTransport& transport, RunSettings settings = {});
    ~CFleetRun();
    CFleetRun(const CFleetRun&) = delete;
    CFleetRun& operator=(const CFleetRun&) = delete;

    // Every job names its device's MAC and image (a job without ends failed at once). Binds 67 and
    // 69 (a failure ends everything with the message, before anything is sent), then starts
    // the first maxInFlight runs.
    FleetUpdate Start(int64_t nowMs, std::vector<FleetJob> jobs, int maxInFlight);
    // client: the owner of a Transfer socket; ignored for the shared ones.
    FleetUpdate OnDatagram(int64_t nowMs, ESocket socket, int client, uint32_t fromIp,
                           uint16_t fromPort, const uint8_t* data, std::size_t length);
    FleetUpdate OnTick(int64_t nowMs);
    // A launched device whose upgrade request could not be sent: its run ends failed with
    // this text, the next device is launched.
    FleetUpdate Abandon(int64_t nowMs, int client, const std::string& text);
    // Ends every run without a message; nothing more is launched.
    void Cancel();

    int64_t NextDeadlineMs() const; // -1 when nothing runs
    bool Running() const { return m_bRunning; }
    int Clients() const { return int(m_sessions.size()); }
    int InFlight() const;
    // A device's run as it is, or as it ended: Idle until it is launched.
    EPhase Phase(int client) const;
    int BlocksAcked(int client) const;
    int Retransmissions(int client) const;

private:
    class CClientTransport;
    struct Session;

    void Launch(int64_t nowMs, FleetUpdate& out);
    void Collect(int client, RunUpdate update, FleetUpdate& out);
    void Close(Session& session); // keeps what the run did, drops the run and its image
    void Finish(FleetUpdate& out);
    Session* ReaderOf(uint32_t ip, uint16_t port);

    IFleetTransport& m_transport;
    RunSettings m_settings;
    std::vector<std::unique_ptr<Session>> m_sessions;
    std::size_t m_nNext = 0; // the next device to launch
    int m_nMaxInFlight = 1;
    bool m_bRunning = false;
};

} // namespace qvl::firmware

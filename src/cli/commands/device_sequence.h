#pragma once
// The window's device sequences (ops/sequence_engine) on qvlctl's socket and clock: restore
// and reboot with a result line per device in the order of the devices, and the setup's
// poll, request and acknowledgement for apply.

#include "cli/cli_context.h"
#include "cli/cli_link.h"
#include "cli/cli_targets.h"
#include "ops/sequence_engine.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qvlctl {

// requestType: MSG_RESET_REQUEST or MSG_REBOOT_REQUEST. Returns the exit code.
int RunDeviceSequence(CliContext& context, uint8_t requestType);

// Runs the engine on the link's socket and a monotonic clock from the first update on: the
// replies from the peer asked go to the device the engine expects, each update to apply, which
// returns false to stop at once. Ends when every device is settled or boundMs have passed.
void DriveSequence(CDeviceLink& link, qvl::ops::CSequenceEngine& engine,
                   const qvl::ops::SequenceUpdate& first,
                   const std::function<bool(const qvl::ops::SequenceUpdate&)>& apply, int boundMs);

// Whether a datagram is a reply of the device at address: sent from there, from the devices'
// port, and, when mac is given (6 bytes) and the datagram reaches that far, carrying that MAC.
// One socket takes the replies of every device in flight; this tells them apart.
bool IsReplyFrom(const Datagram& datagram, const QString& address, const uint8_t* mac);

// One device's work in a parallel run (--jobs): a state machine the loop drives with its clock
// and the datagrams the socket takes. Start, OnTick and Take return false to stop the whole run
// (a request could not be sent).
class CFlight {
public:
    virtual ~CFlight() = default;
    virtual bool Start(int64_t nowMs) = 0;
    virtual bool OnTick(int64_t nowMs) = 0;
    // When OnTick is next needed; -1 for none.
    virtual int64_t NextDeadlineMs() const = 0;
    // Done with the network: its place frees for the next device.
    virtual bool Settled() const = 0;
    // Every datagram from the devices' port is offered to every device in flight (a device
    // asking another address may hear what another one's device answers); each takes its own.
    virtual bool Take(const Datagram& datagram) = 0;
};

// Runs count devices, at most nJobs in flight on the link's socket, the next started (make) as
// one settles; addressOf(i): where device i is, for two devices at one address are never in
// flight together. Ends when every device is settled, one stops the run, or boundMs pass.
void DriveFlights(CDeviceLink& link, std::size_t count, int nJobs,
                  const std::function<QString(std::size_t)>& addressOf,
                  const std::function<std::unique_ptr<CFlight>(std::size_t)>& make, int boundMs);

// QueryDevice for several devices at once: each target (ResolveTargets') asked with its own
// wait, at most nJobs in flight on one socket. done(i, code, reply) is called once per target
// in their order, each as soon as it and those before it are answered or given up: EXIT_DONE
// with its reply, EXIT_NO_ANSWER (silent, or a MAC the search did not find), EXIT_DEVICE
// (another MAC answered there), EXIT_NETWORK (for it and every target after). Each is said on
// standard error as QueryDevice says it. Returns EXIT_DONE or EXIT_NETWORK.
int QueryDevices(const CliContext& context, const std::vector<Target>& targets, int nJobs,
                 const std::function<void(std::size_t, int, const Datagram&)>& done);

// The exit code of a run over several devices from theirs: 4 when the network failed, 3 when
// no device answered, 2 when one was refused, 1 when one failed or was silent, else 0.
int RunExitCode(const std::vector<int>& codes);

enum class SetupOutcome {
    Acked,        // the device acknowledged the setup
    NotAcked,     // it answered its poll, not the setup in time
    Disconnected, // it did not answer its poll
    NotBuilt,     // build refused: nothing sent
    SendFailed,   // a request could not be sent (error set)
};

// The setup of the device at ip as the window runs it: the status poll, then the request that
// build writes (212 bytes; false sends nothing), then its acknowledgement.
SetupOutcome RunSetupSequence(CDeviceLink& link, const QString& ip,
                              const std::function<bool(uint8_t* request)>& build, QString& error);

} // namespace qvlctl

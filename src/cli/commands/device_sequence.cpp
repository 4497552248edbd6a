#include "cli/commands/device_sequence.h"

#include "cli/cli_console.h"
#include "cli/cli_results.h"
#include "cli/cli_targets.h"
#include "ops/sequence_engine.h"
#include "protocol/config_record.h"
#include "protocol/device_row.h"
#include "protocol/message.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

using namespace qvl::protocol;
using namespace qvl::ops;

namespace qvlctl {

namespace {

// A device's result as the sequence settles it; Pending until it does.
enum class EResult { Pending, Restored, Failed, RebootSent, Disconnected, Mismatch };

const char* ResultName(EResult result) {
    switch (result) {
    case EResult::Restored:
        return result::RESTORED;
    case EResult::RebootSent:
        return result::REBOOT_SENT;
    case EResult::Disconnected:
        return result::DISCONNECTED;
    case EResult::Mismatch:
        return result::MISMATCH;
    case EResult::Failed:
    case EResult::Pending:
        break;
    }
    return result::FAILED;
}

struct DeviceState {
    std::vector<uint8_t> m_byKnown; // its latest reply: the poll's, else the search's
    EResult m_result = EResult::Pending;
    QString m_strReason;
    bool m_bAnswered = false;
    bool m_bSent = false; // its reset or reboot request went out
};

// The longest a sequence of n devices can run before every device is settled: each device's
// poll and acknowledgement waits and the reboot sequence's second, with room to spare. A
// backstop only: the sequence ends by itself.
int SequenceBoundMs(int nDevices) {
    const int nPerDevice =
        WaitMs(StatusPollTicks(DEFAULT_SEARCH_PERIOD), STATUS_POLL_TICK_MS) +
        WaitMs(ResetAckTicks(DEFAULT_RESTORE_PERIOD, nDevices), STATUS_POLL_TICK_MS) + 1000;
    return 2 * nDevices * nPerDevice + 5000;
}

// --jobs: each device its own one-device sequence, at most nJobs in flight on the one socket,
// the next started as one settles. Replies are told apart by their sender's address, and once
// a device's MAC is known by the MAC they carry; two devices at one address are never in
// flight together. Each device keeps the waits of the whole operation (its acknowledgement
// wait grows with the number of devices, as in one sequence).
void DriveParallel(CDeviceLink& link, EOperation operation, const std::vector<Target>& targets,
                   const std::vector<SequenceDevice>& devices,
                   const std::vector<DeviceState>& states, int nJobs,
                   const std::function<bool(const SequenceUpdate&, int)>& apply, int boundMs) {
    struct Flight {
        std::unique_ptr<CSequenceEngine> engine;
        int nTarget;
    };
    std::vector<Flight> flights;
    std::size_t nNext = 0;
    const int nCount = int(targets.size());
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick, backstop;
    tick.setSingleShot(true);
    tick.setTimerType(Qt::PreciseTimer);
    backstop.setSingleShot(true);
    bool bStopped = false;
    auto inFlight = [&](const QString& ip) {
        return std::any_of(flights.begin(), flights.end(), [&](const Flight& f) {
            return targets[std::size_t(f.nTarget)].m_strIp == ip;
        });
    };
    auto startMore = [&] {
        while (!bStopped && int(flights.size()) < nJobs && nNext < targets.size() &&
               !inFlight(targets[nNext].m_strIp)) {
            Flight flight{std::make_unique<CSequenceEngine>(operation), int(nNext)};
            const SequenceUpdate first =
                flight.engine->Start(clock.elapsed(), {devices[nNext]}, nCount);
            flights.push_back(std::move(flight));
            ++nNext;
            bStopped = !apply(first, flights.back().nTarget);
        }
    };
    auto schedule = [&] {
        flights.erase(std::remove_if(flights.begin(), flights.end(),
                                     [](const Flight& f) { return f.engine->Settled(); }),
                      flights.end());
        startMore();
        flights.erase(std::remove_if(flights.begin(), flights.end(),
                                     [](const Flight& f) { return f.engine->Settled(); }),
                      flights.end());
        if (bStopped || flights.empty()) {
            loop.quit();
            return;
        }
        int64_t nDue = -1;
        for (const Flight& f : flights) {
            const int64_t n = f.engine->NextDeadlineMs();
            if (n >= 0 && (nDue < 0 || n < nDue))
                nDue = n;
        }
        tick.start(int(std::max<int64_t>(nDue - clock.elapsed(), 0)));
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const int64_t nNow = clock.elapsed();
        for (Flight& f : flights) {
            if (bStopped)
                break;
            const int64_t nDue = f.engine->NextDeadlineMs();
            if (nDue >= 0 && nDue <= nNow)
                bStopped = !apply(f.engine->OnTick(nNow), f.nTarget);
        }
        schedule();
    });
    QObject::connect(&backstop, &QTimer::timeout, &loop, &QEventLoop::quit);
    link.Socket().ClearExpectedPeer();
    link.Socket().m_onDatagram = [&] {
        Datagram datagram;
        while (link.Socket().TakeNext(datagram)) {
            if (datagram.m_nSenderPort != PORT_DEVICE_UNICAST)
                continue;
            for (Flight& f : flights) {
                if (targets[std::size_t(f.nTarget)].m_strIp != datagram.m_strSender)
                    continue;
                // Its poll decides who answers there (an address names no MAC, and another
                // MAC where one was named is the engine's to report); after it, the MAC must
                // be the one that answered.
                const std::vector<uint8_t>& known = states[std::size_t(f.nTarget)].m_byKnown;
                const bool bPolling = f.engine->IsTimerRunning(ETimer::StatusPoll);
                const bool bCarriesMac = datagram.m_nLength >= int(ID_MAC_OFFSET + 6);
                if (!bPolling && bCarriesMac && known.size() >= ID_MAC_OFFSET + 6 &&
                    std::memcmp(known.data() + ID_MAC_OFFSET,
                                datagram.m_byBytes.data() + ID_MAC_OFFSET, 6) != 0)
                    break;
                f.engine->OnReply(f.engine->ExpectedDevice(), datagram.m_byBytes.data(),
                                  datagram.m_nLength);
                break;
            }
        }
    };
    backstop.start(boundMs);
    schedule();
    if (!flights.empty() && !bStopped)
        loop.exec();
    link.Socket().m_onDatagram = nullptr;
}

} // namespace

void DriveSequence(CDeviceLink& link, CSequenceEngine& engine, const SequenceUpdate& first,
                   const std::function<bool(const SequenceUpdate&)>& apply, int boundMs) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick, backstop;
    tick.setSingleShot(true);
    tick.setTimerType(Qt::PreciseTimer); // the engine counts its own ticks against the clock
    backstop.setSingleShot(true);
    bool bStopped = false;
    // The engine's time starts at 0 with the first update.
    auto schedule = [&] {
        if (bStopped || engine.Settled()) {
            loop.quit();
            return;
        }
        const int64_t nNext = engine.NextDeadlineMs();
        tick.start(int(std::max<int64_t>(nNext - clock.elapsed(), 0)));
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        bStopped = !apply(engine.OnTick(clock.elapsed()));
        schedule();
    });
    QObject::connect(&backstop, &QTimer::timeout, &loop, &QEventLoop::quit);
    link.Socket().m_onDatagram = [&] {
        Datagram datagram;
        while (link.Socket().TakeNext(datagram)) {
            // The socket takes replies only from the address the last request went to.
            engine.OnReply(engine.ExpectedDevice(), datagram.m_byBytes.data(), datagram.m_nLength);
        }
    };
    backstop.start(boundMs);
    bStopped = !apply(first);
    if (!bStopped && !engine.Settled()) {
        schedule();
        loop.exec();
    }
    link.Socket().m_onDatagram = nullptr;
}

SetupOutcome RunSetupSequence(CDeviceLink& link, const QString& ip,
                              const std::function<bool(uint8_t* request)>& build, QString& error) {
    CSequenceEngine engine(EOperation::Setup);
    SetupOutcome outcome = SetupOutcome::NotAcked;
    auto apply = [&](const SequenceUpdate& update) -> bool {
        for (const DeviceEvent& e : update.events) {
            if (e.event == EDeviceEvent::NoAnswer)
                outcome = SetupOutcome::Disconnected;
            else if (e.event == EDeviceEvent::Acked)
                outcome = SetupOutcome::Acked;
        }
        for (const Send& send : update.sends) {
            uint8_t byRequest[REQUEST_LENGTH] = {};
            std::size_t nLength = QUERY_LENGTH;
            if (send.request == ERequest::Query) {
                BuildQuery(byRequest);
            } else {
                // Built once the device answered its poll, so that nobody is asked for a
                // password of a device that is not there.
                if (!build(byRequest)) {
                    outcome = SetupOutcome::NotBuilt;
                    return false;
                }
                nLength = REQUEST_LENGTH;
            }
            if (!link.Send(ip, byRequest, nLength, error)) {
                outcome = SetupOutcome::SendFailed;
                return false;
            }
        }
        return true;
    };
    // The poll, the acknowledgement and a password typed at the terminal, with room to spare.
    constexpr int SETUP_BOUND_MS = 10 * 60 * 1000;
    DriveSequence(link, engine, engine.Start(0, {SequenceDevice{}}, 1), apply, SETUP_BOUND_MS);
    return outcome;
}

int RunDeviceSequence(CliContext& context, uint8_t requestType) {
    const CliOptions& options = context.m_options;
    const QString& strCommand = options.m_strCommand;
    std::vector<Target> targets;
    const int nResolved = ResolveTargets(context, targets);
    if (nResolved == EXIT_NO_ANSWER && !targets.empty()) {
        // A MAC the search did not find stops the whole command before anything is sent (a
        // mistyped list must not reboot half a plant); every device named still gets its line.
        for (const Target& target : targets) {
            DeviceResult result;
            result.m_strAddress = target.m_strIp;
            result.m_strMac = target.m_strMac;
            result.m_strResult =
                QLatin1String(target.m_strIp.isEmpty() ? result::NOT_FOUND : result::REFUSED);
            if (!target.m_strIp.isEmpty())
                result.m_strReason = QStringLiteral("nothing sent: a device named was not found");
            Report(options, result);
        }
        return nResolved;
    }
    if (nResolved != EXIT_DONE)
        return nResolved;
    CDeviceLink link(context.m_adapter);
    QString strError;
    if (!link.Open(strError))
        return NetworkFailure(strCommand, strError);

    const bool bReset = requestType == MSG_RESET_REQUEST;
    std::vector<DeviceState> states(targets.size());
    std::vector<SequenceDevice> devices(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        states[i].m_byKnown = targets[i].m_byFound;
        // Named by MAC, its search reply names it; named by address, only its poll does.
        devices[i].bKnown = !targets[i].m_byFound.empty();
        if (const auto mac = ParseMacText(targets[i].m_strMac.toStdString()))
            devices[i].mac = *mac;
    }
    bool bSendFailed = false;
    std::size_t nPrinted = 0;
    // Result lines in the order of the devices, each once it and those before it are settled.
    auto printSettled = [&] {
        while (nPrinted < states.size() && states[nPrinted].m_result != EResult::Pending) {
            const DeviceState& d = states[nPrinted];
            const Target& t = targets[nPrinted];
            const bool bMacKnown = d.m_byKnown.size() >= ID_MAC_OFFSET + 6 &&
                                   d.m_result != EResult::Disconnected &&
                                   d.m_result != EResult::Mismatch;
            DeviceResult result;
            result.m_strAddress = t.m_strIp;
            result.m_strMac =
                bMacKnown ? Latin1(MacText(d.m_byKnown.data() + ID_MAC_OFFSET)) : t.m_strMac;
            result.m_strResult = QLatin1String(ResultName(d.m_result));
            result.m_strReason = d.m_strReason;
            result.m_bSent = d.m_bSent;
            Report(options, result);
            ++nPrinted;
        }
    };
    const int nJobs = std::max(options.m_nJobs, 1);
    // The events first: a poll's reply is what the request that follows it is built from.
    // nTarget: the target of a one-device sequence (--jobs), or -1 where the engine's own
    // numbering is the targets'.
    auto applyTo = [&](const SequenceUpdate& update, int nTarget) -> bool {
        auto target = [&](int nDevice) { return std::size_t(nTarget >= 0 ? nTarget : nDevice); };
        for (const DeviceEvent& e : update.events) {
            DeviceState& d = states[target(e.nDevice)];
            switch (e.event) {
            case EDeviceEvent::Idle:
            case EDeviceEvent::Busy:
                d.m_byKnown = e.reply;
                d.m_bAnswered = true;
                break;
            case EDeviceEvent::Mismatch: {
                const QString strMac = e.reply.size() >= ID_MAC_OFFSET + 6
                                           ? Latin1(MacText(e.reply.data() + ID_MAC_OFFSET))
                                           : QStringLiteral("-");
                d.m_strReason = QStringLiteral("%1 answered there; nothing sent to it").arg(strMac);
                d.m_bAnswered = true;
                d.m_result = EResult::Mismatch;
                break;
            }
            case EDeviceEvent::NoAnswer:
                d.m_result = EResult::Disconnected;
                d.m_strReason = QStringLiteral("no answer to the status poll");
                break;
            case EDeviceEvent::RequestSent:
                d.m_bSent = true;
                if (!bReset)
                    d.m_result = EResult::RebootSent;
                break;
            case EDeviceEvent::Acked:
                d.m_bAnswered = true;
                d.m_result = EResult::Restored;
                break;
            case EDeviceEvent::AckMissing:
                if (d.m_result == EResult::Pending) {
                    d.m_result = EResult::Failed;
                    d.m_strReason = QStringLiteral("no acknowledgement of the reset");
                }
                break;
            }
        }
        for (const Send& send : update.sends) {
            const Target& t = targets[target(send.nDevice)];
            uint8_t byRequest[REQUEST_LENGTH] = {};
            std::size_t nLength = QUERY_LENGTH;
            if (send.request == ERequest::Query) {
                BuildQuery(byRequest);
            } else {
                // The name the device's row shows, as the window sends it.
                Datagram known;
                known.m_byBytes.fill(0xCC);
                const std::vector<uint8_t>& bytes = states[target(send.nDevice)].m_byKnown;
                std::copy(bytes.begin(), bytes.end(), known.m_byBytes.begin());
                const uint8_t* slot = known.m_byBytes.data();
                nLength = BuildIdentificationRequest(
                    byRequest, requestType, DeviceNameText(slot, t.m_nRow), slot + ID_MAC_OFFSET);
            }
            // In parallel the socket takes every device's replies; they are told apart below.
            const bool bSent = nJobs > 1 ? SendDatagram(link.Socket(), byRequest, nLength,
                                                        t.m_strIp, PORT_DEVICE_UNICAST, strError)
                                         : link.Send(t.m_strIp, byRequest, nLength, strError);
            if (!bSent) {
                bSendFailed = true;
                return false;
            }
        }
        printSettled();
        return true;
    };
    const EOperation operation = bReset ? EOperation::Reset : EOperation::Reboot;
    const int nBoundMs = SequenceBoundMs(int(targets.size()));
    if (nJobs > 1) {
        DriveParallel(link, operation, targets, devices, states, nJobs, applyTo, nBoundMs);
    } else {
        CSequenceEngine engine(operation);
        DriveSequence(
            link, engine, engine.Start(0, devices),
            [&](const SequenceUpdate& update) { return applyTo(update, -1); }, nBoundMs);
    }
    if (bSendFailed)
        return NetworkFailure(strCommand, strError);
    // Only the backstop leaves a device unsettled.
    for (DeviceState& d : states) {
        if (d.m_result == EResult::Pending) {
            d.m_result = EResult::Failed;
            d.m_strReason = QStringLiteral("the sequence did not end in time");
        }
    }
    printSettled();

    int nAnswered = 0, nFailed = 0;
    for (const DeviceState& d : states) {
        nAnswered += d.m_bAnswered ? 1 : 0;
        nFailed += d.m_result == EResult::Restored || d.m_result == EResult::RebootSent ? 0 : 1;
    }
    if (nAnswered == 0)
        return EXIT_NO_ANSWER;
    return nFailed > 0 ? EXIT_DEVICE : EXIT_DONE;
}

} // namespace qvlctl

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

// A restore's or reboot's device under --jobs: its own one-device sequence. Replies are told
// apart by their sender's address, and once the device's MAC is known by the MAC they carry.
// Each device keeps the waits of the whole operation (its acknowledgement wait grows with the
// number of devices, as in one sequence).
class CSequenceFlight : public CFlight {
public:
    CSequenceFlight(EOperation operation, const SequenceDevice& device, int nCount, int nTarget,
                    const QString& ip, const std::vector<uint8_t>& known,
                    const std::function<bool(const SequenceUpdate&, int)>& apply)
        : m_engine(operation), m_device(device), m_nCount(nCount), m_nTarget(nTarget), m_ip(ip),
          m_known(known), m_apply(apply) {}

    bool Start(int64_t nowMs) override {
        return m_apply(m_engine.Start(nowMs, {m_device}, m_nCount), m_nTarget);
    }
    bool OnTick(int64_t nowMs) override { return m_apply(m_engine.OnTick(nowMs), m_nTarget); }
    int64_t NextDeadlineMs() const override { return m_engine.NextDeadlineMs(); }
    bool Settled() const override { return m_engine.Settled(); }
    bool Take(const Datagram& datagram) override {
        // Its poll decides who answers there (an address names no MAC, and another MAC where
        // one was named is the engine's to report); after it, the MAC must be the one that
        // answered.
        const bool bPolling = m_engine.IsTimerRunning(ETimer::StatusPoll);
        const uint8_t* mac = !bPolling && m_known.size() >= ID_MAC_OFFSET + 6
                                 ? m_known.data() + ID_MAC_OFFSET
                                 : nullptr;
        if (!IsReplyFrom(datagram, m_ip, mac))
            return true;
        m_engine.OnReply(m_engine.ExpectedDevice(), datagram.m_byBytes.data(), datagram.m_nLength);
        return true;
    }

private:
    CSequenceEngine m_engine;
    SequenceDevice m_device;
    int m_nCount;
    int m_nTarget;
    QString m_ip;
    const std::vector<uint8_t>& m_known; // its latest reply, as the results keep it
    const std::function<bool(const SequenceUpdate&, int)>& m_apply;
};

// A device's answer to a query, as QueryDevice waits for it.
class CQueryFlight : public CFlight {
public:
    CQueryFlight(CDeviceLink& link, const Target& target, const QString& command, int& code,
                 Datagram& reply, QString& error, const std::function<void()>& onChange)
        : m_link(link), m_target(target), m_command(command), m_nCode(code), m_reply(reply),
          m_error(error), m_onChange(onChange) {}

    bool Start(int64_t nowMs) override {
        if (m_target.m_strIp.isEmpty()) // a MAC the search did not find: said already
            return Finish(EXIT_NO_ANSWER);
        uint8_t byQuery[QUERY_LENGTH];
        BuildQuery(byQuery);
        m_nDue = nowMs + WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS);
        if (!SendDatagram(m_link.Socket(), byQuery, QUERY_LENGTH, m_target.m_strIp,
                          PORT_DEVICE_UNICAST, m_error)) {
            Finish(EXIT_NETWORK);
            return false;
        }
        return true;
    }
    bool OnTick(int64_t nowMs) override {
        if (m_bDone || nowMs < m_nDue)
            return true;
        Complain(QStringLiteral("%1: no answer from %2").arg(m_command, m_target.m_strIp));
        return Finish(EXIT_NO_ANSWER);
    }
    int64_t NextDeadlineMs() const override { return m_bDone ? -1 : m_nDue; }
    bool Settled() const override { return m_bDone; }
    bool Take(const Datagram& datagram) override {
        if (m_bDone || !IsReplyFrom(datagram, m_target.m_strIp, nullptr) ||
            !IsReplyOfType(datagram.m_byBytes.data(), datagram.m_nLength, MSG_DEVICE_INFO))
            return true;
        m_reply = datagram;
        const QString strMac = ReplyMac(datagram);
        if (!m_target.m_strMac.isEmpty() && strMac != m_target.m_strMac) {
            Complain(QStringLiteral("%1: %2 answered at %3, not %4")
                         .arg(m_command, strMac, m_target.m_strIp, m_target.m_strMac));
            return Finish(EXIT_DEVICE);
        }
        return Finish(EXIT_DONE);
    }

private:
    bool Finish(int nCode) {
        m_nCode = nCode;
        m_bDone = true;
        m_onChange();
        return true;
    }

    CDeviceLink& m_link;
    const Target& m_target;
    const QString& m_command;
    int& m_nCode;
    Datagram& m_reply;
    QString& m_error;
    const std::function<void()>& m_onChange;
    int64_t m_nDue = 0;
    bool m_bDone = false;
};

} // namespace

int QueryDevices(const CliContext& context, const std::vector<Target>& targets, int nJobs,
                 const std::function<void(std::size_t, int, const Datagram&)>& done) {
    const QString& strCommand = context.m_options.m_strCommand;
    constexpr int PENDING = -1;
    std::vector<int> codes(targets.size(), PENDING);
    std::vector<Datagram> replies(targets.size());
    std::size_t nDone = 0;
    const std::function<void()> reportDone = [&] {
        while (nDone < targets.size() && codes[nDone] != PENDING) {
            done(nDone, codes[nDone], replies[nDone]);
            ++nDone;
        }
    };
    CDeviceLink link(context.m_adapter);
    QString strError;
    bool bNetwork = !link.Open(strError);
    if (!bNetwork) {
        const int nWaitMs = WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS);
        const std::size_t nRounds = (targets.size() + std::size_t(nJobs) - 1) / std::size_t(nJobs);
        DriveFlights(
            link, targets.size(), nJobs, [&](std::size_t i) { return targets[i].m_strIp; },
            [&](std::size_t i) -> std::unique_ptr<CFlight> {
                return std::make_unique<CQueryFlight>(link, targets[i], strCommand, codes[i],
                                                      replies[i], strError, reportDone);
            },
            int(std::min<std::size_t>(2 * nRounds * std::size_t(nWaitMs) + 5000, 3600000)));
        bNetwork = std::find(codes.begin(), codes.end(), int(EXIT_NETWORK)) != codes.end();
    }
    if (bNetwork)
        NetworkFailure(strCommand, strError);
    for (int& nCode : codes) {
        if (nCode == PENDING)
            nCode = bNetwork ? EXIT_NETWORK : EXIT_NO_ANSWER;
    }
    reportDone();
    return bNetwork ? EXIT_NETWORK : EXIT_DONE;
}

int RunExitCode(const std::vector<int>& codes) {
    auto any = [&](int n) { return std::find(codes.begin(), codes.end(), n) != codes.end(); };
    if (any(EXIT_NETWORK))
        return EXIT_NETWORK;
    if (!codes.empty() &&
        std::all_of(codes.begin(), codes.end(), [](int n) { return n == EXIT_NO_ANSWER; }))
        return EXIT_NO_ANSWER;
    if (any(EXIT_USAGE))
        return EXIT_USAGE;
    if (any(EXIT_DEVICE) || any(EXIT_NO_ANSWER))
        return EXIT_DEVICE;
    return EXIT_DONE;
}

bool IsReplyFrom(const Datagram& datagram, const QString& address, const uint8_t* mac) {
    if (datagram.m_nSenderPort != PORT_DEVICE_UNICAST || datagram.m_strSender != address)
        return false;
    return !mac || datagram.m_nLength < int(ID_MAC_OFFSET + 6) ||
           std::memcmp(mac, datagram.m_byBytes.data() + ID_MAC_OFFSET, 6) == 0;
}

void DriveFlights(CDeviceLink& link, std::size_t count, int nJobs,
                  const std::function<QString(std::size_t)>& addressOf,
                  const std::function<std::unique_ptr<CFlight>(std::size_t)>& make, int boundMs) {
    struct InFlight {
        std::unique_ptr<CFlight> flight;
        QString address;
    };
    std::vector<InFlight> flights;
    std::size_t nNext = 0;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick, backstop;
    tick.setSingleShot(true);
    tick.setTimerType(Qt::PreciseTimer); // the engines count their own ticks against the clock
    backstop.setSingleShot(true);
    bool bStopped = false;
    auto inFlight = [&](const QString& ip) {
        return std::any_of(flights.begin(), flights.end(),
                           [&](const InFlight& f) { return f.address == ip; });
    };
    auto dropSettled = [&] {
        flights.erase(std::remove_if(flights.begin(), flights.end(),
                                     [](const InFlight& f) { return f.flight->Settled(); }),
                      flights.end());
    };
    auto schedule = [&] {
        dropSettled();
        while (!bStopped && int(flights.size()) < nJobs && nNext < count &&
               !inFlight(addressOf(nNext))) {
            flights.push_back({make(nNext), addressOf(nNext)});
            ++nNext;
            bStopped = !flights.back().flight->Start(clock.elapsed());
        }
        dropSettled();
        if (bStopped || flights.empty()) {
            loop.quit();
            return;
        }
        int64_t nDue = -1;
        for (const InFlight& f : flights) {
            const int64_t n = f.flight->NextDeadlineMs();
            if (n >= 0 && (nDue < 0 || n < nDue))
                nDue = n;
        }
        tick.start(int(std::max<int64_t>(nDue - clock.elapsed(), 0)));
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const int64_t nNow = clock.elapsed();
        for (InFlight& f : flights) {
            if (bStopped)
                break;
            const int64_t nDue = f.flight->NextDeadlineMs();
            if (nDue >= 0 && nDue <= nNow)
                bStopped = !f.flight->OnTick(nNow);
        }
        schedule();
    });
    QObject::connect(&backstop, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The socket takes every device's replies; the devices tell theirs apart.
    link.Socket().ClearExpectedPeer();
    link.Socket().m_onDatagram = [&] {
        Datagram datagram;
        while (link.Socket().TakeNext(datagram)) {
            for (InFlight& f : flights) {
                if (!bStopped)
                    bStopped = !f.flight->Take(datagram);
            }
        }
        // A reply may settle a device or bring its next step forward.
        if (bStopped)
            loop.quit();
        else
            schedule();
    };
    backstop.start(boundMs);
    schedule();
    if (!flights.empty() && !bStopped)
        loop.exec();
    link.Socket().m_onDatagram = nullptr;
}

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
    if (const int nResolved = ResolveTargetsReporting(context, targets); nResolved != EXIT_DONE)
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
        const std::function<bool(const SequenceUpdate&, int)> applyOne = applyTo;
        DriveFlights(
            link, targets.size(), nJobs, [&](std::size_t i) { return targets[i].m_strIp; },
            [&](std::size_t i) -> std::unique_ptr<CFlight> {
                return std::make_unique<CSequenceFlight>(operation, devices[i], int(targets.size()),
                                                         int(i), targets[i].m_strIp,
                                                         states[i].m_byKnown, applyOne);
            },
            nBoundMs);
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

#include "cli/commands/provision_parallel.h"

#include "cli/cli_console.h"
#include "cli/commands/apply_device.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <optional>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

// One request to one device and the reply awaited.
struct Ask {
    QString m_strIp;
    std::vector<uint8_t> m_byRequest;
    uint8_t m_nReplyType = MSG_DEVICE_INFO;
    int m_nWaitMs = 0;
    int m_nResendMs = 0; // 0: sent once
};

std::vector<uint8_t> Query() {
    std::vector<uint8_t> bytes(QUERY_LENGTH);
    BuildQuery(bytes.data());
    return bytes;
}

// For each ask, the first reply of its type from its address on the devices' port; nothing
// when none came within its wait. At most nJobs asks at once, never two at one address. False
// when a request could not be sent (error set).
bool AskAll(CRequestSocket& socket, const std::vector<Ask>& asks, int nJobs,
            std::vector<std::optional<Datagram>>& replies, QString& error) {
    replies.assign(asks.size(), std::nullopt);
    struct Flight {
        std::size_t nAsk;
        qint64 nDeadline;
        qint64 nNextSend;
    };
    std::vector<Flight> flights;
    std::size_t nNext = 0;
    bool bFailed = false;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    const auto pump = [&] {
        const qint64 nNow = clock.elapsed();
        flights.erase(std::remove_if(flights.begin(), flights.end(),
                                     [&](const Flight& f) {
                                         return replies[f.nAsk].has_value() || nNow >= f.nDeadline;
                                     }),
                      flights.end());
        while (int(flights.size()) < nJobs && nNext < asks.size() &&
               std::none_of(flights.begin(), flights.end(), [&](const Flight& f) {
                   return asks[f.nAsk].m_strIp == asks[nNext].m_strIp;
               })) {
            flights.push_back({nNext, nNow + asks[nNext].m_nWaitMs, nNow});
            ++nNext;
        }
        for (Flight& f : flights) {
            if (nNow < f.nNextSend)
                continue;
            const Ask& ask = asks[f.nAsk];
            if (!SendDatagram(socket, ask.m_byRequest.data(), ask.m_byRequest.size(), ask.m_strIp,
                              PORT_DEVICE_UNICAST, error)) {
                bFailed = true;
                loop.quit();
                return;
            }
            f.nNextSend =
                ask.m_nResendMs > 0 ? nNow + ask.m_nResendMs : std::numeric_limits<qint64>::max();
        }
        if (flights.empty() && nNext >= asks.size())
            loop.quit();
    };
    socket.ClearExpectedPeer();
    socket.DropPending(); // a late answer to an earlier step is none to this one
    socket.m_onDatagram = [&] {
        Datagram datagram;
        while (socket.TakeNext(datagram)) {
            if (datagram.m_nSenderPort != PORT_DEVICE_UNICAST)
                continue;
            for (const Flight& f : flights) {
                const Ask& ask = asks[f.nAsk];
                if (ask.m_strIp == datagram.m_strSender && !replies[f.nAsk] &&
                    IsReplyOfType(datagram.m_byBytes.data(), datagram.m_nLength,
                                  ask.m_nReplyType)) {
                    replies[f.nAsk] = datagram;
                    break;
                }
            }
        }
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, pump);
    tick.start(5);
    pump();
    if (!bFailed && !(flights.empty() && nNext >= asks.size()))
        loop.exec();
    socket.m_onDatagram = nullptr;
    return !bFailed;
}

// One wave of devices, each step for all of them at once.
void ApplyWave(CliContext& context, std::vector<ParallelApply>& devices, int nJobs) {
    const CliOptions& options = context.m_options;
    const QString strCommand = options.m_strCommand;
    // Each device's state between the steps.
    struct Work {
        Datagram m_reply;
        ApplyPlan m_plan;
        bool m_bGoing = true; // not settled yet
    };
    std::vector<Work> work(devices.size());
    CRequestSocket socket;
    QString strError;
    const auto failAll = [&](const QString& why) {
        NetworkFailure(strCommand, why);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (!work[i].m_bGoing)
                continue;
            devices[i].m_result.m_strResult = QLatin1String(result::FAILED);
            devices[i].m_nCode = EXIT_NETWORK;
            work[i].m_bGoing = false;
        }
    };
    if (!OpenUnicast(socket, context.m_adapter, strError)) {
        failAll(strError);
        return;
    }
    // One step: an ask for every device still going that wants one (make returns false for
    // none), then what each reply (or none) comes to.
    const auto step =
        [&](const std::function<bool(std::size_t, Ask&)>& make,
            const std::function<void(std::size_t, const std::optional<Datagram>&)>& take) -> bool {
        std::vector<Ask> asks;
        std::vector<std::size_t> who;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            Ask ask;
            if (work[i].m_bGoing && make(i, ask)) {
                asks.push_back(std::move(ask));
                who.push_back(i);
            }
        }
        std::vector<std::optional<Datagram>> replies;
        if (!AskAll(socket, asks, nJobs, replies, strError)) {
            failAll(strError);
            return false;
        }
        for (std::size_t k = 0; k < who.size(); ++k)
            take(who[k], replies[k]);
        return true;
    };
    const auto settle = [&](std::size_t i, int nCode) {
        devices[i].m_nCode = nCode;
        work[i].m_bGoing = false;
    };

    // The device read first, from the MAC the search found there.
    const int nQueryWaitMs = WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS);
    const int nPollWaitMs = WaitMs(StatusPollTicks(DEFAULT_SEARCH_PERIOD), STATUS_POLL_TICK_MS);
    if (!step(
            [&](std::size_t i, Ask& ask) {
                ask = {devices[i].m_target.m_strIp, Query(), MSG_DEVICE_INFO, nQueryWaitMs, 0};
                return true;
            },
            [&](std::size_t i, const std::optional<Datagram>& reply) {
                DeviceResult& result = devices[i].m_result;
                const Target& target = devices[i].m_target;
                result.m_strAddress = target.m_strIp;
                result.m_strMac = target.m_strMac;
                if (!reply) {
                    result.m_strResult = QLatin1String(result::NOT_FOUND);
                    result.m_strReason = QStringLiteral("no answer from %1").arg(target.m_strIp);
                    settle(i, EXIT_NO_ANSWER);
                } else if (ReplyMac(*reply) != target.m_strMac) {
                    result.m_strResult = QLatin1String(result::MISMATCH);
                    result.m_strReason =
                        QStringLiteral("%1 answered at %2").arg(ReplyMac(*reply), target.m_strIp);
                    settle(i, EXIT_DEVICE);
                } else {
                    work[i].m_reply = *reply;
                }
            }))
        return;
    // Planned and checked, as apply plans; unchanged and refused devices are done.
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!work[i].m_bGoing)
            continue;
        int nCode = EXIT_DONE;
        if (!PrepareApply(options, devices[i].m_target, work[i].m_reply, *devices[i].m_pRequest,
                          work[i].m_plan, devices[i].m_result, nCode))
            settle(i, nCode);
    }
    // A new static address must be free.
    if (!options.m_bForce &&
        !step(
            [&](std::size_t i, Ask& ask) {
                if (work[i].m_plan.m_strNewStaticIp.isEmpty())
                    return false;
                ask = {work[i].m_plan.m_strNewStaticIp, Query(), MSG_DEVICE_INFO, nPollWaitMs, 0};
                return true;
            },
            [&](std::size_t i, const std::optional<Datagram>& reply) {
                if (reply && ReplyMac(*reply) != devices[i].m_result.m_strMac)
                    settle(i, ConflictResult(ReplyMac(*reply), work[i].m_plan.m_strNewStaticIp,
                                             devices[i].m_result));
            }))
        return;
    if (options.m_bCheck) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (work[i].m_bGoing) {
                devices[i].m_result.m_strResult = QLatin1String(result::WOULD_CHANGE);
                settle(i, EXIT_DONE);
            }
        }
        return;
    }
    // The status poll, then Submit's encoding with its password step and the setup.
    if (!step(
            [&](std::size_t i, Ask& ask) {
                ask = {devices[i].m_target.m_strIp, Query(), MSG_DEVICE_INFO, nPollWaitMs, 0};
                return true;
            },
            [&](std::size_t i, const std::optional<Datagram>& reply) {
                if (!reply) {
                    devices[i].m_result.m_strResult = QLatin1String(result::DISCONNECTED);
                    devices[i].m_result.m_strReason =
                        QStringLiteral("no answer to the status poll; nothing sent");
                    settle(i, EXIT_NO_ANSWER);
                }
            }))
        return;
    std::vector<std::vector<uint8_t>> requests(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!work[i].m_bGoing)
            continue;
        requests[i].resize(REQUEST_LENGTH);
        bool bPasswordUnread = false;
        QString strWhy;
        if (!BuildApplyRequest(requests[i].data(), options, work[i].m_reply.m_byBytes.data(),
                               work[i].m_plan.m_asked, bPasswordUnread, strWhy))
            settle(i, NotBuiltResult(bPasswordUnread, strWhy, devices[i].m_result));
    }
    const int nAckWaitMs = WaitMs(SetupAckTicks(1), SEARCH_TICK_MS);
    if (!step(
            [&](std::size_t i, Ask& ask) {
                ask = {devices[i].m_target.m_strIp, requests[i], MSG_SETUP_ACK, nAckWaitMs, 0};
                devices[i].m_result.m_bSent = true;
                return true;
            },
            [&](std::size_t i, const std::optional<Datagram>& reply) {
                if (!reply) {
                    devices[i].m_result.m_strResult = QLatin1String(result::FAILED);
                    devices[i].m_result.m_strReason =
                        QStringLiteral("not applied: %1 did not acknowledge the setup")
                            .arg(devices[i].m_target.m_strIp);
                    settle(i, EXIT_DEVICE);
                }
            }))
        return;
    // The read-back once each has restarted, as apply reads back: asked every 500 ms until it
    // answers or the window's wait before its new search is over.
    constexpr int READ_BACK_INTERVAL_MS = 500;
    const int nReadBackMs = (DEFAULT_REBOOT_PERIOD + 1) * 1000;
    std::vector<std::optional<Datagram>> readBacks(devices.size());
    std::vector<QString> readIps(devices.size());
    if (!step(
            [&](std::size_t i, Ask& ask) {
                readIps[i] = ReadBackAddress(devices[i].m_target, work[i].m_plan.m_asked);
                ask = {readIps[i], Query(), MSG_DEVICE_INFO, nReadBackMs, READ_BACK_INTERVAL_MS};
                return true;
            },
            [&](std::size_t i, const std::optional<Datagram>& reply) { readBacks[i] = reply; }))
        return;
    // A new lease moved those with DHCP on that did not answer: one search finds them by MAC.
    const bool bSearch = std::any_of(devices.begin(), devices.end(), [&](const ParallelApply& d) {
        const std::size_t i = std::size_t(&d - devices.data());
        return work[i].m_bGoing && !readBacks[i] && work[i].m_plan.m_asked.m_net.m_nDhcp != 0;
    });
    std::vector<FoundDevice> found;
    socket.Close(); // a range search takes the unicast port
    if (bSearch && SearchForMacs(context, found) != EXIT_DONE)
        found.clear();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!work[i].m_bGoing)
            continue;
        if (!readBacks[i] && work[i].m_plan.m_asked.m_net.m_nDhcp != 0) {
            if (const FoundDevice* d = FindByMac(found, devices[i].m_result.m_strMac)) {
                readBacks[i] = d->Reply();
                readIps[i] = d->m_strIp;
            }
        }
        settle(i, JudgeReadBack(devices[i].m_target, work[i].m_plan.m_asked,
                                readBacks[i] ? &*readBacks[i] : nullptr, readIps[i],
                                devices[i].m_result));
    }
}

} // namespace

void ApplyInParallel(CliContext& context, std::vector<ParallelApply>& devices, int nJobs) {
    // Waves of nJobs devices, each through every step before the next begins: no more than
    // nJobs devices are ever between their read and their read-back (down for their restart).
    bool bStopped = false;
    for (std::size_t nStart = 0; nStart < devices.size(); nStart += std::size_t(nJobs)) {
        const std::size_t nEnd = std::min(devices.size(), nStart + std::size_t(nJobs));
        std::vector<ParallelApply> wave(devices.begin() + std::ptrdiff_t(nStart),
                                        devices.begin() + std::ptrdiff_t(nEnd));
        if (bStopped) {
            for (ParallelApply& d : wave) {
                d.m_result.m_strAddress = d.m_target.m_strIp;
                d.m_result.m_strMac = d.m_target.m_strMac;
                d.m_result.m_strResult = QLatin1String(result::FAILED);
                d.m_result.m_strReason =
                    QStringLiteral("nothing sent: the run stopped at a network failure");
                d.m_nCode = EXIT_NETWORK;
            }
        } else {
            ApplyWave(context, wave, nJobs);
            bStopped = std::any_of(wave.begin(), wave.end(), [](const ParallelApply& d) {
                return d.m_nCode == EXIT_NETWORK;
            });
        }
        std::move(wave.begin(), wave.end(), devices.begin() + std::ptrdiff_t(nStart));
    }
}

} // namespace qvlctl

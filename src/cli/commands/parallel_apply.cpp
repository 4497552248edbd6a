#include "cli/commands/parallel_apply.h"

#include "cli/cli_console.h"
#include "cli/cli_link.h"
#include "cli/cli_password.h"
#include "cli/cli_settings.h"
#include "cli/commands/device_sequence.h"
#include "ops/sequence_engine.h"
#include "protocol/config_codec.h"
#include "protocol/config_record.h"
#include "protocol/device_listing.h"
#include "protocol/ipv4_text.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace qvl::protocol;
using namespace qvl::ops;

namespace qvlctl {

namespace {

// The waits of a one-device apply: the query before (QueryDevice's), the new address asked
// and the read-back's queries (CDeviceLink::ReadBack's).
constexpr int READ_FIRST_WAIT_MS = WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS);
constexpr int READ_BACK_INTERVAL_MS = 500;
constexpr int READ_BACK_TRIES = (DEFAULT_REBOOT_PERIOD + 1) * 1000 / READ_BACK_INTERVAL_MS;

enum class EStep { ReadFirst, Probe, Setup, ReadBack, Search, Done };

// What one device's apply has come to, kept past its flight for the results.
struct ApplyState {
    EStep m_step = EStep::ReadFirst;
    DeviceResult m_result;
    int m_nCode = EXIT_DONE;
    Datagram m_reply; // its configuration, read first
    ApplyPlan m_plan;
    QString m_strReadIp; // where it is read back
};

QString DeviceText(const DeviceResult& result) {
    return result.m_strMac.isEmpty() ? result.m_strAddress
                                     : result.m_strAddress + QLatin1Char(' ') + result.m_strMac;
}

// The read-back's verdict, as a one-device apply gives it.
void Conclude(ApplyState& s, const Datagram& readBack, const QString& readIp, int nRow) {
    DeviceResult& result = s.m_result;
    result.m_strAddress = readIp;
    if (ReplyMac(readBack) != result.m_strMac) {
        result.m_strResult = QLatin1String(result::MISMATCH);
        result.m_strReason = QStringLiteral("applied, but %1 answered at %2 afterwards")
                                 .arg(ReplyMac(readBack), readIp);
        s.m_nCode = EXIT_DEVICE;
        return;
    }
    for (const ItemDifference& d :
         CompareWithReply(s.m_plan.m_asked, readBack.m_byBytes.data(), nRow)) {
        result.m_differences.push_back({d.m_nItem, d.m_strAsked, d.m_strReported});
        // The explanation, on standard error, naming the device: several run at once.
        std::fprintf(stderr, "apply %s: %s: asked '%s', device '%s'\n",
                     DeviceText(result).toLocal8Bit().constData(),
                     ItemLabel(d.m_nItem).toLocal8Bit().constData(), SafeText(d.m_strAsked).c_str(),
                     SafeText(d.m_strReported).c_str());
    }
    if (!result.m_differences.empty()) {
        result.m_strResult = QLatin1String(result::DIFFERS);
        result.m_strReason = QStringLiteral("applied; read back, %1 of the device's items differ "
                                            "from what was asked")
                                 .arg(result.m_differences.size());
        s.m_nCode = EXIT_DEVICE;
        return;
    }
    result.m_strResult = QLatin1String(result::APPLIED);
    s.m_nCode = EXIT_DONE;
}

void NoReadBack(ApplyState& s, bool bSearched) {
    s.m_result.m_strAddress = s.m_strReadIp;
    s.m_result.m_strResult = QLatin1String(result::NO_READ_BACK);
    s.m_result.m_strReason =
        QStringLiteral("applied, not read back: no answer from %1 after the setup%2")
            .arg(s.m_strReadIp,
                 bSearched ? QStringLiteral(", nor from %1 to a search").arg(s.m_result.m_strMac)
                           : QString());
    s.m_nCode = EXIT_DEVICE;
}

class CApplyFlight : public CFlight {
public:
    CApplyFlight(CliContext& context, CDeviceLink& link, const ApplyJob& job, ApplyState& state,
                 const std::optional<QString>& password, QString& error,
                 const std::function<void()>& onChange)
        : m_options(context.m_options), m_link(link), m_job(job), m_s(state), m_password(password),
          m_error(error), m_onChange(onChange) {}

    bool Start(int64_t nowMs) override {
        m_nNow = nowMs;
        return Query(m_job.m_target.m_strIp, READ_FIRST_WAIT_MS);
    }

    // Each step may settle the device: its result goes out as soon as those before it have.
    bool OnTick(int64_t nowMs) override {
        const bool bGoOn = Tick(nowMs);
        m_onChange();
        return bGoOn;
    }

    bool Take(const Datagram& datagram) override {
        const bool bGoOn = TakeOwn(datagram);
        m_onChange();
        return bGoOn;
    }

    int64_t NextDeadlineMs() const override {
        if (m_s.m_step == EStep::Setup)
            return m_engine->NextDeadlineMs();
        return Settled() ? -1 : m_nDue;
    }

    bool Settled() const override {
        return m_s.m_step == EStep::Done || m_s.m_step == EStep::Search ||
               (m_s.m_step == EStep::Setup && m_engine->Settled());
    }

private:
    bool Tick(int64_t nowMs) {
        m_nNow = nowMs;
        switch (m_s.m_step) {
        case EStep::ReadFirst:
            if (nowMs < m_nDue)
                return true;
            m_s.m_result.m_strResult = QLatin1String(result::NOT_FOUND);
            m_s.m_result.m_strReason =
                QStringLiteral("no answer from %1; nothing sent").arg(m_job.m_target.m_strIp);
            return Finish(EXIT_NO_ANSWER);
        case EStep::Probe:
            if (nowMs < m_nDue)
                return true;
            return AfterProbe(); // nobody answers there
        case EStep::Setup:
            return OnSequence(m_engine->OnTick(nowMs));
        case EStep::ReadBack:
            if (nowMs < m_nDue)
                return true;
            if (++m_nTries < READ_BACK_TRIES)
                return Query(m_s.m_strReadIp, READ_BACK_INTERVAL_MS);
            if (m_s.m_plan.m_asked.m_net.m_nDhcp != 0) {
                // A new lease may have moved it: one search for every such device, after the
                // run (a search takes the broadcast port).
                m_s.m_step = EStep::Search;
                return true;
            }
            NoReadBack(m_s, false);
            return Finish(EXIT_DEVICE);
        case EStep::Search:
        case EStep::Done:
            break;
        }
        return true;
    }

    bool TakeOwn(const Datagram& datagram) {
        const bool bInfo =
            IsReplyOfType(datagram.m_byBytes.data(), datagram.m_nLength, MSG_DEVICE_INFO);
        switch (m_s.m_step) {
        case EStep::ReadFirst:
            if (bInfo && IsReplyFrom(datagram, m_job.m_target.m_strIp, nullptr))
                return AfterReadFirst(datagram);
            break;
        case EStep::Probe:
            if (bInfo && IsReplyFrom(datagram, m_s.m_plan.m_strNewStaticIp, nullptr)) {
                const QString strOther = ReplyMac(datagram);
                if (strOther == m_s.m_result.m_strMac)
                    return AfterProbe();
                m_s.m_result.m_strResult = QLatin1String(result::CONFLICT);
                m_s.m_result.m_strConflictMac = strOther;
                m_s.m_result.m_strReason =
                    QStringLiteral("%1 already answers at %2; nothing sent (--force sends all the "
                                   "same)")
                        .arg(strOther, m_s.m_plan.m_strNewStaticIp);
                return Finish(EXIT_DEVICE);
            }
            break;
        case EStep::Setup: {
            // Its poll takes the device's information, then its acknowledgement alone: a
            // query another device sends this address (its new one) is answered here too.
            const bool bPolling = m_engine->IsTimerRunning(ETimer::StatusPoll);
            if (bInfo == bPolling && IsReplyFrom(datagram, m_job.m_target.m_strIp,
                                                 m_s.m_reply.m_byBytes.data() + ID_MAC_OFFSET))
                m_engine->OnReply(m_engine->ExpectedDevice(), datagram.m_byBytes.data(),
                                  datagram.m_nLength);
            break;
        }
        case EStep::ReadBack:
            if (bInfo && IsReplyFrom(datagram, m_s.m_strReadIp, nullptr)) {
                Conclude(m_s, datagram, m_s.m_strReadIp, m_job.m_target.m_nRow);
                m_s.m_step = EStep::Done;
            }
            break;
        case EStep::Search:
        case EStep::Done:
            break;
        }
        return true;
    }

    bool Query(const QString& ip, int waitMs) {
        uint8_t byQuery[QUERY_LENGTH];
        BuildQuery(byQuery);
        m_nDue = m_nNow + waitMs;
        return SendTo(ip, byQuery, QUERY_LENGTH);
    }

    bool SendTo(const QString& ip, const uint8_t* bytes, std::size_t length) {
        if (SendDatagram(m_link.Socket(), bytes, length, ip, PORT_DEVICE_UNICAST, m_error))
            return true;
        m_s.m_result.m_strResult = QLatin1String(result::FAILED);
        Finish(EXIT_NETWORK);
        return false;
    }

    bool Finish(int nCode) {
        m_s.m_nCode = nCode;
        m_s.m_step = EStep::Done;
        return true;
    }

    // As a one-device apply after its QueryDevice: the plan, its refusals, the diff, unchanged.
    bool AfterReadFirst(const Datagram& reply) {
        DeviceResult& result = m_s.m_result;
        const Target& target = m_job.m_target;
        m_s.m_reply = reply;
        result.m_strAddress = target.m_strIp;
        result.m_strMac = ReplyMac(reply);
        if (!target.m_strMac.isEmpty() && result.m_strMac != target.m_strMac) {
            result.m_strResult = QLatin1String(result::MISMATCH);
            result.m_strReason = QStringLiteral("%1 answered at %2, not %3; nothing sent")
                                     .arg(result.m_strMac, target.m_strIp, target.m_strMac);
            result.m_strMac = target.m_strMac;
            return Finish(EXIT_DEVICE);
        }
        m_s.m_plan =
            PlanApply(reply.m_byBytes.data(), target.m_nRow, target.m_strIp, m_job.m_request);
        const ApplyPlan& plan = m_s.m_plan;
        for (const QString& note : plan.m_notes)
            Complain(QStringLiteral("apply %1: %2").arg(DeviceText(result), note));
        result.m_strIdentity = plan.m_strIdentity;
        if (!plan.m_refusals.isEmpty()) {
            result.m_strResult = QLatin1String(result::REFUSED);
            result.m_strReason =
                plan.m_refusals.join(QStringLiteral("; ")) + QStringLiteral("; nothing sent");
            return Finish(EXIT_USAGE);
        }
        result.m_changes = plan.m_changes;
        if (m_options.m_bDiff) {
            // Each line names its device: several devices' lines interleave.
            const QByteArray prefix =
                (QStringLiteral("apply ") + DeviceText(result) + QStringLiteral(": "))
                    .toLocal8Bit();
            const std::string strDiff = DiffLines(result.m_changes);
            std::size_t nStart = 0;
            for (std::size_t nEnd; (nEnd = strDiff.find('\n', nStart)) != std::string::npos;
                 nStart = nEnd + 1) {
                std::fwrite(prefix.constData(), 1, std::size_t(prefix.size()), stderr);
                std::fwrite(strDiff.data() + nStart, 1, nEnd + 1 - nStart, stderr);
            }
        }
        if (result.m_changes.empty()) {
            result.m_strResult = QLatin1String(result::UNCHANGED);
            return Finish(EXIT_DONE);
        }
        if (!plan.m_strNewStaticIp.isEmpty() && !m_options.m_bForce) {
            m_s.m_step = EStep::Probe;
            return Query(plan.m_strNewStaticIp, CONFLICT_PROBE_MS);
        }
        return AfterProbe();
    }

    bool AfterProbe() {
        if (m_options.m_bCheck) {
            m_s.m_result.m_strResult = QLatin1String(result::WOULD_CHANGE);
            return Finish(EXIT_DONE);
        }
        // The window's setup sequence: the poll, the setup, its acknowledgement.
        m_s.m_step = EStep::Setup;
        m_engine = std::make_unique<CSequenceEngine>(EOperation::Setup);
        return OnSequence(m_engine->Start(m_nNow, {SequenceDevice{}}, 1));
    }

    bool OnSequence(const SequenceUpdate& update) {
        for (const DeviceEvent& e : update.events) {
            if (e.event == EDeviceEvent::NoAnswer)
                m_bNoAnswer = true;
            else if (e.event == EDeviceEvent::Acked)
                m_bAcked = true;
        }
        for (const Send& send : update.sends) {
            uint8_t byRequest[REQUEST_LENGTH] = {};
            std::size_t nLength = QUERY_LENGTH;
            if (send.request == ERequest::Query) {
                BuildQuery(byRequest);
            } else {
                if (!BuildRequest(byRequest)) {
                    m_s.m_step = EStep::Done;
                    return true;
                }
                nLength = REQUEST_LENGTH;
            }
            if (!SendTo(m_job.m_target.m_strIp, byRequest, nLength))
                return false;
            if (send.request == ERequest::Setup)
                m_bSetupSent = true;
        }
        if (m_engine->Settled())
            AfterSetup();
        return true;
    }

    // Submit's encoding with its password step; the password was read before the run.
    bool BuildRequest(uint8_t* byRequest) {
        DeviceResult& result = m_s.m_result;
        int nNewPassword = 0;
        bool bNoPassword = false;
        const bool bBuilt = BuildSetupRequest(
            byRequest, [&](int i) { return m_s.m_plan.m_asked.ItemText(i); },
            m_s.m_reply.m_byBytes.data(), m_s.m_plan.m_asked.m_net.m_wDevicePassword, nNewPassword,
            [&]() -> std::optional<int> {
                if (!m_password) {
                    bNoPassword = true;
                    return std::nullopt;
                }
                bool bOk = false;
                const int nPassword = m_password->toInt(&bOk);
                if (!bOk || nPassword < 0 || nPassword > 0xFFFF)
                    return -1; // no password a device can have
                return nPassword;
            });
        if (bBuilt)
            return true;
        result.m_strResult = QLatin1String(result::REFUSED);
        if (bNoPassword) {
            result.m_strReason = QStringLiteral("the device has a password; give it with "
                                                "--password-file or QVL_PASSWORD; nothing sent");
            m_s.m_nCode = EXIT_USAGE;
        } else {
            result.m_strReason = QStringLiteral("the password is not the device's; nothing sent");
            m_s.m_nCode = EXIT_DEVICE;
        }
        return false;
    }

    void AfterSetup() {
        DeviceResult& result = m_s.m_result;
        if (m_bAcked) {
            result.m_bSent = true;
            // The device restarts with the new configuration, at the static address asked;
            // with DHCP on at its old address while it keeps its lease.
            const AskedConfig& asked = m_s.m_plan.m_asked;
            m_s.m_strReadIp = m_job.m_target.m_strIp;
            if (asked.m_net.m_nDhcp == 0) {
                if (const auto quad = ParseDottedQuad(asked.m_net.m_strStaticIp))
                    m_s.m_strReadIp = Latin1(Ipv4Text(quad->data()));
            }
            m_s.m_step = EStep::ReadBack;
            m_nTries = 0;
            Query(m_s.m_strReadIp, READ_BACK_INTERVAL_MS);
            return;
        }
        if (m_bNoAnswer && !m_bSetupSent) {
            result.m_strResult = QLatin1String(result::DISCONNECTED);
            result.m_strReason = QStringLiteral("no answer to the status poll; nothing sent");
            Finish(EXIT_NO_ANSWER);
            return;
        }
        result.m_bSent = true;
        result.m_strResult = QLatin1String(result::FAILED);
        result.m_strReason = QStringLiteral("not applied: %1 did not acknowledge the setup")
                                 .arg(m_job.m_target.m_strIp);
        Finish(EXIT_DEVICE);
    }

    const CliOptions& m_options;
    CDeviceLink& m_link;
    const ApplyJob& m_job;
    ApplyState& m_s;
    const std::optional<QString>& m_password;
    QString& m_error;
    const std::function<void()>& m_onChange;
    std::unique_ptr<CSequenceEngine> m_engine;
    int64_t m_nNow = 0;
    int64_t m_nDue = 0;
    int m_nTries = 0;
    bool m_bAcked = false;
    bool m_bNoAnswer = false;
    bool m_bSetupSent = false;
};

// The longest a run can take before every device is done, with room to spare: a backstop only.
int RunBoundMs(std::size_t nJobs, std::size_t nDevices) {
    const int nPoll = WaitMs(StatusPollTicks(DEFAULT_SEARCH_PERIOD), STATUS_POLL_TICK_MS);
    const int nPerDevice = READ_FIRST_WAIT_MS + CONFLICT_PROBE_MS + 2 * nPoll +
                           READ_BACK_TRIES * READ_BACK_INTERVAL_MS + 5000;
    const std::size_t nRounds = (nDevices + nJobs - 1) / std::max<std::size_t>(nJobs, 1);
    return int(std::min<std::size_t>(2 * nRounds * std::size_t(nPerDevice) + 5000, 24u * 3600000u));
}

} // namespace

std::optional<QString> ReadPasswordUpFront(const CliOptions& options, QString& error) {
    error.clear();
    const bool bGiven = !options.m_strPasswordFile.isNull() || std::getenv("QVL_PASSWORD");
    QString strPassword;
    QString strWhy;
    if (ReadPassword(options.m_strPasswordFile, strPassword, strWhy))
        return strPassword;
    // Asked on the terminal (or no terminal): none given, the devices without one go ahead.
    if (bGiven)
        error = strWhy;
    return std::nullopt;
}

int ApplyInParallel(CliContext& context, const std::vector<ApplyJob>& jobs, int nJobs,
                    const std::optional<QString>& password,
                    const std::function<void(std::size_t, const DeviceResult&, int)>& report) {
    std::vector<ApplyState> states(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        states[i].m_result.m_strAddress = jobs[i].m_target.m_strIp;
        states[i].m_result.m_strMac = jobs[i].m_target.m_strMac;
    }
    std::size_t nReported = 0;
    const std::function<void()> reportDone = [&] {
        while (nReported < states.size() && states[nReported].m_step == EStep::Done) {
            report(nReported, states[nReported].m_result, states[nReported].m_nCode);
            ++nReported;
        }
    };
    CDeviceLink link(context.m_adapter);
    QString strError;
    bool bNetwork = !link.Open(strError);
    if (!bNetwork) {
        DriveFlights(
            link, jobs.size(), std::max(nJobs, 1),
            [&](std::size_t i) { return jobs[i].m_target.m_strIp; },
            [&](std::size_t i) -> std::unique_ptr<CFlight> {
                return std::make_unique<CApplyFlight>(context, link, jobs[i], states[i], password,
                                                      strError, reportDone);
            },
            RunBoundMs(std::size_t(std::max(nJobs, 1)), jobs.size()));
        bNetwork = std::any_of(states.begin(), states.end(),
                               [](const ApplyState& s) { return s.m_nCode == EXIT_NETWORK; });
    }
    if (bNetwork) {
        NetworkFailure(context.m_options.m_strCommand, strError);
    } else {
        // Those a new lease may have moved: one search finds them by MAC.
        const bool bSearch = std::any_of(states.begin(), states.end(), [](const ApplyState& s) {
            return s.m_step == EStep::Search;
        });
        std::vector<FoundDevice> found;
        const int nSearch = bSearch ? SearchForMacs(context, found) : EXIT_DONE;
        for (std::size_t i = 0; i < states.size(); ++i) {
            ApplyState& s = states[i];
            if (s.m_step != EStep::Search)
                continue;
            s.m_step = EStep::Done;
            if (nSearch != EXIT_DONE) {
                s.m_result.m_strResult = QLatin1String(result::FAILED);
                s.m_nCode = nSearch;
            } else if (const FoundDevice* d = FindByMac(found, s.m_result.m_strMac)) {
                Conclude(s, d->Reply(), d->m_strIp, jobs[i].m_target.m_nRow);
            } else {
                NoReadBack(s, true);
            }
        }
    }
    // What the run did not get to (the socket failed, or the backstop).
    for (ApplyState& s : states) {
        if (s.m_step == EStep::Done)
            continue;
        s.m_step = EStep::Done;
        s.m_result.m_strResult = QLatin1String(result::FAILED);
        if (bNetwork) {
            s.m_nCode = EXIT_NETWORK;
        } else {
            s.m_result.m_strReason = QStringLiteral("the apply did not end in time");
            s.m_nCode = EXIT_DEVICE;
        }
    }
    reportDone();
    std::vector<int> codes;
    for (const ApplyState& s : states)
        codes.push_back(s.m_nCode);
    return RunExitCode(codes);
}

} // namespace qvlctl

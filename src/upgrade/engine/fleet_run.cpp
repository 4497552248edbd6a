#include "fleet_run.h"

#include "tftp_packet.h"

#include <algorithm>

namespace qvl::firmware {

// A device's run sees the shared sockets as its own: they are open for the whole fleet, so
// its opening and closing them does nothing; its transfer socket is its own.
class CFleetRun::CClientTransport : public ITransport {
public:
    CClientTransport(IFleetTransport& transport, int client)
        : m_transport(transport), m_nClient(client) {}
    BindResult Open(ESocket socket) override {
        return socket == ESocket::Transfer ? m_transport.Open(socket, m_nClient) : BindResult{};
    }
    void Close(ESocket socket) override {
        if (socket == ESocket::Transfer)
            m_transport.Close(socket, m_nClient);
    }
    void Send(ESocket socket, const uint8_t* data, std::size_t length, uint32_t ip,
              uint16_t port) override {
        m_transport.Send(socket, socket == ESocket::Transfer ? m_nClient : -1, data, length, ip,
                         port);
    }

private:
    IFleetTransport& m_transport;
    int m_nClient;
};

struct CFleetRun::Session {
    FleetJob job;
    std::unique_ptr<CClientTransport> transport;
    std::unique_ptr<CFirmwareRun> run; // from its launch to its end
    bool launched = false;
    bool over = false;
    // What the run did, kept after it is dropped.
    EPhase phase = EPhase::Idle;
    int acked = 0;
    int retransmissions = 0;
};

CFleetRun::CFleetRun(IFleetTransport& transport, RunSettings settings)
    : m_transport(transport), m_settings(std::move(settings)) {}

CFleetRun::~CFleetRun() = default;

EPhase CFleetRun::Phase(int client) const {
    const Session& s = *m_sessions.at(std::size_t(client));
    return s.run ? s.run->Phase() : s.phase;
}

int CFleetRun::BlocksAcked(int client) const {
    const Session& s = *m_sessions.at(std::size_t(client));
    return s.run ? s.run->BlocksAcked() : s.acked;
}

int CFleetRun::Retransmissions(int client) const {
    const Session& s = *m_sessions.at(std::size_t(client));
    return s.run ? s.run->Retransmissions() : s.retransmissions;
}

void CFleetRun::Close(Session& s) {
    s.over = true;
    if (!s.run)
        return;
    s.phase = s.run->Phase();
    s.acked = s.run->BlocksAcked();
    s.retransmissions = s.run->Retransmissions();
    s.run.reset();
}

int CFleetRun::InFlight() const {
    return int(std::count_if(m_sessions.begin(), m_sessions.end(),
                             [](const auto& s) { return s->launched && !s->over; }));
}

FleetUpdate CFleetRun::Start(int64_t nowMs, std::vector<FleetJob> jobs, int maxInFlight) {
    Cancel();
    m_sessions.clear();
    m_nNext = 0;
    m_nMaxInFlight = std::max(1, maxInFlight);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        auto s = std::make_unique<Session>();
        s->job = std::move(jobs[i]);
        s->transport = std::make_unique<CClientTransport>(m_transport, int(i));
        m_sessions.push_back(std::move(s));
    }
    FleetUpdate out;
    // The shared ports before any device is launched, as a single run binds its own.
    for (ESocket socket : {ESocket::Bootp, ESocket::Tftp}) {
        if (const BindResult b = m_transport.Open(socket, -1); !b.Ok()) {
            m_transport.Close(ESocket::Bootp, -1);
            m_transport.Close(ESocket::Tftp, -1);
            RunMessage m{socket == ESocket::Bootp ? MSG_PORT67_IN_USE : MSG_PORT69_IN_USE,
                         {},
                         EIcon::Exclamation};
            if (!b.detail.empty())
                m.text += "\n" + b.detail;
            out.message = std::move(m);
            out.ended = true;
            m_nNext = m_sessions.size();
            return out;
        }
    }
    m_bRunning = true;
    Launch(nowMs, out);
    Finish(out);
    return out;
}

void CFleetRun::Launch(int64_t nowMs, FleetUpdate& out) {
    while (m_bRunning && m_nNext < m_sessions.size() && InFlight() < m_nMaxInFlight) {
        const int client = int(m_nNext++);
        Session& s = *m_sessions[std::size_t(client)];
        s.launched = true;
        if (!s.job.mac || !s.job.image) {
            // Without its MAC a device's requests could not be told from the others'.
            s.over = true;
            s.phase = EPhase::Failed;
            RunUpdate u;
            u.ended = true;
            u.message = RunMessage{s.job.mac ? "No image to serve" : "No MAC address to answer",
                                   {},
                                   EIcon::Exclamation};
            out.clients.push_back({client, std::move(u)});
            continue;
        }
        RunJob job;
        job.image = *s.job.image;
        job.bootFile = s.job.bootFile;
        job.addresses = s.job.addresses;
        job.mac = s.job.mac;
        s.run = std::make_unique<CFirmwareRun>(*s.transport, m_settings);
        RunUpdate u = s.run->Start(nowMs, std::move(job));
        const bool bStarted = !u.ended;
        Collect(client, std::move(u), out);
        if (bStarted)
            out.launch.push_back(client);
    }
}

void CFleetRun::Collect(int client, RunUpdate update, FleetUpdate& out) {
    if (update.ended)
        Close(*m_sessions[std::size_t(client)]);
    if (update.status || update.progressChanged || update.ended)
        out.clients.push_back({client, std::move(update)});
}

void CFleetRun::Finish(FleetUpdate& out) {
    if (!m_bRunning || m_nNext < m_sessions.size() || InFlight() > 0)
        return;
    m_transport.Close(ESocket::Bootp, -1);
    m_transport.Close(ESocket::Tftp, -1);
    m_bRunning = false;
    out.ended = true;
}

CFleetRun::Session* CFleetRun::ReaderOf(uint32_t ip, uint16_t port) {
    // Devices that share an address (a conflict, or one relay's) are told apart by the port:
    // a read from a transfer's own peer is that transfer's, any other goes to a device still
    // waiting for its read, so that one in transfer does not swallow it.
    Session* pWaiting = nullptr;
    Session* pAny = nullptr;
    for (auto& s : m_sessions) {
        if (!s->launched || s->over || !s->run->ServesReadFrom(ip))
            continue;
        if (s->run->SendsTo(ip, port))
            return s.get();
        if (!pWaiting && s->run->Phase() == EPhase::ReadWait)
            pWaiting = s.get();
        if (!pAny)
            pAny = s.get();
    }
    return pWaiting ? pWaiting : pAny;
}

FleetUpdate CFleetRun::OnDatagram(int64_t nowMs, ESocket socket, int client, uint32_t fromIp,
                                  uint16_t fromPort, const uint8_t* data, std::size_t length) {
    FleetUpdate out;
    if (!m_bRunning)
        return out;
    auto Deliver = [&](int i) {
        Collect(i,
                m_sessions[std::size_t(i)]->run->OnDatagram(nowMs, socket, fromIp, fromPort, data,
                                                            length),
                out);
    };
    switch (socket) {
    case ESocket::Bootp: {
        // Only the listed MACs are answered, each by its own device's run.
        MacAddress mac{};
        if (ClassifyBootpRequest(data, length, mac) != EBootpRequest::Request)
            break;
        for (std::size_t i = 0; i < m_sessions.size(); ++i) {
            const Session& s = *m_sessions[i];
            if (s.launched && !s.over && s.job.mac == mac) {
                Deliver(int(i));
                break;
            }
        }
        break;
    }
    case ESocket::Tftp: {
        auto Refuse = [&](uint16_t code, const char* text) {
            const std::vector<uint8_t> error = BuildTftpError(code, text);
            m_transport.Send(ESocket::Tftp, -1, error.data(), error.size(), fromIp, fromPort);
        };
        if (length >= 2 && data[0] == 0 && data[1] == TFTP_WRQ) {
            Refuse(TFTP_ERR_ILLEGAL, "Only read requests are served");
            break;
        }
        TftpPacket p;
        if (!ParseTftpPacket(data, length, p) || p.opcode != TFTP_RRQ)
            break;
        Session* s = ReaderOf(fromIp, fromPort);
        if (!s) {
            Refuse(TFTP_ERR_ACCESS, "Access violation");
            break;
        }
        for (std::size_t i = 0; i < m_sessions.size(); ++i)
            if (m_sessions[i].get() == s)
                Deliver(int(i));
        break;
    }
    case ESocket::Transfer:
        if (client >= 0 && std::size_t(client) < m_sessions.size() &&
            m_sessions[std::size_t(client)]->launched && !m_sessions[std::size_t(client)]->over)
            Deliver(client);
        break;
    }
    Launch(nowMs, out);
    Finish(out);
    return out;
}

FleetUpdate CFleetRun::OnTick(int64_t nowMs) {
    FleetUpdate out;
    if (!m_bRunning)
        return out;
    for (std::size_t i = 0; i < m_sessions.size(); ++i) {
        Session& s = *m_sessions[i];
        if (s.launched && !s.over) {
            const int64_t at = s.run->NextDeadlineMs();
            if (at >= 0 && nowMs >= at)
                Collect(int(i), s.run->OnTick(nowMs), out);
        }
    }
    Launch(nowMs, out);
    Finish(out);
    return out;
}

FleetUpdate CFleetRun::Abandon(int64_t nowMs, int client, const std::string& text) {
    FleetUpdate out;
    if (!m_bRunning || client < 0 || std::size_t(client) >= m_sessions.size())
        return out;
    Session& s = *m_sessions[std::size_t(client)];
    if (s.launched && !s.over) {
        s.run->Cancel();
        Close(s);
        RunUpdate u;
        u.ended = true;
        u.message = RunMessage{text, {}, EIcon::Exclamation};
        out.clients.push_back({client, std::move(u)});
    }
    Launch(nowMs, out);
    Finish(out);
    return out;
}

void CFleetRun::Cancel() {
    if (!m_bRunning)
        return;
    for (auto& s : m_sessions)
        if (s->launched && !s->over) {
            s->run->Cancel();
            Close(*s);
        }
    m_nNext = m_sessions.size();
    m_transport.Close(ESocket::Bootp, -1);
    m_transport.Close(ESocket::Tftp, -1);
    m_bRunning = false;
}

int64_t CFleetRun::NextDeadlineMs() const {
    int64_t at = -1;
    for (const auto& s : m_sessions)
        if (s->launched && !s->over) {
            const int64_t t = s->run->NextDeadlineMs();
            if (t >= 0 && (at < 0 || t < at))
                at = t;
        }
    return at;
}

} // namespace qvl::firmware

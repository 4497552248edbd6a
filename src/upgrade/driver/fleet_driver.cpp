#include "upgrade/driver/fleet_driver.h"

#include "platform/async_socket.h"
#include "platform/host_address.h"

#include <sys/socket.h>

namespace qvl::firmware {

namespace {

constexpr int MAX_DATAGRAMS_PER_WAKE = 64; // the rest waits for the next turn of the loop

} // namespace

class CFleetDriver::CRunSocket : public CAsyncSocket {
public:
    CRunSocket(CFleetDriver& driver, ESocket kind, int client)
        : m_driver(driver), m_eKind(kind), m_nClient(client) {}
    void OnReceive(int errorCode) override {
        m_driver.OnReadable(*this);
        CAsyncSocket::OnReceive(errorCode);
    }
    ESocket Kind() const { return m_eKind; }
    int Client() const { return m_nClient; }

private:
    CFleetDriver& m_driver;
    ESocket m_eKind;
    int m_nClient;
};

class CFleetDriver::CTransport : public IFleetTransport {
public:
    explicit CTransport(CFleetDriver& driver)
        : m_driver(driver), m_bootp(driver, ESocket::Bootp, -1), m_tftp(driver, ESocket::Tftp, -1) {
    }

    void Prepare(const QString& host, int clients) {
        m_interface = RunInterfaceOf(host);
        m_transfers.clear();
        for (int i = 0; i < clients; ++i)
            m_transfers.push_back(std::make_unique<CRunSocket>(m_driver, ESocket::Transfer, i));
    }

    CRunSocket* Socket(ESocket kind, int client) {
        switch (kind) {
        case ESocket::Bootp:
            return &m_bootp;
        case ESocket::Tftp:
            return &m_tftp;
        case ESocket::Transfer:
            break;
        }
        if (client < 0 || std::size_t(client) >= m_transfers.size())
            return nullptr;
        return m_transfers[std::size_t(client)].get();
    }

    BindResult Open(ESocket kind, int client) override {
        CRunSocket* s = Socket(kind, client);
        if (!s)
            return BindResult{EBindError::Other, "No such device."};
        return OpenRunSocket(*s, kind, m_driver.m_ports, m_interface);
    }

    void Close(ESocket kind, int client) override {
        if (CRunSocket* s = Socket(kind, client))
            s->Close();
    }

    void Send(ESocket kind, int client, const uint8_t* data, std::size_t length, uint32_t ip,
              uint16_t port) override {
        CRunSocket* s = Socket(kind, client);
        if (s && SendRunDatagram(*s, m_interface, data, length, ip, port) && m_driver.m_tap)
            m_driver.m_tap(true, *s, ip, port, data, length);
    }

    void CloseAll() {
        m_bootp.Close();
        m_tftp.Close();
        for (auto& s : m_transfers)
            s->Close();
    }

private:
    CFleetDriver& m_driver;
    CRunSocket m_bootp;
    CRunSocket m_tftp;
    std::vector<std::unique_ptr<CRunSocket>> m_transfers;
    RunInterface m_interface;
};

CFleetDriver::CFleetDriver(IFleetRunSink& sink, QObject* parent)
    : QObject(parent), m_sink(sink), m_pTransport(std::make_unique<CTransport>(*this)),
      m_pRun(std::make_unique<CFleetRun>(*m_pTransport, m_settings)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_clock.start();
}

CFleetDriver::~CFleetDriver() {
    Cancel();
}

void CFleetDriver::SetSettings(const RunSettings& settings) {
    m_settings = settings;
    if (!m_pRun->Running())
        m_pRun = std::make_unique<CFleetRun>(*m_pTransport, m_settings);
}

bool CFleetDriver::Running() const {
    return m_pRun->Running();
}

int CFleetDriver::Retransmissions() const {
    int n = 0;
    for (int i = 0; i < m_pRun->Clients(); ++i)
        n += m_pRun->Retransmissions(i);
    return n;
}

uint16_t CFleetDriver::TransferPort(int client) const {
    CRunSocket* s = m_pTransport->Socket(ESocket::Transfer, client);
    QString address;
    unsigned port = 0;
    if (!s || !s->IsOpen() || !s->GetSockName(address, port))
        return 0;
    return uint16_t(port);
}

int64_t CFleetDriver::Now() const {
    return m_clock.elapsed();
}

bool CFleetDriver::Start(FleetRunRequest request) {
    Cancel();
    m_pTransport->Prepare(request.hostAddress, int(request.jobs.size()));
    const FleetUpdate u = m_pRun->Start(Now(), std::move(request.jobs), request.maxInFlight);
    Rearm();
    const bool bBound = !u.message;
    Apply(u);
    return bBound;
}

void CFleetDriver::Abandon(int client, const std::string& text) {
    const FleetUpdate u = m_pRun->Abandon(Now(), client, text);
    Rearm();
    Apply(u);
}

void CFleetDriver::Cancel() {
    m_timer.stop();
    m_pRun->Cancel();
    m_pTransport->CloseAll();
}

void CFleetDriver::OnReadable(CRunSocket& s) {
    // Room for a whole Ethernet frame, as the single run.
    uint8_t buffer[1500];
    for (int i = 0; i < MAX_DATAGRAMS_PER_WAKE && s.IsOpen() && m_pRun->Running(); ++i) {
        QString from;
        unsigned fromPort = 0;
        const int n = s.ReceiveFrom(buffer, int(sizeof buffer), from, fromPort, MSG_DONTWAIT);
        if (n == SOCKET_ERROR) {
            if (s.GetLastError() == QVL_EMSGSIZE)
                continue;
            break;
        }
        uint32_t ip = 0;
        if (!InetAton(from, ip))
            continue;
        if (m_tap)
            m_tap(false, s, ip, uint16_t(fromPort), buffer, std::size_t(n));
        const FleetUpdate u = m_pRun->OnDatagram(Now(), s.Kind(), s.Client(), ip,
                                                 uint16_t(fromPort), buffer, std::size_t(n));
        Rearm();
        Apply(u);
    }
}

void CFleetDriver::OnTimer() {
    const FleetUpdate u = m_pRun->OnTick(Now());
    Rearm();
    Apply(u);
}

void CFleetDriver::Rearm() {
    const int64_t at = m_pRun->NextDeadlineMs();
    if (at < 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(std::max<int64_t>(0, at - Now())));
}

void CFleetDriver::Apply(const FleetUpdate& update) {
    // Ends first, then launches: a launch's callback may Abandon, which applies its own update.
    for (const FleetClientUpdate& c : update.clients) {
        const RunUpdate& u = c.update;
        if (u.status)
            m_sink.OnFleetStatus(c.client, QString::fromStdString(*u.status));
        if (u.progressChanged)
            m_sink.OnFleetProgress(c.client, u.blocksAcked, u.blocksTotal);
        if (u.ended)
            m_sink.OnFleetClientEnded(c.client, u.succeeded, u.message);
    }
    for (int client : update.launch)
        m_sink.OnFleetLaunch(client);
    if (update.ended)
        m_sink.OnFleetEnded(update.message);
}

} // namespace qvl::firmware

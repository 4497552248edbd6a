#include "upgrade/driver/firmware_driver.h"

#include "platform/async_socket.h"
#include "platform/host_address.h"
#include "upgrade/engine/firmware_file.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qvl::firmware {

namespace {

constexpr int MAX_DATAGRAMS_PER_WAKE = 64; // the rest waits for the next turn of the loop

} // namespace

class CFirmwareDriver::CRunSocket : public CAsyncSocket {
public:
    CRunSocket(CFirmwareDriver& driver, ESocket kind) : m_driver(driver), m_eKind(kind) {}
    void OnReceive(int errorCode) override {
        m_driver.OnReadable(m_eKind);
        CAsyncSocket::OnReceive(errorCode);
    }

private:
    CFirmwareDriver& m_driver;
    ESocket m_eKind;
};

class CFirmwareDriver::CTransport : public ITransport {
public:
    explicit CTransport(CFirmwareDriver& driver)
        : m_driver(driver), m_bootp(driver, ESocket::Bootp), m_tftp(driver, ESocket::Tftp),
          m_transfer(driver, ESocket::Transfer) {}

    CRunSocket& Socket(ESocket kind) {
        switch (kind) {
        case ESocket::Bootp:
            return m_bootp;
        case ESocket::Tftp:
            return m_tftp;
        case ESocket::Transfer:
            break;
        }
        return m_transfer;
    }

    BindResult Open(ESocket kind) override {
        CRunSocket& s = Socket(kind);
        s.Close();
        const FirmwarePorts& ports = m_driver.m_ports;
        const QByteArray host = m_driver.m_strHostAddress.toLatin1();
        uint32_t hostIp = 0;
        const bool haveHost = !host.isEmpty() && inet_pton(AF_INET, host.constData(), &hostIp) == 1;
        m_strInterface.clear();
        m_nInterfaceIndex = 0;
        if (haveHost) {
            const QString name = AdapterHolding(m_driver.m_strHostAddress);
            m_nInterfaceIndex = AdapterIndex(name);
            if (m_nInterfaceIndex != 0)
                m_strInterface = name.toStdString();
        }
        m_nHostIp = haveHost ? hostIp : 0;

        unsigned port = 0;
        const char* local = nullptr;
        switch (kind) {
        case ESocket::Bootp:
            port = ports.bootpServer; // on all addresses: requests come to 255.255.255.255
            break;
        case ESocket::Tftp:
            port = ports.tftp;
            local = m_nInterfaceIndex ? host.constData() : nullptr;
            break;
        case ESocket::Transfer:
            local = m_nInterfaceIndex ? host.constData() : nullptr;
            break;
        }
        if (!s.Create(port, SOCK_DGRAM_TYPE, FD_READ, local))
            return Failure(s.GetLastError(), port);
        // The transfer leaves by the host's interface even where another interface holds
        // a route to the same network.
        if (kind != ESocket::Bootp && !CAsyncSocket::IsLoopbackOnly())
            s.SetSendInterface(m_nInterfaceIndex);
        if (kind == ESocket::Bootp) {
            const int on = 1;
            s.SetSockOpt(SO_BROADCAST, &on, sizeof on);
            // Hear only the host's link; needs CAP_NET_RAW, so without it every link is heard.
            if (!m_strInterface.empty())
                s.SetSockOpt(SO_BINDTODEVICE, m_strInterface.c_str(),
                             socklen_t(m_strInterface.size()));
        }
        return {};
    }

    void Close(ESocket kind) override { Socket(kind).Close(); }

    void Send(ESocket kind, const uint8_t* data, std::size_t length, uint32_t ip,
              uint16_t port) override {
        CRunSocket& s = Socket(kind);
        if (!s.IsOpen())
            return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = ip;
        to.sin_port = htons(port);
        if (ip == IP_BROADCAST && m_nInterfaceIndex && !CAsyncSocket::IsLoopbackOnly()) {
            // Out of the host's interface, from the host's address, whatever the routes say.
            const unsigned nRouted = s.GetSendInterface();
            s.SetSendInterface(m_nInterfaceIndex, m_nHostIp);
            const int n =
                s.SendTo(data, int(length), reinterpret_cast<const sockaddr*>(&to), sizeof to);
            s.SetSendInterface(nRouted);
            if (n != SOCKET_ERROR) {
                Tap(s, ip, port, data, length);
                return;
            }
        }
        if (s.SendTo(data, int(length), reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
            SOCKET_ERROR)
            Tap(s, ip, port, data, length);
    }

private:
    void Tap(const CRunSocket& s, uint32_t ip, uint16_t port, const uint8_t* data,
             std::size_t length) const {
        if (m_driver.m_tap)
            m_driver.m_tap(true, s, ip, port, data, length);
    }

    static BindResult Failure(int error, unsigned port) {
        BindResult r;
        r.error = error == EACCES || error == EPERM ? EBindError::PermissionDenied
                  : error == EADDRINUSE             ? EBindError::InUse
                                                    : EBindError::Other;
        r.detail = CFirmwareDriver::BindFailureReason(error, uint16_t(port));
        return r;
    }

    CFirmwareDriver& m_driver;
    CRunSocket m_bootp;
    CRunSocket m_tftp;
    CRunSocket m_transfer;
    std::string m_strInterface;
    unsigned m_nInterfaceIndex = 0;
    uint32_t m_nHostIp = 0;
};

CFirmwareDriver::CFirmwareDriver(IFirmwareRunSink& sink, QObject* parent)
    : QObject(parent), m_sink(sink), m_pTransport(std::make_unique<CTransport>(*this)),
      m_pRun(std::make_unique<CFirmwareRun>(*m_pTransport, m_settings)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_clock.start();
}

CFirmwareDriver::~CFirmwareDriver() {
    Cancel();
}

void CFirmwareDriver::SetSettings(const RunSettings& settings) {
    m_settings = settings;
    if (!m_pRun->Running())
        m_pRun = std::make_unique<CFirmwareRun>(*m_pTransport, m_settings);
}

bool CFirmwareDriver::Running() const {
    return m_pRun->Running();
}

int CFirmwareDriver::Retransmissions() const {
    return m_pRun->Retransmissions();
}

uint16_t CFirmwareDriver::TransferPort() const {
    QString address;
    unsigned port = 0;
    if (!m_pTransport->Socket(ESocket::Transfer).GetSockName(address, port))
        return 0;
    return uint16_t(port);
}

std::string CFirmwareDriver::BindFailureReason(int error, uint16_t port) {
    if (error == EACCES || error == EPERM) {
        std::string text = "Permission denied";
        if (port != 0 && port < 1024)
            text += ": ports below 1024 need root or the capability cap_net_bind_service "
                    "(sudo setcap cap_net_bind_service=+ep on the program)";
        return text + ".";
    }
    if (error == EADDRINUSE)
        return "Port " + std::to_string(port) +
               " is in use by another program (a BOOTP, DHCP or TFTP server, or a run that "
               "has not ended).";
    return std::string(std::strerror(error)) + ".";
}

int64_t CFirmwareDriver::Now() const {
    return m_clock.elapsed();
}

bool CFirmwareDriver::Start(const FirmwareRunRequest& request) {
    if (m_pRun->Running())
        Cancel();
    RunJob job;
    if (request.image) {
        job.image = *request.image;
    } else {
        const EImageCheck c = LoadServedImage(request.imagePath, request.moduleName, job.image);
        if (c != EImageCheck::Ok) {
            RunMessage m;
            m.text = ImageCheckMessage(c);
            if (ImageCheckUsesUpgradeErrorCaption(c)) {
                m.caption = "UPGRADE ERROR";
                m.icon = EIcon::Error;
            }
            m_sink.OnFirmwareMessage(m);
            m_sink.OnFirmwareEnded(false);
            return false;
        }
    }
    job.bootFile = request.bootFile.empty() ? request.imagePath : request.bootFile;
    job.addresses = request.addresses;
    job.mac = request.mac;
    m_strHostAddress = request.hostAddress;
    const RunUpdate u = m_pRun->Start(Now(), std::move(job));
    Rearm();
    Apply(u);
    return !u.ended;
}

void CFirmwareDriver::Cancel() {
    m_timer.stop();
    m_pRun->Cancel();
}

void CFirmwareDriver::OnReadable(ESocket kind) {
    CAsyncSocket& s = m_pTransport->Socket(kind);
    // Room for a whole Ethernet frame: a DHCP-style request of 548 bytes or more is still a
    // request, its reply built over its first 516 bytes.
    uint8_t buffer[1500];
    for (int i = 0; i < MAX_DATAGRAMS_PER_WAKE && s.IsOpen() && m_pRun->Running(); ++i) {
        QString from;
        unsigned fromPort = 0;
        const int n = s.ReceiveFrom(buffer, int(sizeof buffer), from, fromPort, MSG_DONTWAIT);
        if (n == SOCKET_ERROR) {
            if (s.GetLastError() == QVL_EMSGSIZE)
                continue; // longer than a frame: no packet of the run
            break;
        }
        uint32_t ip = 0;
        if (!InetAton(from, ip))
            continue;
        if (m_tap)
            m_tap(false, s, ip, uint16_t(fromPort), buffer, std::size_t(n));
        const RunUpdate u =
            m_pRun->OnDatagram(Now(), kind, ip, uint16_t(fromPort), buffer, std::size_t(n));
        Rearm();
        Apply(u);
        if (u.ended)
            break;
    }
}

void CFirmwareDriver::OnTimer() {
    const RunUpdate u = m_pRun->OnTick(Now());
    Rearm();
    Apply(u);
}

void CFirmwareDriver::Rearm() {
    const int64_t at = m_pRun->NextDeadlineMs();
    if (at < 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(std::max<int64_t>(0, at - Now())));
}

void CFirmwareDriver::Apply(const RunUpdate& update) {
    // The sink may open a modal box or start the next run: nothing here touches the run after
    // a callback.
    if (update.status)
        m_sink.OnFirmwareStatus(QString::fromStdString(*update.status));
    if (update.progressChanged)
        m_sink.OnFirmwareProgress(update.blocksAcked, update.blocksTotal);
    if (!update.ended)
        return;
    if (update.message)
        m_sink.OnFirmwareMessage(*update.message);
    m_sink.OnFirmwareEnded(update.succeeded);
}

} // namespace qvl::firmware

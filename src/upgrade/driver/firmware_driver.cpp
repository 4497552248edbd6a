#include "upgrade/driver/firmware_driver.h"

#include "upgrade/driver/run_socket.h"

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
        // The interface is looked up again for every run: adapters come and go.
        m_interface = RunInterfaceOf(m_driver.m_strHostAddress);
        return OpenRunSocket(Socket(kind), kind, m_driver.m_ports, m_interface);
    }

    void Close(ESocket kind) override { Socket(kind).Close(); }

    void Send(ESocket kind, const uint8_t* data, std::size_t length, uint32_t ip,
              uint16_t port) override {
        CRunSocket& s = Socket(kind);
        if (SendRunDatagram(s, m_interface, data, length, ip, port) && m_driver.m_tap)
            m_driver.m_tap(true, s, ip, port, data, length);
    }

private:
    CFirmwareDriver& m_driver;
    CRunSocket m_bootp;
    CRunSocket m_tftp;
    CRunSocket m_transfer;
    RunInterface m_interface;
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

#include "cli/cli_link.h"

#include "cli/cli_trace.h"
#include "ops/link_sockets.h"
#include "platform/host_address.h"
#include "protocol/operation_waits.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// --trace: the datagram between this socket and the peer.
void Trace(const CAsyncSocket& socket, bool bSent, const QString& peer, unsigned peerPort,
           const uint8_t* bytes, std::size_t length) {
    CDatagramTrace* pTrace = DatagramTrace();
    if (!pTrace)
        return;
    QString local;
    unsigned localPort = 0;
    socket.GetSockName(local, localPort);
    const TraceEndpoint peerEnd = Endpoint(peer, peerPort);
    pTrace->Record(bSent, LocalEnd(local, localPort, peerEnd.m_nIp), peerEnd, bytes, length);
}

bool Fail(CAsyncSocket& socket, const QString& what, QString& error) {
    error = what + QStringLiteral(": ") + SystemError(socket.GetLastError());
    socket.Close();
    return false;
}

// A fleet answers a search all at once: room for thousands of replies while the loop drains
// them. The system may grant less; then that is what there is.
void WidenReceiveBuffer(CAsyncSocket& socket) {
    int nBytes = 4 << 20;
    socket.SetSockOpt(SO_RCVBUF, &nBytes, sizeof nBytes, SOL_SOCKET);
}

// The adapters a search works on: the one chosen, or none (every interface, as routed).
std::vector<AdapterInfo> SearchedAdapters(const LinkAdapter& adapter) {
    if (adapter.m_strName.isEmpty())
        return {};
    return {AdapterInfo{adapter.m_strName, adapter.m_strIp, adapter.m_strMask}};
}

bool SendFailure(CAsyncSocket& socket, const QString& address, unsigned port, QString& error) {
    error = QStringLiteral("cannot send to %1 port %2: %3")
                .arg(address)
                .arg(port)
                .arg(SystemError(socket.GetLastError()));
    return false;
}

} // namespace

bool CDatagramQueue::TakeNext(Datagram& datagram) {
    if (m_pending.empty())
        return false;
    datagram = m_pending.front();
    m_pending.pop_front();
    return true;
}

void CDatagramQueue::Queue(const uint8_t* bytes, int length, const QString& sender, unsigned port) {
    if (length < 0 || length > int(MAX_DATAGRAM) || m_pending.size() >= PENDING_MAX)
        return;
    Datagram datagram;
    datagram.m_byBytes.fill(0xCC);
    std::copy(bytes, bytes + length, datagram.m_byBytes.begin());
    datagram.m_nLength = length;
    datagram.m_strSender = sender;
    datagram.m_nSenderPort = port;
    m_pending.push_back(datagram);
    if (m_onDatagram)
        m_onDatagram();
}

namespace {

// The ring's datagrams taken since the last look, in the order they came.
void QueueTaken(const CDatagramRing& ring, unsigned& nQueued, const QString& sender, unsigned port,
                const std::function<void(const RingDatagram&, const QString&, unsigned)>& queue) {
    for (; nQueued < ring.Accepted(); ++nQueued)
        if (const RingDatagram d = ring.Take(nQueued))
            queue(d, sender, port);
}

} // namespace

void CSearchBroadcastSocket::OnReceive(int errorCode) {
    CBroadcastSocket::OnReceive(errorCode);
    QueueTaken(*this, m_nQueued, m_strSenderAddress, m_nSenderPort,
               [this](const RingDatagram& d, const QString& sender, unsigned port) {
                   Trace(*this, false, sender, port, d.bytes, std::size_t(d.length));
                   Queue(d.bytes, d.length, sender, port);
               });
}

void CSearchMulticastSocket::OnReceive(int errorCode) {
    CMulticastSocket::OnReceive(errorCode);
    QueueTaken(*this, m_nQueued, m_strSenderAddress, m_nSenderPort,
               [this](const RingDatagram& d, const QString& sender, unsigned port) {
                   Trace(*this, false, sender, port, d.bytes, std::size_t(d.length));
                   Queue(d.bytes, d.length, sender, port);
               });
}

void CRequestSocket::OnReceive(int errorCode) {
    CUnicastSocket::OnReceive(errorCode);
    if (Received() != 1 || Length() < 0)
        return;
    // The slot is emptied before the queue's consumer runs, so that the next reply can land.
    uint8_t byReply[MAX_DATAGRAM];
    const int n = Length();
    std::memcpy(byReply, Buffer(), std::size_t(n));
    Consume();
    Trace(*this, false, m_strSenderAddress, m_nSenderPort, byReply, std::size_t(n));
    Queue(byReply, n, m_strSenderAddress, m_nSenderPort);
}

bool WaitFor(CDatagramQueue& queue, const std::function<bool()>& done, int timeoutMs,
             const std::function<bool()>& restart) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may fire 5 % late: 50 ms on a search's quiet wait.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    queue.m_onDatagram = [&] {
        if (done())
            loop.quit();
        else if (restart && restart())
            deadline.start(timeoutMs);
    };
    deadline.start(timeoutMs);
    loop.exec();
    queue.m_onDatagram = nullptr;
    return done();
}

bool UseAdapter(const QString& name, LinkAdapter& adapter, QString& error) {
    std::vector<AdapterInfo> table;
    if (!GetAdaptersInfo(table)) {
        error = QStringLiteral("cannot read the network interfaces");
        return false;
    }
    for (const AdapterInfo& a : UsableAdapters(table)) {
        if (a.name == name) {
            adapter.m_strName = a.name;
            adapter.m_strIp = a.ipAddress;
            adapter.m_strMask = a.ipMask;
            adapter.m_nIndex = qvl::ops::SendInterfaceIndex(name);
            return true;
        }
    }
    error = QStringLiteral("no usable network adapter '%1'").arg(name);
    return false;
}

bool OpenBroadcast(CSearchBroadcastSocket& socket, QString& error) {
    if (!socket.CreateSocket(PORT_HOST_BROADCAST)) {
        if (!socket.IsOpen())
            return Fail(socket, QStringLiteral("cannot open UDP port %1").arg(PORT_HOST_BROADCAST),
                        error);
        return Fail(socket, QStringLiteral("cannot allow broadcasts"), error);
    }
    WidenReceiveBuffer(socket);
    return true;
}

bool OpenMulticast(CSearchMulticastSocket& socket, const LinkAdapter& adapter, const QString& group,
                   QString& error) {
    // Opened first, so that a port in use is told apart from a group that cannot be joined.
    if (!socket.Create(PORT_HOST_MULTICAST, SOCK_DGRAM_TYPE, FD_READ, nullptr))
        return Fail(socket, QStringLiteral("cannot open UDP port %1").arg(PORT_HOST_MULTICAST),
                    error);
    // The search dialog's time-to-live and loopback as the window starts with them.
    constexpr int LOOPBACK = 1;
    if (!qvl::ops::JoinSearchGroup(socket, DEFAULT_MULTICAST_TTL, LOOPBACK, group,
                                   SearchedAdapters(adapter)))
        return Fail(socket, QStringLiteral("cannot join the group %1").arg(group), error);
    WidenReceiveBuffer(socket);
    return true;
}

bool OpenUnicast(CRequestSocket& socket, const LinkAdapter& adapter, QString& error) {
    // On all addresses unless an adapter is given: the reply comes back on whichever
    // interface the route to the device takes, and only from the device asked
    // (SetExpectedPeer).
    socket.SetSendInterface(adapter.m_nIndex);
    const QByteArray local = adapter.m_strIp.toLatin1();
    if (!socket.Create(PORT_HOST_UNICAST, SOCK_DGRAM_TYPE, FD_READ,
                       local.isEmpty() ? nullptr : local.constData()))
        return Fail(socket, QStringLiteral("cannot open UDP port %1").arg(PORT_HOST_UNICAST),
                    error);
    return true;
}

namespace {

template <typename TSocket>
bool SendQueryOutOfEach(TSocket& socket, const LinkAdapter& adapter, const QString& address,
                        unsigned port, QString& error) {
    uint8_t byQuery[QUERY_LENGTH];
    BuildQuery(byQuery);
    const std::vector<unsigned> interfaces = qvl::ops::SearchInterfaces(SearchedAdapters(adapter));
    if (!qvl::ops::SendOutOfEach(socket, byQuery, int(QUERY_LENGTH), address, port, interfaces))
        return SendFailure(socket, address, port, error);
    // Once for each interface it went out of.
    for (std::size_t i = 0; i < interfaces.size(); ++i)
        Trace(socket, true, address, port, byQuery, QUERY_LENGTH);
    return true;
}

} // namespace

bool SendSearchQuery(CSearchBroadcastSocket& socket, const LinkAdapter& adapter,
                     const QString& address, QString& error) {
    return SendQueryOutOfEach(socket, adapter, address, PORT_DEVICE_BROADCAST, error);
}

bool SendSearchQuery(CSearchMulticastSocket& socket, const LinkAdapter& adapter,
                     const QString& group, QString& error) {
    return SendQueryOutOfEach(socket, adapter, group, PORT_DEVICE_MULTICAST, error);
}

bool SendDatagram(CAsyncSocket& socket, const uint8_t* bytes, std::size_t length,
                  const QString& address, unsigned port, QString& error) {
    const QByteArray to = address.toLatin1();
    if (socket.SendTo(bytes, int(length), port, to.constData()) == SOCKET_ERROR) {
        error = QStringLiteral("cannot send to %1 port %2: %3")
                    .arg(address)
                    .arg(port)
                    .arg(SystemError(socket.GetLastError()));
        return false;
    }
    Trace(socket, true, address, port, bytes, length);
    return true;
}

Exchanged CDeviceLink::Exchange(const QString& ip, const uint8_t* request, std::size_t length,
                                int replyType, int waitMs, Datagram& reply, QString& error) {
    m_socket.DropPending();
    m_socket.SetExpectedPeer(ip, PORT_DEVICE_UNICAST);
    if (!SendDatagram(m_socket, request, length, ip, PORT_DEVICE_UNICAST, error))
        return Exchanged::SendFailed;
    if (replyType < 0)
        return Exchanged::Replied;
    bool bGot = false;
    WaitFor(
        m_socket,
        [&] {
            Datagram datagram;
            while (!bGot && m_socket.TakeNext(datagram)) {
                if (IsReplyOfType(datagram.m_byBytes.data(), datagram.m_nLength,
                                  uint8_t(replyType))) {
                    reply = datagram;
                    bGot = true;
                }
            }
            return bGot;
        },
        waitMs);
    return bGot ? Exchanged::Replied : Exchanged::NoReply;
}

bool CDeviceLink::Send(const QString& ip, const uint8_t* request, std::size_t length,
                       QString& error) {
    m_socket.DropPending();
    m_socket.SetExpectedPeer(ip, PORT_DEVICE_UNICAST);
    return SendDatagram(m_socket, request, length, ip, PORT_DEVICE_UNICAST, error);
}

Exchanged CDeviceLink::ReadBack(const QString& ip, Datagram& reply, QString& error) {
    constexpr int READ_BACK_INTERVAL_MS = 500;
    constexpr int nTries = (DEFAULT_REBOOT_PERIOD + 1) * 1000 / READ_BACK_INTERVAL_MS;
    uint8_t byQuery[QUERY_LENGTH];
    BuildQuery(byQuery);
    for (int n = 0; n < nTries; ++n) {
        const Exchanged got = Exchange(ip, byQuery, QUERY_LENGTH, MSG_DEVICE_INFO,
                                       READ_BACK_INTERVAL_MS, reply, error);
        if (got != Exchanged::NoReply)
            return got;
    }
    return Exchanged::NoReply;
}

} // namespace qvlctl

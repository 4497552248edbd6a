#include "cli/cli_link.h"

#include "cli/cli_trace.h"

#include "net/broadcast_socket.h"
#include "platform/host_address.h"
#include "protocol/operation_waits.h"

#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cstring>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// --trace: the datagram between this socket and the peer.
void Trace(const CLinkSocket& socket, bool bSent, const QString& peer, unsigned peerPort,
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

bool Fail(CLinkSocket& socket, const QString& what, QString& error) {
    error = what + QStringLiteral(": ") + SystemError(socket.GetLastError());
    socket.Close();
    return false;
}

} // namespace

void CLinkSocket::SetExpectedPeer(const QString& address, unsigned port) {
    m_strExpectedAddress = address;
    m_nExpectedPort = port;
}

void CLinkSocket::OnReceive(int errorCode) {
    Datagram datagram;
    datagram.m_byBytes.fill(0xCC);
    const int n = ReceiveFrom(datagram.m_byBytes.data(), int(datagram.m_byBytes.size()),
                              datagram.m_strSender, datagram.m_nSenderPort, 0);
    datagram.m_nLength = n;
    if (n != SOCKET_ERROR)
        Trace(*this, false, datagram.m_strSender, datagram.m_nSenderPort, datagram.m_byBytes.data(),
              std::size_t(n));
    const bool bFromPeer =
        m_strExpectedAddress.isEmpty() ||
        (datagram.m_strSender == m_strExpectedAddress && datagram.m_nSenderPort == m_nExpectedPort);
    if (n != SOCKET_ERROR && bFromPeer && IsTaggedDatagram(datagram.m_byBytes.data(), n) &&
        m_pending.size() < PENDING_MAX) {
        m_pending.push_back(datagram);
        if (m_onDatagram)
            m_onDatagram();
    }
    CAsyncSocket::OnReceive(errorCode);
}

bool CLinkSocket::TakeNext(Datagram& datagram) {
    if (m_pending.empty())
        return false;
    datagram = m_pending.front();
    m_pending.pop_front();
    return true;
}

bool WaitFor(CLinkSocket& socket, const std::function<bool()>& done, int timeoutMs,
             const std::function<bool()>& restart) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    socket.m_onDatagram = [&] {
        if (done())
            loop.quit();
        else if (restart && restart())
            deadline.start(timeoutMs);
    };
    deadline.start(timeoutMs);
    loop.exec();
    socket.m_onDatagram = nullptr;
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
            adapter.m_nIndex = CAsyncSocket::IsLoopbackOnly() ? 0 : AdapterIndex(name);
            return true;
        }
    }
    error = QStringLiteral("no usable network adapter '%1'").arg(name);
    return false;
}

bool OpenBroadcast(CLinkSocket& socket, const LinkAdapter& adapter, QString& error) {
    socket.SetSendInterface(adapter.m_nIndex);
    if (!socket.Create(PORT_HOST_BROADCAST, SOCK_DGRAM_TYPE, FD_READ))
        return Fail(socket, QStringLiteral("cannot open UDP port %1").arg(PORT_HOST_BROADCAST),
                    error);
    int nOn = 1;
    if (!socket.SetSockOpt(SO_BROADCAST, &nOn, sizeof nOn, SOL_SOCKET))
        return Fail(socket, QStringLiteral("cannot allow broadcasts"), error);
    return true;
}

bool OpenMulticast(CLinkSocket& socket, const LinkAdapter& adapter, const QString& group,
                   QString& error) {
    socket.SetSendInterface(adapter.m_nIndex);
    if (!socket.Create(PORT_HOST_MULTICAST, SOCK_DGRAM_TYPE, FD_READ))
        return Fail(socket, QStringLiteral("cannot open UDP port %1").arg(PORT_HOST_MULTICAST),
                    error);
    ip_mreq mreq{};
    mreq.imr_multiaddr.s_addr = InetAddr(group);
    mreq.imr_interface.s_addr =
        adapter.m_strName.isEmpty() ? htonl(INADDR_ANY) : InetAddr(adapter.m_strIp);
    if (!socket.SetSockOpt(IP_ADD_MEMBERSHIP, &mreq, sizeof mreq, IPPROTO_IP))
        return Fail(socket, QStringLiteral("cannot join the group %1").arg(group), error);
    int nTtl = DEFAULT_MULTICAST_TTL;
    if (!socket.SetSockOpt(IP_MULTICAST_TTL, &nTtl, sizeof nTtl, IPPROTO_IP))
        return Fail(socket, QStringLiteral("cannot set the multicast time-to-live"), error);
    return true;
}

bool OpenUnicast(CLinkSocket& socket, const LinkAdapter& adapter, QString& error) {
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

bool SendDatagram(CLinkSocket& socket, const uint8_t* bytes, std::size_t length,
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

Exchanged CDeviceLink::Poll(const QString& ip, Datagram& reply, QString& error) {
    uint8_t byQuery[QUERY_LENGTH];
    BuildQuery(byQuery);
    return Exchange(ip, byQuery, QUERY_LENGTH, MSG_DEVICE_INFO,
                    WaitMs(StatusPollTicks(DEFAULT_SEARCH_PERIOD), STATUS_POLL_TICK_MS), reply,
                    error);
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

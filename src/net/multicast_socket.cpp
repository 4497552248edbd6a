#include "net/multicast_socket.h"

#include "platform/host_address.h"
#include "platform/notice.h"

#include <cstring>

using qvl::protocol::MAX_DATAGRAM;

CMulticastSocket::CMulticastSocket() : m_nSenderPort(0), m_nLocalPort(0), m_bFilterOwnDatagrams(0) {
    std::memset(&m_addrDest, 0, sizeof m_addrDest);
    std::memset(&m_mreq, 0, sizeof m_mreq);
}

bool CMulticastSocket::JoinMulticastGroup(int ttl, int loopback, const QString& group,
                                          unsigned port) {
    if (!IsOpen() && !Create(port, SOCK_DGRAM_TYPE, FD_READ, nullptr))
        return false;
    uint32_t networkOrder = 0;
    if (!InetAton(group, networkOrder))
        networkOrder = INADDR_NONE;
    const std::vector<uint32_t> wanted =
        m_vecInterfaces.empty() ? std::vector<uint32_t>{htonl(INADDR_ANY)} : m_vecInterfaces;
    const bool bJoined = m_mreq.imr_multiaddr.s_addr != 0;
    if (!bJoined || m_mreq.imr_multiaddr.s_addr != networkOrder || m_vecJoinedOn != wanted) {
        // Another group or other interfaces than those joined: leave them first, so that
        // their traffic stops.
        if (bJoined) {
            for (uint32_t local : m_vecJoinedOn) {
                ip_mreq leave = m_mreq;
                leave.imr_interface.s_addr = local;
                SetSockOpt(IP_DROP_MEMBERSHIP, &leave, sizeof leave, IPPROTO_IP);
            }
        }
        std::memset(&m_mreq, 0, sizeof m_mreq);
        m_vecJoinedOn.clear();
        for (uint32_t local : wanted) {
            ip_mreq join{};
            join.imr_multiaddr.s_addr = networkOrder;
            join.imr_interface.s_addr = local;
            if (!SetSockOpt(IP_ADD_MEMBERSHIP, &join, sizeof join, IPPROTO_IP))
                continue;
            if (m_vecJoinedOn.empty())
                m_mreq = join;
            m_vecJoinedOn.push_back(local);
        }
        if (m_vecJoinedOn.empty())
            return false;
        EnableArrivalInterface();
    }
    if (!SetMulticastTtl(ttl))
        ShowNotice(QStringLiteral("Warning! Error Setting TTL"));
    SetMulticastLoopback(loopback);
    return true;
}

void CMulticastSocket::ForgetGroup() {
    std::memset(&m_mreq, 0, sizeof m_mreq);
    m_vecJoinedOn.clear();
}

bool CMulticastSocket::SetMulticastTtl(int ttl) {
    return SetSockOpt(IP_MULTICAST_TTL, &ttl, sizeof ttl, IPPROTO_IP);
}

void CMulticastSocket::SetMulticastLoopback(int loopback) {
    if (SetSockOpt(IP_MULTICAST_LOOP, &loopback, sizeof loopback, IPPROTO_IP) || loopback != 0) {
        m_bFilterOwnDatagrams = 0;
        return;
    }
    // The system loops our own queries back to us: recognise them by their sender instead.
    // Without an address for this host there is nothing to compare with, so no filter.
    QString strLocal = GetHostAddress().ip;
    if (strLocal.isEmpty())
        return;
    QString strBound;
    unsigned nPort = 0;
    if (!GetSockName(strBound, nPort))
        nPort = 0;
    m_strLocalAddress = strLocal;
    m_nLocalPort = nPort;
    m_bFilterOwnDatagrams = 1;
}

bool CMulticastSocket::SendDatagram(const void* buffer, int length, const QString& address,
                                    unsigned port) {
    std::memset(&m_addrDest, 0, sizeof m_addrDest);
    m_addrDest.sin_family = AF_INET;
    m_addrDest.sin_addr.s_addr = InetAddr(address);
    m_addrDest.sin_port = htons(static_cast<uint16_t>(port));
    // A mistyped group would read as 255.255.255.255 and turn the query into a broadcast.
    uint32_t networkOrder = 0;
    if (!InetAton(address, networkOrder))
        return false;
    return SendTo(buffer, length, reinterpret_cast<const sockaddr*>(&m_addrDest), sizeof m_addrDest,
                  0) != SOCKET_ERROR;
}

void CMulticastSocket::OnReceive(int errorCode) {
    const int n = ReceiveFrom(WriteSlot(), int(MAX_DATAGRAM), m_strSenderAddress, m_nSenderPort, 0);
    if (n == SOCKET_ERROR) {
        Store(n, 0);
        // The box runs a nested event loop in which more datagrams arrive; a flood of bad
        // ones must not stack a box per datagram.
        if (!m_bErrorBoxOpen) {
            m_bErrorBoxOpen = true;
            ShowNotice(QStringLiteral("Error receiving data from the host group"));
            m_bErrorBoxOpen = false;
        }
    } else if (m_bFilterOwnDatagrams == 1 && m_strSenderAddress == m_strLocalAddress &&
               m_nSenderPort == m_nLocalPort) {
        // Our own query, looped back: not a reply.
        Ignore(n);
    } else {
        Store(n, GetArrivalInterface());
    }
    CAsyncSocket::OnReceive(errorCode);
}

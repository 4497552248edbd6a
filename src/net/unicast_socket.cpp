#include "net/unicast_socket.h"

#include <algorithm>
#include <cstring>

using qvl::protocol::MAX_DATAGRAM;

CUnicastSocket::CUnicastSocket() : m_nSenderPort(0), m_nLength(-1), m_bReceived(0) {
    std::memset(m_byBuffer, 0xCC, sizeof m_byBuffer);
}

void CUnicastSocket::ResetSlot() {
    m_nLength = -1;
    std::memset(m_byBuffer, 0xCC, sizeof m_byBuffer);
}

void CUnicastSocket::Consume() {
    ResetSlot();
    m_bReceived = 0;
}

void CUnicastSocket::Store(const uint8_t* bytes, int n) {
    n = std::min(n, int(MAX_DATAGRAM));
    std::memcpy(m_byBuffer, bytes, std::size_t(n));
    m_nLength = n;
    m_bReceived = 1;
}

void CUnicastSocket::SetExpectedPeer(const QString& address, unsigned port) {
    m_strExpectedAddress = address;
    m_nExpectedPort = port;
}

void CUnicastSocket::ClearExpectedPeer() {
    m_strExpectedAddress.clear();
    m_nExpectedPort = 0;
}

void CUnicastSocket::OnReceive(int errorCode) {
    // Read aside first: a datagram that is not taken must leave a waiting reply as it was.
    uint8_t byScratch[MAX_DATAGRAM];
    QString strSender;
    unsigned nSenderPort = 0;
    const int n = ReceiveFrom(byScratch, int(MAX_DATAGRAM), strSender, nSenderPort, 0);
    const bool bFromPeer = m_strExpectedAddress.isEmpty() ||
                           (strSender == m_strExpectedAddress && nSenderPort == m_nExpectedPort);
    const bool bReplyWaiting = m_bReceived == 1 && m_nLength >= 0;
    // Every reply of the protocol begins with the tag and fits the slot; the first one stays
    // until the owner has consumed it.
    if (n != SOCKET_ERROR && bFromPeer && !bReplyWaiting && IsTaggedDatagram(byScratch, n)) {
        Store(byScratch, n);
        m_strSenderAddress = strSender;
        m_nSenderPort = nSenderPort;
    } else if (n != SOCKET_ERROR || GetLastError() == QVL_EMSGSIZE) {
        ++m_nDropped;
    }
    CAsyncSocket::OnReceive(errorCode);
}

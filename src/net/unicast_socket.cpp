#include "net/unicast_socket.h"

#include <QMutexLocker>

#include <cstring>

CUnicastSocket::CUnicastSocket() : m_nSenderPort(0), m_nLength(-1), m_bReceived(0) {
    std::memset(m_byBuffer, 0xCC, sizeof m_byBuffer);
}

void CUnicastSocket::ResetSlot() {
    m_nLength = -1;
    std::memset(m_byBuffer, 0xCC, sizeof m_byBuffer);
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
    if (m_strExpectedAddress.isEmpty()) {
        m_nLength = ReceiveFrom(m_byBuffer, SLOT_BYTES, m_strSenderAddress, m_nSenderPort, 0);
    } else {
        // A stray datagram must not destroy a reply still waiting to be consumed, so it is
        // read aside and its sender checked before the slot is touched.
        uint8_t byScratch[SLOT_BYTES];
        QString strSender;
        unsigned nSenderPort = 0;
        const int n = ReceiveFrom(byScratch, SLOT_BYTES, strSender, nSenderPort, 0);
        const bool bSenderKnown = n != SOCKET_ERROR || GetLastError() == QVL_EMSGSIZE;
        if (!bSenderKnown || strSender != m_strExpectedAddress || nSenderPort != m_nExpectedPort) {
            CAsyncSocket::OnReceive(errorCode);
            return;
        }
        m_nLength = n;
        m_strSenderAddress = strSender;
        m_nSenderPort = nSenderPort;
        if (n != SOCKET_ERROR)
            std::memcpy(m_byBuffer, byScratch, static_cast<size_t>(n));
    }
    if (m_nLength != SOCKET_ERROR) {
        // Every reply of the protocol begins with the tag; nothing else is taken.
        if (IsTaggedDatagram(m_byBuffer, m_nLength)) {
            QMutexLocker lock(&m_csReceived);
            m_bReceived = 1;
        } else {
            std::memset(m_byBuffer, 0xCC, SLOT_BYTES);
        }
    }
    CAsyncSocket::OnReceive(errorCode);
}

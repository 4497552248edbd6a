#pragma once

#include "net/broadcast_socket.h"

#include <netinet/in.h>

// Search by multicast: local port 25121, sends to the group, port 25123.
class CMulticastSocket : public CAsyncSocket {
public:
    CMulticastSocket();

    bool JoinMulticastGroup(int ttl, int loopback, const QString& group, unsigned port);
    bool SetMulticastTtl(int ttl);
    void SetMulticastLoopback(int loopback);
    bool SendDatagram(const void* buffer, int length, const QString& address, unsigned port);
    void OnReceive(int errorCode) override;
    void ResetRing();

    int m_bReceived;
    int m_nWriteIndex;
    int32_t m_nLength[RING_SLOTS];
    uint8_t m_byBuffer[RING_SLOTS][SLOT_BYTES];
    sockaddr_in m_addrDest;
    ip_mreq m_mreq;
    unsigned m_nSenderPort;
    QString m_strSenderAddress;
    unsigned m_nLocalPort;
    QString m_strLocalAddress;
    int m_bFilterOwnDatagrams;

private:
    bool m_bErrorBoxOpen = false; // one "Error receiving ..." box at a time
};

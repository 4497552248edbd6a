#pragma once

#include "net/broadcast_socket.h"

#include <netinet/in.h>

#include <vector>

// Search by multicast: local port 25121, sends to the group, port 25123.
class CMulticastSocket : public CAsyncSocket {
public:
    CMulticastSocket();

    // Opens the socket when it is not open yet and joins the group, leaving the group joined
    // before when it is another; then applies the time-to-live and loopback. Called again,
    // it repeats a join that failed and brings the options up to date.
    bool JoinMulticastGroup(int ttl, int loopback, const QString& group, unsigned port);
    // The local addresses (network order) the group is joined on; none: the system's choice.
    // A change takes effect at the next join.
    void SetGroupInterfaces(std::vector<uint32_t> addresses) {
        m_vecInterfaces = std::move(addresses);
    }
    // After Close: no group counts as joined.
    void ForgetGroup();
    bool SetMulticastTtl(int ttl);
    void SetMulticastLoopback(int loopback);
    bool SendDatagram(const void* buffer, int length, const QString& address, unsigned port);
    void OnReceive(int errorCode) override;
    void ResetRing();

    int m_bReceived;
    int m_nWriteIndex;
    int32_t m_nLength[RING_SLOTS];
    unsigned m_nArrival[RING_SLOTS] = {}; // the interface each slot's datagram came in on
    uint8_t m_byBuffer[RING_SLOTS][qvl::protocol::MAX_DATAGRAM];
    sockaddr_in m_addrDest;
    ip_mreq m_mreq;
    unsigned m_nSenderPort;
    QString m_strSenderAddress;
    unsigned m_nLocalPort;
    QString m_strLocalAddress;
    int m_bFilterOwnDatagrams;
    unsigned m_nDropped = 0;  // datagrams read and not taken
    unsigned m_nAccepted = 0; // datagrams taken since the last ResetRing

private:
    // The half megabyte of slots is first written by the owner's ResetRing before a search,
    // or else before the first datagram is stored: a fresh socket has every length -1, so no
    // slot byte is read before, and the program's start-up does not page in the ring in front
    // of its first paint.
    void FillRingBeforeFirstUse();
    bool m_bRingFilled = false;
    std::vector<uint32_t> m_vecInterfaces;
    std::vector<uint32_t> m_vecJoinedOn; // where m_mreq's group is joined
    bool m_bErrorBoxOpen = false;        // one "Error receiving ..." box at a time
};

#pragma once

#include "net/broadcast_socket.h"

#include <netinet/in.h>

#include <vector>

// Search by multicast: local port 25121, sends to the group, port 25123.
class CMulticastSocket : public CAsyncSocket, public CDatagramRing {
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

    sockaddr_in m_addrDest;
    ip_mreq m_mreq;
    unsigned m_nSenderPort;
    QString m_strSenderAddress;
    unsigned m_nLocalPort;
    QString m_strLocalAddress;
    int m_bFilterOwnDatagrams;

private:
    std::vector<uint32_t> m_vecInterfaces;
    std::vector<uint32_t> m_vecJoinedOn; // where m_mreq's group is joined
    bool m_bErrorBoxOpen = false;        // one "Error receiving ..." box at a time
};

#pragma once

#include "net/broadcast_socket.h"

// IP search and every request to one device: local port 25125 on the host's address,
// sends to the device, port 25124.
class CUnicastSocket : public CAsyncSocket {
public:
    CUnicastSocket();

    void OnReceive(int errorCode) override;
    // Length -1, the 2000 bytes 0xCC. Does not touch m_bReceived.
    void ResetSlot();
    // Replies are taken only from the peer the last request went to; a datagram from any
    // other address or port is dropped and leaves the slot as it was. So is every datagram
    // that arrives while a reply waits, and one that is untagged or longer than the slot.
    void SetExpectedPeer(const QString& address, unsigned port);
    void ClearExpectedPeer();

    uint8_t m_byBuffer[qvl::protocol::MAX_DATAGRAM];
    QString m_strSenderAddress;
    unsigned m_nSenderPort;
    int32_t m_nLength;
    int m_bReceived;
    QMutex m_csReceived;
    unsigned m_nDropped = 0; // datagrams read and not taken

private:
    QString m_strExpectedAddress; // empty: any sender
    unsigned m_nExpectedPort = 0;
};

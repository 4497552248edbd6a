#pragma once

#include "net/broadcast_socket.h"

// IP search and every request to one device: local port 25125 on the host's address,
// sends to the device, port 25124. The socket lives on the UI thread, as does everything
// that reads its slot (the timer ticks), so the slot and its flag need no lock.
class CUnicastSocket : public CAsyncSocket {
public:
    CUnicastSocket();

    void OnReceive(int errorCode) override;
    // Length -1, the 2000 bytes 0xCC. Does not touch the received flag.
    void ResetSlot();
    // A reply was consumed: the slot is reset and the flag cleared.
    void Consume();
    void ClearReceived() { m_bReceived = 0; }
    // Replies are taken only from the peer the last request went to; a datagram from any
    // other address or port is dropped and leaves the slot as it was. So is every datagram
    // that arrives while a reply waits, and one that is untagged or longer than the slot.
    void SetExpectedPeer(const QString& address, unsigned port);
    void ClearExpectedPeer();
    // A datagram taken as the reply: n bytes (at most the slot's size) into the slot.
    void Store(const uint8_t* bytes, int n);

    const uint8_t* Buffer() const { return m_byBuffer; }
    int Length() const { return m_nLength; }
    int Received() const { return m_bReceived; }
    unsigned Dropped() const { return m_nDropped; }

    QString m_strSenderAddress;
    unsigned m_nSenderPort;

private:
    uint8_t m_byBuffer[qvl::protocol::MAX_DATAGRAM];
    int32_t m_nLength;
    int m_bReceived;
    unsigned m_nDropped = 0;      // datagrams read and not taken
    QString m_strExpectedAddress; // empty: any sender
    unsigned m_nExpectedPort = 0;
};

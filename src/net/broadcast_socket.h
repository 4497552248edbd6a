#pragma once
// The three UDP endpoints of the device protocol. Each stores what it receives and raises a
// flag; the main dialog polls the stores from its timer.

#include "platform/async_socket.h"
#include "protocol/message.h"

#include <QMutex>
#include <QString>

#include <cstdint>

constexpr int RING_SLOTS = 256;

// The header test of all three sockets: the datagram of length bytes in slot begins with the
// protocol tag. A datagram shorter than the tag never passes, whatever an earlier datagram
// left in the slot's later bytes.
bool IsTaggedDatagram(const uint8_t* slot, int length);

// The store of the two search sockets: RING_SLOTS datagrams, written in turn.
class CDatagramRing {
public:
    // Write index 0, every length -1, every byte 0xCC.
    void ResetRing();

    int m_bReceived = 0;
    int m_nWriteIndex = 0;
    int32_t m_nLength[RING_SLOTS];
    unsigned m_nArrival[RING_SLOTS] = {}; // the interface each slot's datagram came in on
    uint8_t m_byBuffer[RING_SLOTS][qvl::protocol::MAX_DATAGRAM];
    unsigned m_nDropped = 0;  // datagrams read and not taken
    unsigned m_nAccepted = 0; // datagrams taken since the last ResetRing

protected:
    CDatagramRing();
    // The half megabyte of slots is first written by the owner's ResetRing before a search,
    // or else before the first datagram is stored: a fresh socket has every length -1, so no
    // slot byte is read before, and the program's start-up does not page in the ring in front
    // of its first paint.
    void FillRingBeforeFirstUse();
    // The write slot holds n bytes just read: a tagged datagram is taken, anything else is
    // wiped and counted as dropped.
    void TakeOrDrop(int n, unsigned arrival);

private:
    bool m_bRingFilled = false;
};

// Search by broadcast: local port 25120, sends to the broadcast address, port 25122.
class CBroadcastSocket : public CAsyncSocket, public CDatagramRing {
public:
    CBroadcastSocket();

    bool CreateSocket(unsigned port);
    bool SendDatagram(const void* buffer, int length, const QString& address, unsigned port);
    void OnReceive(int errorCode) override;

    QString m_strSenderAddress;
    unsigned m_nSenderPort;
    sockaddr_in m_addrDest;
};

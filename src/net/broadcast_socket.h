#pragma once
// The three UDP endpoints of the device protocol. Each stores what it receives and raises a
// flag; the main dialog polls the stores from its timer.

#include "platform/async_socket.h"
#include "protocol/message.h"

#include <QString>

#include <cstdint>
#include <unordered_set>

constexpr int RING_SLOTS = 256;
// The most distinct keys a ring counts between two resets.
constexpr std::size_t RING_KEY_LIMIT = 65536;

// The header test of all three sockets: the datagram of length bytes in slot begins with the
// protocol tag. A datagram shorter than the tag never passes, whatever an earlier datagram
// left in the slot's later bytes.
bool IsTaggedDatagram(const uint8_t* slot, int length);

// A datagram the consumer takes from a ring: bytes is null while it has not come.
struct RingDatagram {
    const uint8_t* bytes = nullptr;
    int length = -1;
    unsigned arrival = 0; // the interface it came in on (0: unknown)
    explicit operator bool() const { return bytes != nullptr; }
};

// The store of the two search sockets: RING_SLOTS datagrams, written in turn. Only the ring
// moves its counters, so the write index, the count taken and the lengths stay in step.
class CDatagramRing {
public:
    // Write index 0, nothing taken, every length -1, every byte 0xCC.
    void Reset();

    // The socket's side: the slot the next datagram is read into, then what the read gave.
    uint8_t* WriteSlot();
    // n bytes were read into the write slot (-1: a receive error, the slot then reads as
    // empty): a tagged datagram is taken and the write index moves on; anything else is
    // wiped and counted as dropped, and the next datagram lands in the same slot.
    void Store(int n, unsigned arrival);
    // n bytes were read and are no reply (our own query looped back): the slot's length
    // keeps n, and the write index stays.
    void Ignore(int n);

    // The consumer's side. It keeps its own read position: index counts the datagrams taken
    // since the reset, and the one at index is there once the socket has taken that many.
    RingDatagram Take(unsigned index) const;
    // A reply was consumed.
    void ClearReceived() { m_bReceived = 0; }

    // The owner's key of a datagram worth counting (a device's MAC), false for one it does
    // not count. Every datagram taken is counted by its key, once per key since the reset
    // and up to RING_KEY_LIMIT keys, so that the owner learns how many answered even where
    // the ring wrapped over datagrams it had not read yet.
    using KeyOf = bool (*)(const uint8_t* bytes, int length, uint64_t& key);
    void SetKeyOf(KeyOf keyOf) { m_fnKeyOf = keyOf; }
    const std::unordered_set<uint64_t>& Keys() const { return m_setKeys; }

    int Received() const { return m_bReceived; }
    int WriteIndex() const { return m_nWriteIndex; }
    int Length(int slot) const { return m_nLength[slot]; }
    const uint8_t* Slot(int slot) const { return m_byBuffer[slot]; }
    unsigned Accepted() const { return m_nAccepted; }
    unsigned Dropped() const { return m_nDropped; }

protected:
    CDatagramRing();

private:
    int m_bReceived = 0;
    int m_nWriteIndex = 0;
    int32_t m_nLength[RING_SLOTS];
    unsigned m_nArrival[RING_SLOTS] = {}; // the interface each slot's datagram came in on
    uint8_t m_byBuffer[RING_SLOTS][qvl::protocol::MAX_DATAGRAM];
    unsigned m_nDropped = 0;  // datagrams read and not taken
    unsigned m_nAccepted = 0; // datagrams taken since the last Reset
    // The half megabyte of slots is first written by the owner's Reset before a search, or
    // else before the first datagram is read: a fresh socket has every length -1, so no slot
    // byte is read before, and the program's start-up does not page in the ring in front of
    // its first paint.
    bool m_bRingFilled = false;
    KeyOf m_fnKeyOf = nullptr;
    std::unordered_set<uint64_t> m_setKeys;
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

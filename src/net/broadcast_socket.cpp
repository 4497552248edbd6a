#include "net/broadcast_socket.h"

#include "protocol/message.h"

#include <cstring>

using qvl::protocol::MAX_DATAGRAM;

bool IsTaggedDatagram(const uint8_t* slot, int length) {
    return length >= static_cast<int>(qvl::protocol::TAG_LENGTH) &&
           qvl::protocol::HasProtocolTag(slot);
}

CDatagramRing::CDatagramRing() {
    // Bytes of 0xFF make each 32-bit entry 0xFFFFFFFF, which is -1.
    std::memset(m_nLength, 0xFF, sizeof m_nLength);
}

void CDatagramRing::Reset() {
    m_nWriteIndex = 0;
    m_nAccepted = 0;
    m_setKeys.clear();
    std::memset(m_nLength, 0xFF, sizeof m_nLength);
    std::memset(m_byBuffer, 0xCC, sizeof m_byBuffer);
    m_bRingFilled = true;
}

uint8_t* CDatagramRing::WriteSlot() {
    if (!m_bRingFilled)
        Reset();
    return m_byBuffer[m_nWriteIndex];
}

void CDatagramRing::Store(int n, unsigned arrival) {
    const int w = m_nWriteIndex;
    m_nLength[w] = n;
    if (n < 0)
        return;
    // Every reply of the protocol begins with the tag; the search sockets take nothing else.
    if (IsTaggedDatagram(m_byBuffer[w], n)) {
        m_nArrival[w] = arrival;
        m_bReceived = 1;
        m_nWriteIndex = (w + 1) % RING_SLOTS;
        ++m_nAccepted;
        uint64_t key = 0;
        if (m_fnKeyOf && m_setKeys.size() < RING_KEY_LIMIT && m_fnKeyOf(m_byBuffer[w], n, key))
            m_setKeys.insert(key);
    } else {
        std::memset(m_byBuffer[w], 0xCC, MAX_DATAGRAM);
        ++m_nDropped;
    }
}

void CDatagramRing::Ignore(int n) {
    m_nLength[m_nWriteIndex] = n;
    ++m_nDropped;
}

RingDatagram CDatagramRing::Take(unsigned index) const {
    // Only slots the socket has taken into count: the one it writes next may hold a
    // datagram it refused.
    if (index >= m_nAccepted)
        return {};
    const unsigned slot = index % RING_SLOTS;
    return {m_byBuffer[slot], m_nLength[slot], m_nArrival[slot]};
}

CBroadcastSocket::CBroadcastSocket() : m_nSenderPort(0) {
    std::memset(&m_addrDest, 0, sizeof m_addrDest);
}

bool CBroadcastSocket::CreateSocket(unsigned port) {
    if (!Create(port, SOCK_DGRAM_TYPE, FD_READ | FD_WRITE, nullptr))
        return false;
    int nOn = 1;
    EnableArrivalInterface();
    return SetSockOpt(SO_BROADCAST, &nOn, sizeof nOn, SOL_SOCKET);
}

bool CBroadcastSocket::SendDatagram(const void* buffer, int length, const QString& address,
                                    unsigned port) {
    m_addrDest.sin_family = AF_INET;
    m_addrDest.sin_addr.s_addr = InetAddr(address);
    m_addrDest.sin_port = htons(static_cast<uint16_t>(port));
    // inet_addr turns text that is no address into 255.255.255.255; a typo must not become
    // a broadcast, so only real address text is sent to.
    uint32_t networkOrder = 0;
    if (!InetAton(address, networkOrder))
        return false;
    return SendTo(buffer, length, reinterpret_cast<const sockaddr*>(&m_addrDest), sizeof m_addrDest,
                  0) >= 0;
}

void CBroadcastSocket::OnReceive(int errorCode) {
    const int n = ReceiveFrom(WriteSlot(), int(MAX_DATAGRAM), m_strSenderAddress, m_nSenderPort, 0);
    Store(n, GetArrivalInterface());
    CAsyncSocket::OnReceive(errorCode);
}

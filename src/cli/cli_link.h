#pragma once
// The command line's side of the device protocol: one socket per use (broadcast search,
// multicast search, requests to one device) on the window's local ports, and waits that run
// a QCoreApplication's event loop until an answer comes or the time is up.

#include "platform/async_socket.h"
#include "protocol/message.h"

#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

namespace qvlctl {

struct Datagram {
    // As the window's receive buffers hold it: the bytes a short reply does not reach are 0xCC.
    std::array<uint8_t, qvl::protocol::MAX_DATAGRAM> m_byBytes;
    int m_nLength = 0;
    QString m_strSender;
    unsigned m_nSenderPort = 0;
};

// Takes datagrams that begin with the protocol tag, only from the expected peer when one is
// set, and queues them (at most PENDING_MAX; later ones are dropped until some are taken).
class CLinkSocket : public CAsyncSocket {
public:
    static constexpr std::size_t PENDING_MAX = 1024;

    void SetExpectedPeer(const QString& address, unsigned port);
    void OnReceive(int errorCode) override;
    bool TakeNext(Datagram& datagram);
    void DropPending() { m_pending.clear(); }

    std::function<void()> m_onDatagram; // called after a datagram was queued

private:
    std::deque<Datagram> m_pending;
    QString m_strExpectedAddress; // empty: any sender
    unsigned m_nExpectedPort = 0;
};

// Runs the event loop until done() holds (checked after every queued datagram) or timeoutMs
// pass. restart(): when it returns true after a datagram, the time starts again (a search's
// quiet time). Returns done().
bool WaitFor(CLinkSocket& socket, const std::function<bool()>& done, int timeoutMs,
             const std::function<bool()>& restart = {});

// Every socket opened afterwards works on that interface alone: the unicast socket on its
// address, the group joined on it, every datagram sent out of it. False with the reason when
// the interface is not up with an IPv4 address that can carry replies.
bool UseAdapter(const QString& name, QString& error);
// The address of the interface UseAdapter chose; empty when none was.
QString ChosenAdapterAddress();

// Socket set-up; false with the reason (the system's error text) in error.
bool OpenBroadcast(CLinkSocket& socket, QString& error);
bool OpenMulticast(CLinkSocket& socket, const QString& group, QString& error);
bool OpenUnicast(CLinkSocket& socket, QString& error);
bool SendDatagram(CLinkSocket& socket, const uint8_t* bytes, std::size_t length,
                  const QString& address, unsigned port, QString& error);

} // namespace qvlctl

#pragma once
// The command line's side of the device protocol: the window's three sockets (net/, opened as
// ops/link_sockets opens them), each handing every datagram it stores on to a queue at once,
// and waits that run a QCoreApplication's event loop until an answer comes or the time is up.

#include "cli/cli_context.h"
#include "net/broadcast_socket.h"
#include "net/multicast_socket.h"
#include "net/unicast_socket.h"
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

// The datagrams a socket took, in order (at most PENDING_MAX; later ones are dropped until
// some are taken).
class CDatagramQueue {
public:
    static constexpr std::size_t PENDING_MAX = 1024;

    bool TakeNext(Datagram& datagram);
    void DropPending() { m_pending.clear(); }

    std::function<void()> m_onDatagram; // called after a datagram was queued

protected:
    void Queue(const uint8_t* bytes, int length, const QString& sender, unsigned port);

private:
    std::deque<Datagram> m_pending;
};

// The window's search sockets: each datagram the ring takes is queued as it arrives, so that
// the ring never wraps, however many devices answer.
class CSearchBroadcastSocket : public CBroadcastSocket, public CDatagramQueue {
public:
    void OnReceive(int errorCode) override;

private:
    unsigned m_nQueued = 0;
};

class CSearchMulticastSocket : public CMulticastSocket, public CDatagramQueue {
public:
    void OnReceive(int errorCode) override;

private:
    unsigned m_nQueued = 0;
};

// The window's unicast socket: replies from the peer asked alone; the slot is emptied into
// the queue as each arrives.
class CRequestSocket : public CUnicastSocket, public CDatagramQueue {
public:
    void OnReceive(int errorCode) override;
};

// Runs the event loop until done() holds (checked after every queued datagram) or timeoutMs
// pass. restart(): when it returns true after a datagram, the time starts again (a search's
// quiet time). Returns done().
bool WaitFor(CDatagramQueue& queue, const std::function<bool()>& done, int timeoutMs,
             const std::function<bool()>& restart = {});

// Every socket opened with the adapter works on that interface alone: the unicast socket on
// its address, the group joined on it, every datagram sent out of it. False with the reason
// when the interface is not up with an IPv4 address that can carry replies.
bool UseAdapter(const QString& name, LinkAdapter& adapter, QString& error);

// Socket set-up; false with the reason (the system's error text) in error.
bool OpenBroadcast(CSearchBroadcastSocket& socket, QString& error);
bool OpenMulticast(CSearchMulticastSocket& socket, const LinkAdapter& adapter, const QString& group,
                   QString& error);
bool OpenUnicast(CRequestSocket& socket, const LinkAdapter& adapter, QString& error);
// One search query out of each interface the adapter choice searches.
bool SendSearchQuery(CSearchBroadcastSocket& socket, const LinkAdapter& adapter,
                     const QString& address, QString& error);
bool SendSearchQuery(CSearchMulticastSocket& socket, const LinkAdapter& adapter,
                     const QString& group, QString& error);
bool SendDatagram(CAsyncSocket& socket, const uint8_t* bytes, std::size_t length,
                  const QString& address, unsigned port, QString& error);

// What one request to a device came to.
enum class Exchanged {
    Replied,    // the reply awaited came
    NoReply,    // none came in time
    SendFailed, // the request could not be sent (error set)
};

// Requests to one device at a time on the unicast socket, each with the window's wait.
class CDeviceLink {
public:
    explicit CDeviceLink(const LinkAdapter& adapter) : m_adapter(adapter) {}

    bool Open(QString& error) { return OpenUnicast(m_socket, m_adapter, error); }

    // Sends the request to ip and waits up to waitMs for a reply of the type from there;
    // a replyType below 0 awaits nothing (Replied once sent).
    Exchanged Exchange(const QString& ip, const uint8_t* request, std::size_t length, int replyType,
                       int waitMs, Datagram& reply, QString& error);
    // Sends the request to ip and takes replies from there alone; each is queued as it comes
    // (the caller runs the event loop).
    bool Send(const QString& ip, const uint8_t* request, std::size_t length, QString& error);
    CRequestSocket& Socket() { return m_socket; }
    // After a setup: queries ip until it answers or the window's wait before its new search
    // is over (the device restarts first).
    Exchanged ReadBack(const QString& ip, Datagram& reply, QString& error);

private:
    const LinkAdapter& m_adapter;
    CRequestSocket m_socket;
};

} // namespace qvlctl

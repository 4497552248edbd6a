/*
 * Wraps a non-blocking IPv4 socket and lets Qt's event loop announce incoming data. Create binds
 * the descriptor and sets up a notifier; when that fires, DispatchReceive switches it off and
 * calls OnReceive, and the ReceiveFrom made there switches it on again and reads one datagram.
 * Create, the option calls, SendTo and ReceiveFrom leave an errno value for GetLastError when they
 * fail. The loopback-only switch is shared by the whole process and is applied to group joins in
 * SetSockOpt and to destinations in SendTo.
 */
#include "platform/async_socket.h"
#include "protocol/ipv4_text.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// A search can bring 256 replies at once; the default receive buffer holds far fewer.
constexpr int RECEIVE_BUFFER_BYTES = 4 * 1024 * 1024;

int s_nLoopbackOnly = -1; // -1: the environment has not been read yet

bool IsLoopbackAddress(uint32_t networkOrder) {
    return (ntohl(networkOrder) >> 24) == 127;
}

// Four decimal parts, leading zeros decimal: the text a user types. inet_aton would read
// "192.168.0.050" as octal and take shorthands such as "10.1".
bool ParseAddress(const char* text, uint32_t& networkOrder) {
    if (text == nullptr)
        return false;
    const auto value = qvl::protocol::ParseDottedQuadValue(text);
    if (!value)
        return false;
    // Written only on success, so a caller's preset value survives bad text.
    networkOrder = htonl(*value);
    return true;
}

void RaiseReceiveBuffer(int fd) {
    int nWanted = RECEIVE_BUFFER_BYTES;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nWanted, sizeof nWanted);
    // Linux reports twice the size that was set. A cap of 2 MiB therefore reads back as 4 MiB,
    // which is not below nWanted, and the forced call is skipped.
    int nHave = 0;
    socklen_t len = sizeof nHave;
    // The kernel caps SO_RCVBUF at rmem_max; root may go past it. Both are best effort.
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nHave, &len) == 0 && nHave < nWanted)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &nWanted, sizeof nWanted);
}

bool IsGroupJoin(int level, int optionName) {
    return level == IPPROTO_IP &&
           (optionName == IP_ADD_MEMBERSHIP || optionName == IP_ADD_SOURCE_MEMBERSHIP ||
            optionName == MCAST_JOIN_GROUP || optionName == MCAST_JOIN_SOURCE_GROUP);
}

} // namespace

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() {
    Close();
}

// m_hSocket is assigned only once the bind has succeeded, so after a failure the object still
// counts as closed and Create can be called again.
bool CAsyncSocket::Create(unsigned port, int type, long events, const char* localAddress) {
    if (m_hSocket >= 0) {
        m_nLastError = EISCONN;
        return false;
    }
    // Tested before the cast to 16 bits, which would turn 65616 into port 80.
    if (port > 0xFFFF) {
        m_nLastError = EINVAL;
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (localAddress != nullptr && *localAddress != '\0' &&
        !ParseAddress(localAddress, local.sin_addr.s_addr)) {
        m_nLastError = EINVAL;
        return false;
    }

    // Non-blocking, because receives run on the UI thread: a read with nothing queued fails at
    // once instead of freezing the window.
    int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_nLastError = errno;
        return false;
    }
    if (type == SOCK_DGRAM)
        RaiseReceiveBuffer(fd);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        m_nLastError = errno;
        close(fd);
        return false;
    }
    m_hSocket = fd;
    m_nLastError = 0;

    // FD_READ is the only event bit acted on; the others are accepted and set up nothing.
    if (events & FD_READ) {
        m_pReadNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_pReadNotifier.get(), &QSocketNotifier::activated, m_pReadNotifier.get(),
                         [this] { DispatchReceive(); });
    }
    return true;
}

void CAsyncSocket::DispatchReceive() {
    // A wake-up with nothing to read would reach OnReceive as a receive error.
    pollfd pfd{m_hSocket, POLLIN, 0};
    // The timeout of 0 makes this a mere look. POLLERR passes as well, so that a pending socket
    // error is fetched by the read in OnReceive.
    if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & (POLLIN | POLLERR)))
        return;
    // As with the classic notification, readiness is reported once and re-armed by the next
    // receive: a handler that does not read must not be called again and again.
    m_pReadNotifier->setEnabled(false);
    // Tells Close that the notifier's signal is still running. It is a count and not a flag
    // because a handler that runs a nested event loop can be entered again before it returns.
    ++m_nDispatchDepth;
    // The notifier has to be off before this call, since ReceiveFrom turns it on again inside it;
    // switching it off afterwards would end reception. The object must outlive the handler, as the
    // count is written once it returns.
    OnReceive(0);
    --m_nDispatchDepth;
}

void CAsyncSocket::Close() {
    if (m_pReadNotifier) {
        // Switched off before the descriptor is closed, so that the event loop does not watch a
        // number the system may already have given to another file.
        m_pReadNotifier->setEnabled(false);
        // Deleting the notifier from inside its own signal is not allowed.
        if (m_nDispatchDepth > 0)
            m_pReadNotifier.release()->deleteLater();
        else
            m_pReadNotifier.reset();
    }
    if (m_hSocket >= 0) {
        close(m_hSocket);
        m_hSocket = -1;
    }
}

// Success does not clear an earlier error code, so GetLastError says something about this call
// only when it returned false.
bool CAsyncSocket::SetSockOpt(int optionName, const void* value, socklen_t length, int level) {
    if (m_hSocket < 0) {
        m_nLastError = EBADF;
        return false;
    }
    // A group join sends a membership report on the LAN; loopback-only mode never lets it.
    if (IsLoopbackOnly() && IsGroupJoin(level, optionName)) {
        m_nLastError = EPERM;
        return false;
    }
    if (setsockopt(m_hSocket, level, optionName, value, length) != 0) {
        m_nLastError = errno;
        return false;
    }
    return true;
}

bool CAsyncSocket::GetSockOpt(int optionName, void* value, socklen_t* length, int level) {
    if (m_hSocket < 0) {
        m_nLastError = EBADF;
        return false;
    }
    if (getsockopt(m_hSocket, level, optionName, value, length) != 0) {
        m_nLastError = errno;
        return false;
    }
    return true;
}

int CAsyncSocket::SendTo(const void* buffer, int length, const sockaddr* address,
                         socklen_t addressLength, int flags) {
    if (m_hSocket < 0) {
        m_nLastError = EBADF;
        return SOCKET_ERROR;
    }
    if (length < 0 || address == nullptr || addressLength < sizeof(sockaddr_in) ||
        address->sa_family != AF_INET) {
        m_nLastError = EINVAL;
        return SOCKET_ERROR;
    }
    sockaddr_in dest;
    std::memcpy(&dest, address, sizeof dest);
    if (IsLoopbackOnly() && !IsLoopbackAddress(dest.sin_addr.s_addr)) {
        m_nLastError = ENETUNREACH;
        return SOCKET_ERROR;
    }
    iovec iov{const_cast<void*>(buffer), static_cast<size_t>(length)};
    msghdr msg{};
    msg.msg_name = &dest;
    msg.msg_namelen = sizeof dest;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // CMSG_SPACE counts the header and the padding around the payload, while cmsg_len below takes
    // CMSG_LEN, which leaves out the trailing padding. The alignment lets the buffer be accessed
    // as a cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    // Without a chosen interface no control data is attached, and the routing table decides alone;
    // m_nSendSource then has no effect.
    if (m_nSendInterface != 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = IPPROTO_IP;
        cmsg->cmsg_type = IP_PKTINFO;
        cmsg->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = static_cast<int>(m_nSendInterface);
        info.ipi_spec_dst.s_addr = m_nSendSource;
        std::memcpy(CMSG_DATA(cmsg), &info, sizeof info);
    }
    ssize_t n = sendmsg(m_hSocket, &msg, flags | MSG_NOSIGNAL);
    if (n < 0) {
        m_nLastError = errno;
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

int CAsyncSocket::SendTo(const void* buffer, int length, unsigned port, const char* address,
                         int flags) {
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    // A port above 65535 is cut short here, but the test below rejects the original value before
    // anything is sent.
    dest.sin_port = htons(static_cast<uint16_t>(port));
    // Text that is no address is an error, never a name to look up.
    if (port > 0xFFFF || !ParseAddress(address, dest.sin_addr.s_addr)) {
        m_nLastError = EINVAL;
        return SOCKET_ERROR;
    }
    return SendTo(buffer, length, reinterpret_cast<const sockaddr*>(&dest), sizeof dest, flags);
}

int CAsyncSocket::ReceiveFrom(void* buffer, int bufferLength, QString& senderAddress,
                              unsigned& senderPort, int flags) {
    if (m_hSocket < 0) {
        m_nLastError = EBADF;
        return SOCKET_ERROR;
    }
    if (bufferLength < 0 || (buffer == nullptr && bufferLength > 0)) {
        m_nLastError = EINVAL;
        return SOCKET_ERROR;
    }
    // Done before the read so that a failed read re-arms the notifier as well. Each call takes one
    // datagram; if more are queued, the notifier fires again for the next.
    if (m_pReadNotifier)
        m_pReadNotifier->setEnabled(true);

    sockaddr_in from{};
    iovec iov{buffer, static_cast<size_t>(bufferLength)};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(m_hSocket, &msg, flags);
    if (n < 0) {
        m_nLastError = errno;
        return SOCKET_ERROR;
    }
    // Cleared first, so that a datagram without packet information does not inherit the interface
    // of the one before it.
    m_nArrivalInterface = 0;
    for (cmsghdr* cmsg = CMSG_FIRSTHDR(&msg); cmsg != nullptr; cmsg = CMSG_NXTHDR(&msg, cmsg)) {
        if (cmsg->cmsg_level == IPPROTO_IP && cmsg->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(cmsg), sizeof info);
            m_nArrivalInterface = static_cast<unsigned>(info.ipi_ifindex);
        }
    }
    senderAddress = InetNtoa(from.sin_addr.s_addr);
    senderPort = ntohs(from.sin_port);
    // The rest of an oversized datagram is gone; the caller must not take the piece for it.
    if (msg.msg_flags & MSG_TRUNC) {
        // The byte count alone does not show the loss: a 2500-byte datagram read into 2000 bytes
        // with no flags gives n = 2000, the same as one that fits exactly.
        m_nLastError = QVL_EMSGSIZE;
        return SOCKET_ERROR;
    }
    m_nLastError = 0;
    return static_cast<int>(n);
}

bool CAsyncSocket::GetSockName(QString& address, unsigned& port) const {
    if (m_hSocket < 0)
        return false;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
        local.sin_family != AF_INET)
        return false;
    address = InetNtoa(local.sin_addr.s_addr);
    port = ntohs(local.sin_port);
    return true;
}

bool CAsyncSocket::EnableArrivalInterface() {
    int nOn = 1;
    return SetSockOpt(IP_PKTINFO, &nOn, sizeof nOn, IPPROTO_IP);
}

// Nothing is re-armed here; an override that skips ReceiveFrom gets no further notification.
void CAsyncSocket::OnReceive(int) {}

void CAsyncSocket::SetLoopbackOnly(bool on) {
    // A value of 0 or 1 also keeps IsLoopbackOnly from reading the environment, so a call made
    // first overrides the variable.
    s_nLoopbackOnly = on ? 1 : 0;
}

bool CAsyncSocket::IsLoopbackOnly() {
    if (s_nLoopbackOnly < 0) {
        // Read once per process, so later changes to the variable go unnoticed. Unset, empty and
        // "0" give off; "1" and even "no" give on.
        const char* value = std::getenv("QVL_LOOPBACK_ONLY");
        // Any value but "0" turns the safety net on: a typo must not turn it off.
        s_nLoopbackOnly = (value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0);
    }
    return s_nLoopbackOnly == 1;
}

bool InetAton(const QString& dotted, uint32_t& networkOrder) {
    if (dotted.contains(QChar(0)))
        return false;
    return ParseAddress(dotted.toLatin1().constData(), networkOrder);
}

uint32_t InetAddr(const QString& dotted) {
    uint32_t networkOrder = INADDR_NONE;
    if (!InetAton(dotted, networkOrder))
        return INADDR_NONE;
    return networkOrder;
}

QString InetNtoa(uint32_t networkOrder) {
    in_addr addr{};
    addr.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &addr, text, sizeof text) == nullptr)
        return QString();
    return QString::fromLatin1(text);
}

// The poll loop: due sends, device timers and the sockets that woke.

#include "simulator_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>

namespace qvl::devsim {

using namespace sim;

// Runs the whole simulator from one poll loop. Each round of Run sends the queued datagrams that
// are due, advances reboot and boot loader timers, writes the state file if needed, and then
// sleeps in ppoll until the nearest deadline. Sockets that woke go to DrainFd, which passes each
// datagram to the handler for that kind of socket. Handlers and timers may open or close sockets,
// and m_bPollDirty is how they tell the loop that its poll set is stale.
void CSimulator::DrainFd(const SFdRef& ref, int fd, int64_t now) {
    // The cap keeps one busy socket from holding up timers and other devices. Whatever is left
    // stays queued in the socket and wakes the next ppoll at once.
    for (int i = 0; i < DRAIN_PER_WAKE; ++i) {
        ReceivedDatagram r;
        if (!ReceiveDatagram(fd, m_byBuffer.data(), m_byBuffer.size(), r))
            return;
        const uint8_t* data = m_byBuffer.data();
        switch (ref.kind) {
        case EFd::Broadcast:
            OnGroupDatagram(EChannel::Broadcast, r, data, now);
            break;
        case EFd::Multicast:
            OnGroupDatagram(EChannel::Multicast, r, data, now);
            break;
        case EFd::Unicast:
            HandleRequest(m_devices[ref.device], EChannel::Unicast, r, data, now);
            break;
        // This socket belongs to no single device, so every device is offered the same datagram.
        case EFd::Boot68:
            for (SDevice& d : m_devices)
                OnBootpDatagram(d, r, data, now);
            break;
        case EFd::DeviceBoot:
            OnBootpDatagram(m_devices[ref.device], r, data, now);
            break;
        case EFd::DeviceTftp:
            OnTftpDatagram(m_devices[ref.device], r, data, now);
            break;
        }
        // The handlers may have closed or replaced this socket.
        if (m_bPollDirty)
            return;
    }
}

int CSimulator::Run(volatile sig_atomic_t* stop) {
    // Both signals stay blocked except inside ppoll, which swaps in waitMask atomically. A signal
    // that lands between the test of *stop and the wait therefore stays pending and interrupts
    // ppoll, instead of going unnoticed until the timeout.
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);

    const int64_t endAt = m_options.maxRuntimeS > 0 ? m_options.maxRuntimeS * 1000LL : -1;
    int code = 0;
    while (!*stop) {
        int64_t now = Now();
        if (endAt >= 0 && now >= endAt) {
            m_strStopReason = "--max-runtime reached";
            break;
        }
        // The entry is copied before pop because top() only returns a reference. The socket is
        // looked up at send time, so a reply delayed past an address change leaves through the
        // socket the device has by then.
        while (!m_pending.empty() && m_pending.top().at <= now) {
            SPending p = m_pending.top();
            m_pending.pop();
            SDevice& d = m_devices[p.device];
            int fd = p.channel == EChannel::Unicast     ? d.fdUnicast
                     : p.channel == EChannel::Broadcast ? m_fdBroadcast
                                                        : m_fdMulticast;
            SendNow(&d, fd, p.channel == EChannel::Unicast ? 0 : d.boundIp, p.ip, p.port,
                    p.bytes.data(), p.bytes.size());
        }
        int64_t next = endAt;
        // A negative time means no deadline. With no runtime limit, candidates 500 and then 300
        // leave next at 300.
        auto consider = [&next](int64_t t) {
            if (t >= 0 && (next < 0 || t < next))
                next = t;
        };
        for (SDevice& d : m_devices) {
            // Due timers run first and the state is read again below, because either call can
            // change the state or set a new deadline.
            if (d.state == EState::Rebooting && now >= d.wakeAt)
                FinishReboot(d, now);
            if (d.state == EState::BootLoader) {
                int64_t due = d.boot == EBoot::Tftp ? d.tftp.NextDeadline() : d.bootAt;
                if (due >= 0 && now >= due)
                    BootTimer(d, now);
            }
            if (d.state == EState::Rebooting)
                consider(d.wakeAt);
            if (d.state == EState::BootLoader)
                consider(d.boot == EBoot::Tftp ? d.tftp.NextDeadline() : d.bootAt);
        }
        if (!m_pending.empty())
            consider(m_pending.top().at);
        // Comes before the m_bDirty test: a write clears the flag, while a write held back by the
        // interval leaves it set and needs a wake-up. With a last write at 1000 and an interval of
        // 200, that is 1200.
        WriteState(now, false);
        if (m_bDirty)
            consider(m_nLastWrite + m_options.stateIntervalMs);
        if (m_bPollDirty)
            RebuildPoll();

        int timeoutMs = 1000;
        // The clock is read again since the work above took time. An overdue deadline gives 0, and
        // one 2500 ms away gives 1000 and another round.
        if (next >= 0)
            timeoutMs = static_cast<int>(std::clamp<int64_t>(next - Now(), 0, 1000));
        timespec ts{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        int n = ppoll(m_pollFds.data(), m_pollFds.size(), &ts, &waitMask);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            CJsonWriter e = Event("error");
            e.Field("reason", std::string("poll: ") + std::strerror(errno));
            Emit(e);
            code = 1;
            m_strStopReason = "poll failed";
            break;
        }
        now = Now();
        // Copy: handlers may rebuild the poll set while we walk it.
        std::vector<pollfd> fds = m_pollFds;
        std::vector<SFdRef> refs = m_pollRefs;
        // POLLERR counts as well, because a receive call picks up and clears a pending socket
        // error that would otherwise keep waking ppoll.
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLERR)) {
                // Skip a descriptor that a handler closed (or whose number was reused).
                bool stillOpen = false;
                const SFdRef& ref = refs[i];
                // A negative device index marks the sockets shared by all devices.
                if (ref.device < 0)
                    stillOpen = fds[i].fd == (ref.kind == EFd::Broadcast   ? m_fdBroadcast
                                              : ref.kind == EFd::Multicast ? m_fdMulticast
                                                                           : m_fdBoot68);
                else {
                    const SDevice& d = m_devices[ref.device];
                    stillOpen = fds[i].fd == (ref.kind == EFd::Unicast      ? d.fdUnicast
                                              : ref.kind == EFd::DeviceBoot ? d.fdBoot
                                                                            : d.fdTftp);
                }
                if (stillOpen)
                    DrainFd(ref, fds[i].fd, now);
            }
    }
    CJsonWriter e = Event("stop");
    e.Field("reason", *stop ? std::string("signal") : m_strStopReason)
        .Field("sends", m_nSends)
        .Field("uptime_ms", static_cast<long long>(Now()));
    Emit(e);
    // Forced, so the last changes reach the file even inside the write interval.
    WriteState(Now(), true);
    return code;
}

} // namespace qvl::devsim

// The simulator's sockets: binding the fleet, the poll set and every send.

#include "simulator_internal.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvl::devsim {

using namespace sim;

bool CSimulator::OpenDeviceSocket(SDevice& d, uint32_t ip, std::string& error) {
    int fd = OpenUdpSocket(ip, PORT_UNICAST, m_options.sharedIps, false, error);
    if (fd < 0)
        return false;
    CloseFd(d.fdUnicast);
    d.fdUnicast = fd;
    d.boundIp = ip;
    m_bPollDirty = true;
    return true;
}

// Brings the fleet up in a fixed order: namespace check, addresses, device sockets, shared
// sockets, boot loader states, then the ready signals. A failing step ends the start with its
// reason in error.
bool CSimulator::Open(std::string& error) {
    // Zero means a separate namespace, a positive value the machine's own, and a negative one that
    // it cannot tell; both nonzero results refuse. Loopback mode or the explicit option skips the
    // call.
    if (const int own =
            m_options.loopback || m_options.allowHostNetwork ? 0 : InInitialNetworkNamespace();
        own != 0) {
        error = std::string("refusing a non-loopback fleet ") +
                (own > 0 ? "in the machine's own network namespace"
                         : "where it cannot tell this network namespace from the machine's "
                           "own") +
                ": run devsim inside a lab namespace (scripts/lab.sh), use --loopback, or "
                "pass --allow-host-network on a test LAN of your own";
        return false;
    }
    // One socket per device and a few more: lift the soft descriptor limit to the hard one.
    rlimit limit{};
    // Failure here is not fatal: the old limit stays, and a fleet too large for it fails when a
    // socket below cannot be opened.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Addresses must be added before the binds below, since a socket normally cannot bind to an IP
    // that no interface holds.
    if (m_addresses.Enabled()) {
        std::vector<std::pair<uint32_t, int>> wanted;
        for (const SDevice& d : m_devices)
            wanted.push_back({d.current.ip, PrefixFor(d.current.netmask)});
        if (!m_addresses.Add(wanted, error))
            return false;
    }
    for (SDevice& d : m_devices)
        if (!OpenDeviceSocket(d, d.current.ip, error)) {
            error = "device " + std::to_string(d.index) + ": " + error +
                    (m_addresses.Enabled() ? ""
                                           : " (is the address on an interface? see "
                                             "--iface/--manage-addresses)");
            return false;
        }

    // Address 0 listens on every local address; loopback mode narrows the listener to the loopback
    // broadcast address.
    const uint32_t listenIp = m_options.loopback ? LOOPBACK_BROADCAST : 0;
    m_fdBroadcast = OpenUdpSocket(listenIp, PORT_BROADCAST, true, true, error);
    if (m_fdBroadcast < 0)
        return false;
    if (!m_options.loopback) {
        m_fdMulticast = OpenUdpSocket(0, PORT_MULTICAST, true, false, error);
        if (m_fdMulticast < 0)
            return false;
        // The group is kept in host byte order, so it is converted here. A nonzero interface index
        // selects the interface by itself; without a name, the first device's address selects it,
        // which needs a non-empty fleet.
        ip_mreqn join{};
        join.imr_multiaddr.s_addr = htonl(m_options.group);
        if (!m_options.iface.empty()) {
            join.imr_ifindex = static_cast<int>(if_nametoindex(m_options.iface.c_str()));
            if (join.imr_ifindex == 0) {
                error = "interface " + m_options.iface + " not found";
                return false;
            }
        } else {
            join.imr_address.s_addr = htonl(m_devices.front().current.ip);
        }
        if (setsockopt(m_fdMulticast, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
            error = "joining " + FormatIpv4(m_options.group) + ": " + std::strerror(errno);
            return false;
        }
    }

    // One timestamp serves all boot loader entries and the first state write, so they agree on the
    // start time.
    const int64_t now = Now();
    for (SDevice& d : m_devices)
        if (d.entry.startInBootLoader) {
            d.firmwareBroken = true;
            EnterBootLoader(d, now, "no valid firmware");
        }

    CJsonWriter ready = Event("ready");
    ready.Field("devices", static_cast<int>(m_devices.size()))
        .Field("mode", m_options.loopback ? "loopback" : "network")
        .Field("iface", m_options.iface)
        .Field("group", m_options.loopback ? std::string() : FormatIpv4(m_options.group))
        .Field("addresses_added", m_addresses.AddedCount())
        .Field("pid", static_cast<int>(getpid()));
    Emit(ready);
    m_bReady = true;
    WriteState(now, true);
    // Written last, so the file appears only after every socket is bound. The rename puts it in
    // place in one step, and a reader polling for the path never sees a half-written pid.
    if (!m_options.readyPath.empty()) {
        std::string tmp = m_options.readyPath + ".tmp";
        FILE* f = fopen(tmp.c_str(), "w");
        // The fclose result counts too, because buffered output may only fail when it is flushed.
        if (!f || fprintf(f, "%d\n", static_cast<int>(getpid())) < 0 || fclose(f) != 0 ||
            rename(tmp.c_str(), m_options.readyPath.c_str()) != 0) {
            error = "cannot write " + m_options.readyPath + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Builds two parallel arrays: the entry at index i of m_pollRefs tells which socket and device
// m_pollFds[i] belongs to. Both must change together.
void CSimulator::RebuildPoll() {
    m_pollFds.clear();
    m_pollRefs.clear();
    // Sockets that are not open are skipped, so loopback mode simply has no multicast entry.
    // Device -1 marks a socket shared by the fleet.
    auto add = [this](int fd, EFd kind, int device) {
        if (fd >= 0) {
            m_pollFds.push_back({fd, POLLIN, 0});
            m_pollRefs.push_back({kind, device});
        }
    };
    add(m_fdBroadcast, EFd::Broadcast, -1);
    add(m_fdMulticast, EFd::Multicast, -1);
    add(m_fdBoot68, EFd::Boot68, -1);
    for (const SDevice& d : m_devices) {
        add(d.fdUnicast, EFd::Unicast, d.index);
        add(d.fdBoot, EFd::DeviceBoot, d.index);
        add(d.fdTftp, EFd::DeviceTftp, d.index);
    }
    m_bPollDirty = false;
}

// Applies the loopback rule, then the send limit, then the descriptor check. A datagram stopped by
// any of them does not use up the send budget.
bool CSimulator::SendNow(SDevice* d, int fd, uint32_t sourceIp, uint32_t ip, uint16_t port,
                         const uint8_t* data, std::size_t length) {
    if (m_options.loopback && !IsLoopback(ip)) {
        // Loopback mode never sends anywhere else, whatever a request or reply names.
        ++m_nRefused;
        CJsonWriter e = Event("refused", d);
        e.Field("to", Endpoint(ip, port)).Field("reason", "not a loopback address");
        Emit(e);
        return false;
    }
    if (m_nSends >= m_options.maxSends) {
        // The limit event is emitted once; later sends are dropped without a report.
        if (!m_bLimitReported) {
            m_bLimitReported = true;
            CJsonWriter e = Event("limit");
            e.Field("sends", m_nSends).Field("reason", "--max-sends reached; sending stopped");
            Emit(e);
        }
        return false;
    }
    if (fd < 0)
        return false;
    // Counted before the attempt, so a send that fails still uses budget.
    ++m_nSends;
    return SendDatagram(fd, sourceIp, ip, port, data, length);
}

// Sends at once when there is no delay, otherwise stores the datagram with its due time. The
// caller gets no result either way.
void CSimulator::Queue(SDevice& d, EChannel channel, uint32_t ip, uint16_t port,
                       std::vector<uint8_t> bytes, int delayMs) {
    if (delayMs <= 0) {
        int fd = channel == EChannel::Unicast     ? d.fdUnicast
                 : channel == EChannel::Broadcast ? m_fdBroadcast
                                                  : m_fdMulticast;
        // The unicast socket is already bound to the device's address, so 0 names no source. The
        // shared sockets serve the whole fleet and need the device's bound address passed along.
        uint32_t source = channel == EChannel::Unicast ? 0 : d.boundIp;
        SendNow(&d, fd, source, ip, port, bytes.data(), bytes.size());
        return;
    }
    // A full queue drops the new datagram and counts it against the device; those already waiting
    // are kept.
    if (m_pending.size() >= MAX_PENDING) {
        ++d.droppedOut;
        return;
    }
    // The device is stored by index and the channel by kind, not as a descriptor, so a socket
    // reopened during the delay leaves no stale descriptor in the entry.
    m_pending.push({Now() + delayMs, m_nSeq++, d.index, channel, ip, port, std::move(bytes)});
}

} // namespace qvl::devsim

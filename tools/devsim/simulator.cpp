#include "simulator.h"

#include "protocol/message.h"
#include "sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvl::devsim {

namespace {

using namespace qvl::protocol;
constexpr uint16_t PORT_BROADCAST = PORT_DEVICE_BROADCAST;
constexpr uint16_t PORT_MULTICAST = PORT_DEVICE_MULTICAST;
constexpr uint16_t PORT_UNICAST = PORT_DEVICE_UNICAST;
constexpr uint32_t LIMITED_BROADCAST = 0xFFFFFFFF;
constexpr uint32_t LOOPBACK_BROADCAST = 0x7FFFFFFF;
constexpr std::size_t MAX_PENDING = 200000;
constexpr std::size_t RECEIVE_BUFFER = 4096;
constexpr int DRAIN_PER_WAKE = 256;
constexpr std::size_t MAX_IMAGES_KEPT = 16;
// The PC names this MAC when it upgrades a device that waits in its boot loader.
constexpr MacAddress BOOT_LOADER_MAC = {0, 0, 0, 0, 0, 1};

const char* ChannelName(int channel) {
    static const char* const NAMES[] = {"unicast", "broadcast", "multicast"};
    return NAMES[channel];
}

std::string Endpoint(uint32_t ip, uint16_t port) {
    return FormatIpv4(ip) + ":" + std::to_string(port);
}

int PrefixFor(uint32_t mask) {
    int prefix = MaskPrefix(mask);
    return prefix < 8 ? 32 : prefix;
}

bool SameMac(const uint8_t* at, const MacAddress& mac) {
    return std::memcmp(at, mac.data(), 6) == 0;
}

} // namespace

std::vector<uint8_t> MakeJunk(CRandom& rng, bool tagged) {
    std::vector<uint8_t> junk(1 + rng.Below(64));
    for (auto& b : junk)
        b = static_cast<uint8_t>(rng.Next());
    if (tagged && junk.size() > OFFSET_TYPE) {
        std::memcpy(junk.data(), PROTOCOL_TAG, TAG_LENGTH);
        // The PC takes the low four bits as the type, so a random byte would be a reply a
        // quarter of the time; below 16 it may be a request. Low bits 15 are neither.
        uint8_t& type = junk[OFFSET_TYPE];
        const uint8_t low = type & 0x0F;
        if (type < 0x10 || low == MSG_DEVICE_INFO || low == MSG_SETUP_ACK || low == MSG_RESET_ACK ||
            low == MSG_REBOOT_ACK)
            type |= 0x0F;
    }
    return junk;
}

uint64_t CRandom::Next() {
    uint64_t z = (m_nState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

CSimulator::CSimulator(const SimOptions& options, std::vector<DeviceEntry> fleet)
    : m_options(options), m_byBuffer(RECEIVE_BUFFER) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    m_nStartNs = ts.tv_sec * 1000000000LL + ts.tv_nsec;
    m_devices.resize(fleet.size());
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        SDevice& d = m_devices[i];
        d.index = static_cast<int>(i);
        d.entry = std::move(fleet[i]);
        d.current = d.entry.factory;
        d.rng = CRandom(options.seed * 0x100000001B3ull + i * 0x9E3779B97F4A7C15ull + 1);
    }
    if (!options.iface.empty() && options.manageAddresses)
        m_addresses.SetInterface(options.iface);
}

CSimulator::~CSimulator() {
    for (SDevice& d : m_devices) {
        CloseFd(d.fdUnicast);
        CloseBootSockets(d);
    }
    CloseFd(m_fdBroadcast);
    CloseFd(m_fdMulticast);
    CloseFd(m_fdBoot68);
    m_addresses.RemoveAdded();
}

int64_t CSimulator::Now() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (ts.tv_sec * 1000000000LL + ts.tv_nsec - m_nStartNs) / 1000000;
}

void CSimulator::CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
        m_bPollDirty = true;
    }
}

CJsonWriter CSimulator::Event(const char* name, const SDevice* d) {
    CJsonWriter w;
    w.BeginObject().Field("t", static_cast<long long>(Now())).Field("event", name);
    if (d)
        w.Field("device", d->index).Field("mac", FormatMac(d->current.mac));
    return w;
}

void CSimulator::Emit(CJsonWriter& event) {
    event.EndObject();
    MarkDirty();
    if (m_options.quiet)
        return;
    std::string line = event.Text();
    line += '\n';
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

// ---------------------------------------------------------------- sockets

bool CSimulator::OpenDeviceSocket(SDevice& d, uint32_t ip, std::string& error) {
    int fd = OpenUdpSocket(ip, PORT_UNICAST, false, false, error);
    if (fd < 0)
        return false;
    CloseFd(d.fdUnicast);
    d.fdUnicast = fd;
    d.boundIp = ip;
    m_bPollDirty = true;
    return true;
}

bool CSimulator::Open(std::string& error) {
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
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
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

    const uint32_t listenIp = m_options.loopback ? LOOPBACK_BROADCAST : 0;
    m_fdBroadcast = OpenUdpSocket(listenIp, PORT_BROADCAST, true, true, error);
    if (m_fdBroadcast < 0)
        return false;
    if (!m_options.loopback) {
        m_fdMulticast = OpenUdpSocket(0, PORT_MULTICAST, true, false, error);
        if (m_fdMulticast < 0)
            return false;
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
    if (!m_options.readyPath.empty()) {
        std::string tmp = m_options.readyPath + ".tmp";
        FILE* f = fopen(tmp.c_str(), "w");
        if (!f || fprintf(f, "%d\n", static_cast<int>(getpid())) < 0 || fclose(f) != 0 ||
            rename(tmp.c_str(), m_options.readyPath.c_str()) != 0) {
            error = "cannot write " + m_options.readyPath + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void CSimulator::RebuildPoll() {
    m_pollFds.clear();
    m_pollRefs.clear();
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
    ++m_nSends;
    return SendDatagram(fd, sourceIp, ip, port, data, length);
}

void CSimulator::Queue(SDevice& d, EChannel channel, uint32_t ip, uint16_t port,
                       std::vector<uint8_t> bytes, int delayMs) {
    if (delayMs <= 0) {
        int fd = channel == EChannel::Unicast     ? d.fdUnicast
                 : channel == EChannel::Broadcast ? m_fdBroadcast
                                                  : m_fdMulticast;
        uint32_t source = channel == EChannel::Unicast ? 0 : d.boundIp;
        SendNow(&d, fd, source, ip, port, bytes.data(), bytes.size());
        return;
    }
    if (m_pending.size() >= MAX_PENDING) {
        ++d.droppedOut;
        return;
    }
    m_pending.push({Now() + delayMs, m_nSeq++, d.index, channel, ip, port, std::move(bytes)});
}

// ---------------------------------------------------------------- requests

void CSimulator::OnGroupDatagram(EChannel channel, const ReceivedDatagram& r, const uint8_t* data,
                                 int64_t now) {
    const uint32_t to = r.toIp;
    const bool toGroup =
        channel == EChannel::Multicast
            ? to == m_options.group
            : to == LIMITED_BROADCAST || (m_options.loopback && to == LOOPBACK_BROADCAST);
    for (SDevice& d : m_devices) {
        bool addressed = toGroup || d.boundIp == to;
        // A broadcast to the device's own subnet reaches it too.
        if (!addressed && channel == EChannel::Broadcast && d.current.netmask != 0xFFFFFFFF)
            addressed = to == (d.boundIp | ~d.current.netmask);
        if (addressed)
            HandleRequest(d, channel, r, data, now);
    }
}

void CSimulator::HandleRequest(SDevice& d, EChannel channel, const ReceivedDatagram& r,
                               const uint8_t* data, int64_t now) {
    ++d.requests;
    std::string outcome;
    const bool upgrade = r.length >= 9 && data[8] == MSG_UPGRADE_REQUEST;
    if (d.entry.faults.mute)
        outcome = "ignored: mute";
    else if (d.state == EState::Rebooting)
        outcome = "ignored: rebooting";
    else if (d.state == EState::BootLoader && !(channel == EChannel::Unicast && upgrade &&
                                                d.boot != EBoot::Tftp && d.boot != EBoot::Linger))
        outcome = "ignored: in the boot loader";
    else if (channel == EChannel::Broadcast && !d.current.broadcast && !r.truncated)
        outcome = "ignored: broadcast management packets off";
    else if (channel == EChannel::Multicast && !d.current.multicast)
        outcome = "ignored: multicast management packets off";
    else if (d.rng.Chance(d.entry.faults.lossPercent)) {
        ++d.droppedIn;
        outcome = "dropped: loss";
    } else
        outcome = Process(d, channel, r, data, now);
    if (outcome.rfind("ignored", 0) == 0)
        ++d.ignored;

    SRequestLog log{now,      channel,
                    r.fromIp, r.fromPort,
                    r.toIp,   r.length >= 9 ? data[8] : -1,
                    r.length, HexBytes(data, std::min<std::size_t>(r.length, 2000)),
                    outcome};
    CJsonWriter e = Event("request", &d);
    e.Field("ip", FormatIpv4(d.boundIp))
        .Field("channel", ChannelName(static_cast<int>(channel)))
        .Field("from", Endpoint(r.fromIp, r.fromPort))
        .Field("to", Endpoint(r.toIp, channel == EChannel::Unicast     ? PORT_UNICAST
                                      : channel == EChannel::Broadcast ? PORT_BROADCAST
                                                                       : PORT_MULTICAST))
        .Field("type", log.type)
        .Field("length", static_cast<long long>(r.length))
        .Field("hex", log.hex)
        .Field("outcome", outcome);
    Emit(e);
    if (m_options.history > 0) {
        d.history.push_back(std::move(log));
        while (d.history.size() > static_cast<std::size_t>(m_options.history))
            d.history.pop_front();
    }
}

std::string CSimulator::Process(SDevice& d, EChannel channel, const ReceivedDatagram& r,
                                const uint8_t* data, int64_t now) {
    if (r.truncated)
        return "ignored: longer than " + std::to_string(RECEIVE_BUFFER) + " bytes";
    if (r.length < 9)
        return "ignored: shorter than 9 bytes";
    if (std::memcmp(data, PROTOCOL_TAG, TAG_LENGTH) != 0)
        return "ignored: no QEV-CXXX tag";
    const uint8_t type = data[8];
    if (channel != EChannel::Unicast && type != MSG_QUERY)
        return "ignored: only queries are answered on the group ports";
    switch (type) {
    case MSG_QUERY:
        Reply(d, channel, r, MSG_DEVICE_INFO, d.current);
        return "answered";
    case MSG_SETUP_REQUEST:
        return ProcessSetup(d, r, data, now);
    case MSG_RESET_REQUEST:
    case MSG_REBOOT_REQUEST:
    case MSG_UPGRADE_REQUEST: {
        if (r.length < 32)
            return "ignored: no identification block";
        const bool own = SameMac(data + OFF_MAC, d.current.mac);
        const bool bootLoaderMac =
            d.state == EState::BootLoader && SameMac(data + OFF_MAC, BOOT_LOADER_MAC);
        if (!own && !bootLoaderMac)
            return "ignored: MAC " +
                   FormatMac(*reinterpret_cast<const MacAddress*>(data + OFF_MAC)) +
                   " is not this device's";
        if (type == MSG_RESET_REQUEST) {
            DeviceSettings factory = d.entry.factory;
            factory.firmware = d.current.firmware; // a reset restores settings, not firmware
            factory.connectionState = d.current.connectionState;
            d.current = factory;
            ++d.resets;
            Reply(d, EChannel::Unicast, r, MSG_RESET_ACK, d.current);
            StartReboot(d, now, "reset");
            return "reset to factory settings";
        }
        if (type == MSG_REBOOT_REQUEST) {
            if (d.entry.rebootAck)
                Reply(d, EChannel::Unicast, r, MSG_REBOOT_ACK, d.current);
            StartReboot(d, now, "reboot request");
            return "rebooting";
        }
        ++d.upgrades;
        EnterBootLoader(d, now, "upgrade request from " + Endpoint(r.fromIp, r.fromPort));
        return "entering the boot loader";
    }
    default:
        return "ignored: unknown type " + std::to_string(type);
    }
}

std::string CSimulator::CheckNewAddress(const SDevice& d, uint32_t ip) const {
    if (ip == d.boundIp)
        return {};
    if (ip == 0 || ip == LIMITED_BROADCAST || IsMulticast(ip))
        return FormatIpv4(ip) + " cannot be a device address";
    if (m_options.loopback != IsLoopback(ip))
        return FormatIpv4(ip) +
               (m_options.loopback ? " is not a loopback address" : " is a loopback address");
    for (const SDevice& other : m_devices)
        if (other.index != d.index && (other.boundIp == ip || other.current.ip == ip))
            return FormatIpv4(ip) + " belongs to device " + std::to_string(other.index);
    return {};
}

std::string CSimulator::ProcessSetup(SDevice& d, const ReceivedDatagram& r, const uint8_t* data,
                                     int64_t now) {
    if (r.length < RECORD_LENGTH)
        return "ignored: setup request shorter than 212 bytes";
    if (!SameMac(data + OFF_MAC, d.current.mac))
        return "ignored: MAC " + FormatMac(*reinterpret_cast<const MacAddress*>(data + OFF_MAC)) +
               " is not this device's";
    const DeviceSettings requested = ParseRecord(data);
    const uint16_t before = d.current.password;
    const bool matches = requested.password == before;
    const bool strict = d.entry.passwordCheck == PasswordCheck::Strict;

    CJsonWriter e = Event("setup", &d);
    e.Field("from", Endpoint(r.fromIp, r.fromPort))
        .Field("password_policy", strict ? "strict" : "accept")
        .Field("password_before", before)
        .Field("password_request", requested.password)
        .Field("password_matched", matches);
    d.setupSeen = true;
    d.setupPasswordBefore = before;
    d.setupPasswordRequest = requested.password;

    if (strict && before != NO_PASSWORD && !matches) {
        d.setupApplied = false;
        d.setupPasswordAfter = before;
        e.Field("applied", false).Field("reason", "wrong password");
        Emit(e);
        return "ignored: wrong password (strict device)";
    }

    DeviceSettings next = ApplySetup(d.current, requested);
    next.password = requested.password;
    const uint32_t wanted = next.dhcp ? d.current.ip : next.staticIp;
    const std::string problem = CheckNewAddress(d, wanted);
    next.ip = problem.empty() ? wanted : d.current.ip;
    d.current = next;
    ++d.setups;
    d.setupApplied = true;
    d.setupPasswordAfter = d.current.password;

    Reply(d, EChannel::Unicast, r, MSG_SETUP_ACK, d.current);
    e.Field("applied", true)
        .Field("ip_before", FormatIpv4(d.boundIp))
        .Field("ip_after", FormatIpv4(d.current.ip));
    if (!problem.empty())
        e.Field("ip_problem", problem);
    e.Field("password_after", d.current.password);
    Emit(e);
    StartReboot(d, now, "setup");
    return problem.empty() ? "applied" : "applied; kept the address: " + problem;
}

void CSimulator::Reply(SDevice& d, EChannel channel, const ReceivedDatagram& r, uint8_t type,
                       const DeviceSettings& settings) {
    const FaultSettings& f = d.entry.faults;
    Record record = BuildRecord(settings, type);
    std::vector<uint8_t> bytes(record.begin(), record.end());
    if (f.wrongType >= 0)
        bytes[OFF_TYPE] = static_cast<uint8_t>(f.wrongType);
    if (f.shortLength >= 0)
        bytes.resize(static_cast<std::size_t>(f.shortLength));
    int spread = 0;
    if (channel != EChannel::Unicast && m_options.groupSpreadMs > 0)
        spread = static_cast<int>(static_cast<long long>(m_options.groupSpreadMs) * d.index /
                                  static_cast<long long>(m_devices.size()));
    for (int copy = 0; copy <= f.duplicates; ++copy) {
        if (d.rng.Chance(f.lossPercent)) {
            ++d.droppedOut;
            continue;
        }
        int delay = f.delayMs + spread + static_cast<int>(d.rng.Below(f.jitterMs + 1));
        ++d.replies;
        Queue(d, channel, r.fromIp, r.fromPort, bytes, delay);
    }
    for (int j = 0; j < f.junk; ++j) {
        ++d.junkSent;
        Queue(d, channel, r.fromIp, r.fromPort, MakeJunk(d.rng, j % 2 == 1), f.delayMs);
    }
}

// ---------------------------------------------------------------- reboots

void CSimulator::StartReboot(SDevice& d, int64_t now, const std::string& reason) {
    CloseBootSockets(d);
    d.state = EState::Rebooting;
    d.wakeAt = now + d.entry.rebootMs;
    d.rebootReason = reason;
    ++d.reboots;
    CJsonWriter e = Event("reboot", &d);
    e.Field("phase", "down").Field("reason", reason).Field("ms", d.entry.rebootMs);
    Emit(e);
}

void CSimulator::FinishReboot(SDevice& d, int64_t now) {
    d.wakeAt = -1;
    if (d.current.ip != d.boundIp) {
        const uint32_t from = d.boundIp;
        std::string error;
        bool ok = true;
        if (m_addresses.Enabled())
            ok = m_addresses.Add({{d.current.ip, PrefixFor(d.current.netmask)}}, error);
        if (ok)
            ok = OpenDeviceSocket(d, d.current.ip, error);
        CJsonWriter e = Event("address", &d);
        e.Field("from", FormatIpv4(from)).Field("to", FormatIpv4(d.current.ip)).Field("ok", ok);
        if (!ok) {
            e.Field("error", error);
            d.current.ip = d.boundIp; // keeps answering where it can be reached
        }
        Emit(e);
    }
    d.state = EState::Running;
    CJsonWriter e = Event("reboot", &d);
    e.Field("phase", "up")
        .Field("reason", d.rebootReason)
        .Field("ip", FormatIpv4(d.boundIp))
        .Field("firmware", d.current.firmware);
    Emit(e);
    (void)now;
}

// ---------------------------------------------------------------- boot loader

double CSimulator::BootLoss(const SDevice& d) const {
    return d.entry.faults.bootLossPercent >= 0 ? d.entry.faults.bootLossPercent
                                               : d.entry.faults.lossPercent;
}

void CSimulator::CloseBootSockets(SDevice& d) {
    CloseFd(d.fdBoot);
    CloseFd(d.fdTftp);
    UpdateSharedBootSocket();
}

void CSimulator::UpdateSharedBootSocket() {
    // A server may broadcast its BOOTP reply; only a wildcard socket on port 68 gets that.
    // Loopback mode stays on its own addresses and takes unicast replies only.
    bool wanted = false;
    for (const SDevice& d : m_devices)
        wanted |= d.state == EState::BootLoader && d.boot == EBoot::Bootp;
    if (m_options.loopback)
        wanted = false;
    if (wanted && m_fdBoot68 < 0) {
        std::string error;
        m_fdBoot68 = OpenUdpSocket(0, PORT_BOOTP_CLIENT, true, true, error);
        m_bPollDirty = true;
    } else if (!wanted && m_fdBoot68 >= 0) {
        CloseFd(m_fdBoot68);
    }
}

void CSimulator::EnterBootLoader(SDevice& d, int64_t now, const std::string& reason) {
    CloseBootSockets(d);
    d.state = EState::BootLoader;
    d.boot = EBoot::Delay;
    d.bootAt = now + m_options.bootDelayMs;
    d.bootStart = now;
    d.bootpTries = 0;
    d.bootDropped = 0;
    d.xid = static_cast<uint32_t>(d.rng.Next());
    d.bootResult.clear();
    d.imageAccepted = false;
    CJsonWriter e = Event("bootloader", &d);
    e.Field("phase", "enter").Field("reason", reason);
    Emit(e);
}

void CSimulator::SendBootp(SDevice& d, int64_t now) {
    if (d.fdBoot < 0) {
        std::string error;
        d.fdBoot = OpenUdpSocket(d.boundIp, PORT_BOOTP_CLIENT, true, true, error);
        m_bPollDirty = true;
        if (d.fdBoot < 0) {
            BootFailed(d, now, "cannot open port 68: " + error);
            return;
        }
    }
    d.boot = EBoot::Bootp;
    UpdateSharedBootSocket();
    ++d.bootpTries;
    // RFC 951 back-off: 1, 2, 4 s, then 4 s again.
    d.bootAt = now + (1000LL << std::min(d.bootpTries - 1, 2));
    if (d.entry.faults.bootFault == BootFault::Silent)
        return;
    uint8_t packet[BOOTP_REQUEST_LENGTH];
    const uint16_t secs = static_cast<uint16_t>((now - d.bootStart) / 1000);
    std::size_t n = BuildBootpRequest(packet, d.current.mac, d.xid, secs);
    CJsonWriter e = Event("bootloader", &d);
    e.Field("phase", "bootp_request")
        .Field("try", d.bootpTries)
        .Field("to", Endpoint(m_options.bootpServer, PORT_BOOTP_SERVER))
        .Field("xid", static_cast<long long>(d.xid));
    Emit(e);
    if (d.rng.Chance(BootLoss(d))) {
        ++d.bootDropped;
        return;
    }
    SendNow(&d, d.fdBoot, 0, m_options.bootpServer, PORT_BOOTP_SERVER, packet, n);
}

void CSimulator::OnBootpDatagram(SDevice& d, const ReceivedDatagram& r, const uint8_t* data,
                                 int64_t now) {
    if (d.state != EState::BootLoader || d.boot != EBoot::Bootp)
        return;
    BootpReply reply;
    if (!ParseBootpReply(data, r.length, d.xid, d.current.mac, reply))
        return;
    if (d.rng.Chance(BootLoss(d))) {
        ++d.bootDropped;
        return;
    }
    StartTftp(d, reply, r.fromIp, now);
}

void CSimulator::StartTftp(SDevice& d, const BootpReply& reply, uint32_t fromIp, int64_t now) {
    d.bootReply = reply;
    d.bootServer = reply.siaddr ? reply.siaddr : reply.serverId ? reply.serverId : fromIp;
    CJsonWriter e = Event("bootloader", &d);
    e.Field("phase", "bootp_reply")
        .Field("from", FormatIpv4(fromIp))
        .Field("yiaddr", FormatIpv4(reply.yiaddr))
        .Field("siaddr", FormatIpv4(reply.siaddr))
        .Field("file", reply.file)
        .Field("boot_file_blocks", reply.bootFileBlocks);
    Emit(e);
    CloseFd(d.fdBoot);
    if (m_options.loopback && !IsLoopback(d.bootServer)) {
        BootFailed(d, now, "TFTP server " + FormatIpv4(d.bootServer) + " is not on loopback");
        return;
    }
    // The loader takes the address the server offered when it can have it here.
    uint32_t local = d.boundIp;
    if (reply.yiaddr != 0 && reply.yiaddr != d.boundIp &&
        CheckNewAddress(d, reply.yiaddr).empty()) {
        std::string ignored;
        if (AddressIsLocal(reply.yiaddr) ||
            (m_addresses.Enabled() &&
             m_addresses.Add({{reply.yiaddr, PrefixFor(d.current.netmask)}}, ignored)))
            local = reply.yiaddr;
    }
    std::string error;
    d.fdTftp = OpenUdpSocket(local, 0, false, false, error);
    m_bPollDirty = true;
    if (d.fdTftp < 0) {
        BootFailed(d, now, "cannot open the TFTP socket: " + error);
        return;
    }
    d.tftpLocalIp = local;
    CTftpReceiver::Settings s;
    s.timeoutMs = m_options.tftpTimeoutMs;
    s.maxRetries = m_options.tftpRetries;
    s.maxBytes = static_cast<std::size_t>(m_options.maxImageBytes);
    if (d.entry.faults.bootFault == BootFault::Stall)
        s.stallAfterBlock = d.entry.faults.bootFaultBlock;
    if (d.entry.faults.bootFault == BootFault::Error)
        s.errorAtBlock = d.entry.faults.bootFaultBlock;
    d.boot = EBoot::Tftp;
    UpdateSharedBootSocket();
    CJsonWriter t = Event("bootloader", &d);
    t.Field("phase", "tftp_start")
        .Field("local", FormatIpv4(local))
        .Field("server", Endpoint(d.bootServer, PORT_TFTP))
        .Field("file", reply.file);
    Emit(t);
    SendTftp(d, d.tftp.Start(now, d.bootServer, PORT_TFTP, reply.file, s));
}

void CSimulator::SendTftp(SDevice& d, const CTftpReceiver::Output& out) {
    if (out.bytes.empty())
        return;
    if (d.rng.Chance(BootLoss(d))) {
        ++d.bootDropped;
        return;
    }
    SendNow(&d, d.fdTftp, 0, out.ip, out.port, out.bytes.data(), out.bytes.size());
}

void CSimulator::OnTftpDatagram(SDevice& d, const ReceivedDatagram& r, const uint8_t* data,
                                int64_t now) {
    if (d.state != EState::BootLoader || (d.boot != EBoot::Tftp && d.boot != EBoot::Linger))
        return;
    if (d.rng.Chance(BootLoss(d))) {
        ++d.bootDropped;
        return;
    }
    SendTftp(d, d.tftp.OnDatagram(now, r.fromIp, r.fromPort, data, r.length));
    AfterTftpStep(d, now);
}

void CSimulator::AfterTftpStep(SDevice& d, int64_t now) {
    if (d.boot != EBoot::Tftp)
        return;
    switch (d.tftp.State()) {
    case CTftpReceiver::EState::Failed:
        BootFailed(d, now, d.tftp.FailureReason());
        return;
    case CTftpReceiver::EState::Done: {
        const auto& image = d.tftp.Image();
        SImage img;
        img.atMs = now;
        img.size = image.size();
        img.sha256 = CSha256::HexDigest(image.data(), image.size());
        img.moduleCode = ModuleCode(d.current.module);
        img.accepted = ImageHoldsModuleCode(image.data(), image.size(), img.moduleCode);
        img.file = d.bootReply.file;
        img.server = d.bootServer;
        img.blocks = d.tftp.Blocks();
        img.announcedBlocks = d.bootReply.bootFileBlocks;
        img.retransmissions = d.tftp.Retransmissions();
        img.duplicates = d.tftp.DuplicateBlocks();
        d.imageAccepted = img.accepted;
        CJsonWriter e = Event("image", &d);
        e.Field("size", static_cast<long long>(img.size))
            .Field("sha256", img.sha256)
            .Field("accepted", img.accepted)
            .Field("module_code", img.moduleCode)
            .Field("file", img.file)
            .Field("server", FormatIpv4(img.server))
            .Field("blocks", img.blocks)
            .Field("announced_blocks", img.announcedBlocks)
            .Field("retransmissions", img.retransmissions)
            .Field("duplicate_blocks", img.duplicates)
            .Field("lost_by_injection", d.bootDropped);
        if (!img.accepted)
            e.Field("reason", "the image does not hold the module code " + img.moduleCode +
                                  " followed by a NUL byte");
        Emit(e);
        d.images.push_back(std::move(img));
        if (d.images.size() > MAX_IMAGES_KEPT)
            d.images.erase(d.images.begin());
        // Stay a little for a repeated final block whose ACK was lost.
        d.boot = EBoot::Linger;
        d.bootAt = now + 2LL * m_options.tftpTimeoutMs;
        return;
    }
    default:
        if (d.tftp.Stalled()) {
            d.boot = EBoot::Stalled;
            d.bootAt =
                now + static_cast<int64_t>(m_options.tftpTimeoutMs) * (m_options.tftpRetries + 1);
            CJsonWriter e = Event("bootloader", &d);
            e.Field("phase", "stalled").Field("blocks", d.tftp.Blocks());
            Emit(e);
        }
    }
}

void CSimulator::BootFailed(SDevice& d, int64_t now, const std::string& reason) {
    d.bootResult = reason;
    CJsonWriter e = Event("bootloader", &d);
    e.Field("phase", "failed").Field("reason", reason).Field("blocks", d.tftp.Blocks());
    Emit(e);
    CloseBootSockets(d);
    if (d.firmwareBroken) {
        d.boot = EBoot::Waiting; // waits on its address for another upgrade request
        d.bootAt = -1;
        return;
    }
    StartReboot(d, now, "boot loader: " + reason);
}

void CSimulator::FinishUpgrade(SDevice& d, int64_t now) {
    CloseBootSockets(d);
    if (!d.imageAccepted) {
        if (d.firmwareBroken) {
            d.boot = EBoot::Waiting;
            d.bootAt = -1;
            return;
        }
        StartReboot(d, now, "image rejected, old firmware kept");
        return;
    }
    const uint16_t old = d.current.firmware;
    d.current.firmware = d.entry.newFirmware >= 0 ? static_cast<uint16_t>(d.entry.newFirmware)
                                                  : static_cast<uint16_t>(old + 1);
    d.firmwareBroken = false;
    StartReboot(d, now,
                "upgrade: firmware " + std::to_string(old) + " -> " +
                    std::to_string(d.current.firmware));
}

void CSimulator::BootTimer(SDevice& d, int64_t now) {
    switch (d.boot) {
    case EBoot::Delay:
        SendBootp(d, now);
        break;
    case EBoot::Bootp:
        if (d.bootpTries > m_options.bootpRetries)
            BootFailed(d, now,
                       "no BOOTP reply after " + std::to_string(d.bootpTries) + " requests");
        else
            SendBootp(d, now);
        break;
    case EBoot::Tftp:
        SendTftp(d, d.tftp.OnTimer(now));
        AfterTftpStep(d, now);
        break;
    case EBoot::Linger:
        FinishUpgrade(d, now);
        break;
    case EBoot::Stalled:
        BootFailed(d, now, "stalled after block " + std::to_string(d.tftp.Blocks()));
        break;
    case EBoot::Waiting:
        break;
    }
}

// ---------------------------------------------------------------- loop

void CSimulator::DrainFd(const SFdRef& ref, int fd, int64_t now) {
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
        auto consider = [&next](int64_t t) {
            if (t >= 0 && (next < 0 || t < next))
                next = t;
        };
        for (SDevice& d : m_devices) {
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
        WriteState(now, false);
        if (m_bDirty)
            consider(m_nLastWrite + m_options.stateIntervalMs);
        if (m_bPollDirty)
            RebuildPoll();

        int timeoutMs = 1000;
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
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLERR)) {
                // Skip a descriptor that a handler closed (or whose number was reused).
                bool stillOpen = false;
                const SFdRef& ref = refs[i];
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
    WriteState(Now(), true);
    return code;
}

// ---------------------------------------------------------------- report

void CSimulator::WriteSettings(CJsonWriter& w, std::string_view key,
                               const DeviceSettings& s) const {
    static const char* const PARITY[] = {"odd", "even", "none"};
    static const char* const STOP[] = {"1", "1.5", "2"};
    static const char* const FLOW[] = {"xon", "hardware", "none"};
    w.BeginObject(key)
        .Field("name", s.name)
        .Field("mac", FormatMac(s.mac))
        .Field("ip", FormatIpv4(s.ip))
        .Field("static_ip", FormatIpv4(s.staticIp))
        .Field("mask", FormatIpv4(s.netmask))
        .Field("gateway", FormatIpv4(s.gateway))
        .Field("dns", FormatIpv4(s.dns))
        .Field("mode", s.clientMode ? "client" : "server")
        .Field("dhcp", s.dhcp)
        .Field("udp", s.udp)
        .Field("tcp", s.tcp)
        .Field("broadcast", s.broadcast)
        .Field("multicast", s.multicast)
        .Field("auto_connect", s.autoConnect)
        .Field("port", s.dataPort)
        .Field("client_ip", FormatIpv4(s.clientIp))
        .Field("client_port", s.clientPort)
        .Field("keep_alive", s.keepAlive)
        .Field("max_connection", s.maxConnection)
        .Field("heart_beat", s.heartBeat)
        .Field("password", s.password)
        .Field("has_password", s.password != NO_PASSWORD)
        .Field("firmware", s.firmware);
    if (s.baudIndex < 9)
        w.Field("baud", BAUD_RATES[s.baudIndex]);
    else
        w.Field("baud_index", s.baudIndex);
    w.Field("data_bits", s.dataBitsIndex + 5);
    w.Field("parity", s.parityIndex < 3 ? PARITY[s.parityIndex] : "?");
    w.Field("stop_bits", s.stopBitsIndex < 3 ? STOP[s.stopBitsIndex] : "?");
    w.Field("flow", s.flowIndex < 3 ? FLOW[s.flowIndex] : "?");
    w.Field("transmit_time", s.transmitTime);
    w.BeginArray("uid");
    for (int i = 0; i < 8; ++i) {
        w.BeginObject().Field("start", s.uidStart[i]).Field("end", s.uidEnd[i]);
        w.Field("ip", FormatIpv4(i == 0 ? s.clientIp : s.uidIp[i - 1]));
        w.Field("port", i == 0 ? s.clientPort : s.uidPort[i - 1]);
        w.EndObject();
    }
    w.EndArray();
    w.Field("module", s.module)
        .Field("type", s.deviceType)
        .Field("system_mode", s.systemMode)
        .Field("polling", s.polling)
        .Field("checksum", s.checksum)
        .Field("slave_id", s.slaveId)
        .Field("di_status", s.diStatus)
        .Field("do_status", s.doStatus)
        .Field("power_on_output", s.powerOnOutput)
        .Field("safe_on_output", s.safeOnOutput);
    w.BeginArray("channels");
    for (uint16_t c : s.channels)
        w.Value(static_cast<long long>(c));
    w.EndArray();
    w.Field("state", s.connectionState);
    Record record = BuildRecord(s, MSG_DEVICE_INFO);
    w.Field("hex", HexBytes(record.data(), record.size()));
    w.EndObject();
}

void CSimulator::WriteDevice(CJsonWriter& w, const SDevice& d) const {
    static const char* const STATES[] = {"running", "rebooting", "bootloader"};
    static const char* const BOOT[] = {"starting", "bootp", "tftp", "linger", "stalled", "waiting"};
    const FaultSettings& f = d.entry.faults;
    w.BeginObject()
        .Field("index", d.index)
        .Field("name", d.current.name)
        .Field("mac", FormatMac(d.current.mac))
        .Field("ip", FormatIpv4(d.boundIp))
        .Field("state", STATES[static_cast<int>(d.state)]);
    if (d.state == EState::BootLoader)
        w.Field("boot_phase", BOOT[static_cast<int>(d.boot)]);
    w.Field("password_check", d.entry.passwordCheck == PasswordCheck::Strict ? "strict" : "accept");
    w.BeginObject("faults")
        .Field("loss", f.lossPercent)
        .Field("boot_loss", BootLoss(d))
        .Field("delay_ms", f.delayMs)
        .Field("jitter_ms", f.jitterMs)
        .Field("dup", f.duplicates)
        .Field("short", f.shortLength)
        .Field("wrong_type", f.wrongType)
        .Field("junk", f.junk)
        .Field("mute", f.mute)
        .Field("boot_fault", f.bootFault == BootFault::None     ? "none"
                             : f.bootFault == BootFault::Silent ? "silent"
                             : f.bootFault == BootFault::Stall  ? "stall"
                                                                : "error")
        .EndObject();
    w.BeginObject("counters")
        .Field("requests", static_cast<long long>(d.requests))
        .Field("replies", static_cast<long long>(d.replies))
        .Field("dropped_in", static_cast<long long>(d.droppedIn))
        .Field("dropped_out", static_cast<long long>(d.droppedOut))
        .Field("ignored", static_cast<long long>(d.ignored))
        .Field("junk_sent", static_cast<long long>(d.junkSent))
        .Field("setups", static_cast<long long>(d.setups))
        .Field("resets", static_cast<long long>(d.resets))
        .Field("reboots", static_cast<long long>(d.reboots))
        .Field("upgrades", static_cast<long long>(d.upgrades))
        .EndObject();
    WriteSettings(w, "current", d.current);
    WriteSettings(w, "factory", d.entry.factory);
    if (d.setupSeen)
        w.BeginObject("last_setup")
            .Field("applied", d.setupApplied)
            .Field("password_before", d.setupPasswordBefore)
            .Field("password_request", d.setupPasswordRequest)
            .Field("password_after", d.setupPasswordAfter)
            .Field("password_matched", d.setupPasswordRequest == d.setupPasswordBefore)
            .EndObject();
    w.BeginArray("requests");
    for (const SRequestLog& r : d.history)
        w.BeginObject()
            .Field("t", static_cast<long long>(r.atMs))
            .Field("channel", ChannelName(static_cast<int>(r.channel)))
            .Field("from", Endpoint(r.fromIp, r.fromPort))
            .Field("to", FormatIpv4(r.toIp))
            .Field("type", r.type)
            .Field("length", static_cast<long long>(r.length))
            .Field("hex", r.hex)
            .Field("outcome", r.outcome)
            .EndObject();
    w.EndArray();
    w.BeginArray("images");
    for (const SImage& img : d.images)
        w.BeginObject()
            .Field("t", static_cast<long long>(img.atMs))
            .Field("size", static_cast<long long>(img.size))
            .Field("sha256", img.sha256)
            .Field("accepted", img.accepted)
            .Field("module_code", img.moduleCode)
            .Field("file", img.file)
            .Field("server", FormatIpv4(img.server))
            .Field("blocks", img.blocks)
            .Field("announced_blocks", img.announcedBlocks)
            .Field("retransmissions", img.retransmissions)
            .EndObject();
    w.EndArray();
    if (!d.bootResult.empty())
        w.Field("last_boot_failure", d.bootResult);
    w.EndObject();
}

void CSimulator::WriteState(int64_t now, bool force) {
    if (m_options.statePath.empty() || (!force && !m_bDirty) ||
        (!force && now - m_nLastWrite < m_options.stateIntervalMs))
        return;
    m_bDirty = false;
    m_nLastWrite = now;
    CJsonWriter w;
    w.BeginObject()
        .BeginObject("devsim")
        .Field("pid", static_cast<int>(getpid()))
        .Field("seq", static_cast<long long>(++m_nStateSeq))
        .Field("t", static_cast<long long>(now))
        .Field("ready", m_bReady)
        .Field("mode", m_options.loopback ? "loopback" : "network")
        .Field("iface", m_options.iface)
        .Field("group", m_options.loopback ? std::string() : FormatIpv4(m_options.group))
        .Field("seed", static_cast<long long>(m_options.seed))
        .Field("sends", m_nSends)
        .Field("refused", m_nRefused)
        .Field("send_limit_reached", m_bLimitReported)
        .EndObject();
    w.BeginArray("devices");
    for (const SDevice& d : m_devices)
        WriteDevice(w, d);
    w.EndArray().EndObject();
    const std::string tmp = m_options.statePath + ".tmp." + std::to_string(getpid());
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f)
        return;
    bool ok = fwrite(w.Text().data(), 1, w.Text().size(), f) == w.Text().size();
    ok = fputc('\n', f) != EOF && ok;
    ok = fclose(f) == 0 && ok;
    if (ok)
        rename(tmp.c_str(), m_options.statePath.c_str());
    else
        unlink(tmp.c_str());
}

} // namespace qvl::devsim

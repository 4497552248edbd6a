// The device protocol: which requests a device takes and what it answers.

#include "simulator_internal.h"

#include <algorithm>

namespace qvl::devsim {

using namespace sim;

// Decides which devices a datagram is meant for, whether each one takes it, and what it answers.
// OnGroupDatagram hands one group datagram to every device it addresses, while unicast datagrams
// go straight to HandleRequest. HandleRequest applies the device's state, channel switches and
// loss, lets Process act on what remains, and then logs the result. The outcome travels back as
// text, and its first word decides how it is counted. Accepted resets, reboots and setups end in
// StartReboot, and the poll loop finishes them later.
void CSimulator::OnGroupDatagram(EChannel channel, const ReceivedDatagram& r, const uint8_t* data,
                                 int64_t now) {
    const uint32_t to = r.toIp;
    const bool toGroup =
        channel == EChannel::Multicast
            ? to == m_options.group
            : to == LIMITED_BROADCAST || (m_options.loopback && to == LOOPBACK_BROADCAST);
    // Devices are tested one by one, so a single datagram can be handled many times, each with
    // that device's own settings and log. For the subnet test, a bound address ending in .20 with
    // a 24-bit mask takes a broadcast to the one ending in .255. An all-ones mask is left out
    // because the result would just be the device's own address.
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
    // Byte 8 holds the message type, so at least 9 bytes must have arrived before it is read. In
    // the boot loader only a unicast upgrade request gets through, and not during the Tftp or
    // Linger phase.
    const bool upgrade = r.length >= 9 && data[8] == MSG_UPGRADE_REQUEST;
    // The first rule that matches sets the outcome. Loss is drawn last, so requests ignored for
    // another reason never reach that draw. A truncated broadcast skips the broadcast switch so
    // that Process can report its length instead.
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
    // A prefix test on the text, so any new refusal message must begin with "ignored" to be
    // counted. Losses have their own counter and wording.
    if (outcome.rfind("ignored", 0) == 0)
        ++d.ignored;

    // Built after Process has run, so events from a setup or reboot come before the request event
    // that caused them. The hex is cut at 2000 bytes, but the length field is not.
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
    // The log entry is moved into the history, so the event that reads it has to be emitted first.
    // A history of 0 keeps nothing.
    if (m_options.history > 0) {
        d.history.push_back(std::move(log));
        while (d.history.size() > static_cast<std::size_t>(m_options.history))
            d.history.pop_front();
    }
}

std::string CSimulator::Process(SDevice& d, EChannel channel, const ReceivedDatagram& r,
                                const uint8_t* data, int64_t now) {
    // Each check protects the reads after it: the length must be known to cover 9 bytes before the
    // tag and the type byte are looked at.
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
        // The boot loader MAC counts only in that state. Since HandleRequest lets nothing but
        // upgrade requests through then, it can never trigger a reset or a plain reboot.
        const bool bootLoaderMac =
            d.state == EState::BootLoader && SameMac(data + OFF_MAC, BOOT_LOADER_MAC);
        if (!own && !bootLoaderMac)
            return "ignored: MAC " +
                   FormatMac(*reinterpret_cast<const MacAddress*>(data + OFF_MAC)) +
                   " is not this device's";
        if (type == MSG_RESET_REQUEST) {
            // The settings are replaced before Reply, so the acknowledgement already carries the
            // factory values. It still leaves from the old address, because the socket changes
            // only in FinishReboot.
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
    // An empty result means the address can be used. The bound address passes first, so a device
    // can always keep the one it has.
    if (ip == d.boundIp)
        return {};
    if (ip == 0 || ip == LIMITED_BROADCAST || IsMulticast(ip))
        return FormatIpv4(ip) + " cannot be a device address";
    if (m_options.loopback != IsLoopback(ip))
        return FormatIpv4(ip) +
               (m_options.loopback ? " is not a loopback address" : " is a loopback address");
    // Both addresses of the other devices are compared, because one that is rebooting may have
    // claimed a new address it has not bound yet.
    for (const SDevice& other : m_devices)
        if (other.index != d.index && (other.boundIp == ip || other.current.ip == ip))
            return FormatIpv4(ip) + " belongs to device " + std::to_string(other.index);
    return {};
}

std::string CSimulator::ProcessSetup(SDevice& d, const ReceivedDatagram& r, const uint8_t* data,
                                     int64_t now) {
    // ParseRecord gets only a pointer and no length, so the size must be checked here first.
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
    // Recorded before the password check, so a refused setup also shows up in the state file.
    d.setupSeen = true;
    d.setupPasswordBefore = before;
    d.setupPasswordRequest = requested.password;

    // Refusal needs a strict device, a password already set and a mismatch. No reply is sent in
    // that case, so the sender sees only silence.
    if (strict && before != NO_PASSWORD && !matches) {
        d.setupApplied = false;
        d.setupPasswordAfter = before;
        e.Field("applied", false).Field("reason", "wrong password");
        Emit(e);
        return "ignored: wrong password (strict device)";
    }

    DeviceSettings next = ApplySetup(d.current, requested);
    // The request has a single password field, which serves both as proof and as the new value. A
    // strict device without a password therefore takes the one it is sent, and an accepting device
    // holding 5 and sent 7 ends up with 7.
    next.password = requested.password;
    if (!d.entry.faults.ignoreSetup.empty())
        KeepSetupKey(next, d.current, d.entry.faults.ignoreSetup);
    // Switching DHCP on imitates a new lease by adding the offset: an address ending in .20 with
    // an offset of 100 becomes .120. A device already on DHCP keeps its address, so repeated
    // setups do not move it further.
    uint32_t wanted = next.staticIp;
    if (next.dhcp)
        wanted = d.current.dhcp ? d.current.ip : d.current.ip + m_options.dhcpOffset;
    const std::string problem = CheckNewAddress(d, wanted);
    // An unusable address does not reject the setup. The other settings still apply and only the
    // address stays as it was.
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
    // The type is overwritten before the resize, as a record cut to 0 bytes would have no type
    // byte left. Negative values switch either fault off.
    if (f.wrongType >= 0)
        bytes[OFF_TYPE] = static_cast<uint8_t>(f.wrongType);
    if (f.shortLength >= 0)
        bytes.resize(static_cast<std::size_t>(f.shortLength));
    // Spreads answers to a group query so that the devices do not all reply at once. With 500 ms
    // and 10 devices, the one with index 3 waits 150 ms.
    int spread = 0;
    if (channel != EChannel::Unicast && m_options.groupSpreadMs > 0)
        spread = static_cast<int>(static_cast<long long>(m_options.groupSpreadMs) * d.index /
                                  static_cast<long long>(m_devices.size()));
    // The original counts too, so 2 duplicates mean three attempts. Each draws its own loss and
    // jitter, so copies may vanish or arrive out of order.
    for (int copy = 0; copy <= f.duplicates; ++copy) {
        if (d.rng.Chance(f.lossPercent)) {
            ++d.droppedOut;
            continue;
        }
        int delay = f.delayMs + spread + static_cast<int>(d.rng.Below(f.jitterMs + 1));
        ++d.replies;
        Queue(d, channel, r.fromIp, r.fromPort, bytes, delay);
    }
    // Junk goes out after the real copies are queued and whether or not they were lost. It gets
    // the fixed delay only, without spread or jitter.
    for (int j = 0; j < f.junk; ++j) {
        ++d.junkSent;
        Queue(d, channel, r.fromIp, r.fromPort, MakeJunk(d.rng, j % 2 == 1), f.delayMs);
    }
}

} // namespace qvl::devsim

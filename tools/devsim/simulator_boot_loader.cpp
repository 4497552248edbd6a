// The boot loader: BOOTP, the TFTP download, the image check and the way back.

#include "simulator_internal.h"

#include "sha256.h"

#include <algorithm>

namespace qvl::devsim {

using namespace sim;

// A negative boot loss means unset and falls back to the general loss. Zero is a real setting: no
// boot traffic is lost even if the device otherwise drops packets.
double CSimulator::BootLoss(const SDevice& d) const {
    return d.entry.faults.bootLossPercent >= 0 ? d.entry.faults.bootLossPercent
                                               : d.entry.faults.lossPercent;
}

// The shared socket is not simply closed, because other devices may still be waiting for a BOOTP
// reply on it.
void CSimulator::CloseBootSockets(SDevice& d) {
    CloseFd(d.fdBoot);
    CloseFd(d.fdTftp);
    UpdateSharedBootSocket();
}

void CSimulator::UpdateSharedBootSocket() {
    // A server may broadcast its BOOTP reply; only a wildcard socket on port 68 gets that.
    // Loopback mode stays on its own addresses and takes unicast replies only.
    bool wanted = false;
    // One device in its BOOTP phase is enough to keep the shared socket, so call this after a
    // change of phase, not before it.
    for (const SDevice& d : m_devices)
        wanted |= d.state == EState::BootLoader && d.boot == EBoot::Bootp;
    if (m_options.loopback)
        wanted = false;
    if (wanted && m_fdBoot68 < 0) {
        // A failed open is not reported: the descriptor stays negative, a later call tries again,
        // and each device still has its own port 68 socket.
        std::string error;
        m_fdBoot68 = OpenUdpSocket(0, PORT_BOOTP_CLIENT, true, true, error);
        m_bPollDirty = true;
    } else if (!wanted && m_fdBoot68 >= 0) {
        CloseFd(m_fdBoot68);
    }
}

// Resets everything a previous boot run left behind and only arms the delay; the first request
// goes out when BootTimer finds the Delay phase.
void CSimulator::EnterBootLoader(SDevice& d, int64_t now, const std::string& reason) {
    CloseBootSockets(d);
    d.state = EState::BootLoader;
    d.boot = EBoot::Delay;
    d.bootAt = now + m_options.bootDelayMs;
    d.bootStart = now;
    d.bootpTries = 0;
    d.bootDropped = 0;
    // One transaction id serves all tries of this run, so a late answer to an earlier try still
    // matches, while a reply to a previous run is very unlikely to.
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
    // On loopback no broadcast reaches the device: it names its address, so that the server
    // answers by unicast (RFC 951).
    std::size_t n =
        BuildBootpRequest(packet, d.current.mac, d.xid, secs, m_options.loopback ? d.boundIp : 0);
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
    // The transaction id and MAC address tie a reply to this device. The loss is drawn only for
    // replies that match, so unrelated datagrams do not disturb the device's random sequence.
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
    // Only the device's own socket is closed here; the shared one is settled further down, once
    // the phase is no longer Bootp.
    CloseFd(d.fdBoot);
    // In loopback mode a server elsewhere ends the boot attempt, so the download never leaves the
    // machine.
    if (m_options.loopback && !IsLoopback(d.bootServer)) {
        BootFailed(d, now, "TFTP server " + FormatIpv4(d.bootServer) + " is not on loopback");
        return;
    }
    // The loader takes the address the server offered when it can have it here.
    uint32_t local = d.boundIp;
    // An empty string from CheckNewAddress means no objection. The address is used if the host
    // already has it or the address manager can add it; otherwise the download goes on from the
    // bound address, without failing.
    if (reply.yiaddr != 0 && reply.yiaddr != d.boundIp &&
        CheckNewAddress(d, reply.yiaddr).empty()) {
        std::string ignored;
        if (AddressIsLocal(reply.yiaddr) ||
            (m_addresses.Enabled() &&
             m_addresses.Add({{reply.yiaddr, PrefixFor(d.current.netmask)}}, ignored)))
            local = reply.yiaddr;
    }
    std::string error;
    // Port 0 lets the system pick a free local port, which TFTP uses as the client's transfer id.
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
    // The block numbers are passed on only for the matching fault; otherwise the receiver keeps
    // its own defaults.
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
    // Start returns the opening packet, and SendTftp may lose it like any other.
    SendTftp(d, d.tftp.Start(now, d.bootServer, PORT_TFTP, reply.file, s));
}

// An empty output means the receiver has nothing to say, and it returns before a random number is
// drawn.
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
    // Linger is accepted too, so a repeated final block still gets its answer.
    if (d.state != EState::BootLoader || (d.boot != EBoot::Tftp && d.boot != EBoot::Linger))
        return;
    // This is the loss on the way in; SendTftp draws again for the answer. At 10 percent, an
    // answered block fails in 1 - 0.9 * 0.9 = 19 percent of exchanges.
    if (d.rng.Chance(BootLoss(d))) {
        ++d.bootDropped;
        return;
    }
    SendTftp(d, d.tftp.OnDatagram(now, r.fromIp, r.fromPort, data, r.length));
    AfterTftpStep(d, now);
}

// Turns the receiver's state into the device's next phase. The check for Tftp keeps a finished
// download from being recorded again by datagrams that arrive during Linger.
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
        // A rejected image is recorded and lingers just like an accepted one; FinishUpgrade acts
        // on this flag later.
        d.imageAccepted = img.accepted;
        CJsonWriter e = Event("image", &d);
        WriteImage(e, img);
        e.Field("duplicate_blocks", img.duplicates).Field("lost_by_injection", d.bootDropped);
        if (!img.accepted)
            e.Field("reason", "the image does not hold the module code " + img.moduleCode +
                                  " followed by a NUL byte");
        Emit(e);
        // The move comes last because the event line above still reads img. Beyond the limit the
        // oldest image is dropped.
        d.images.push_back(std::move(img));
        if (d.images.size() > MAX_IMAGES_KEPT)
            d.images.erase(d.images.begin());
        // Stay a little for a repeated final block whose ACK was lost.
        d.boot = EBoot::Linger;
        d.bootAt = now + 2LL * m_options.tftpTimeoutMs;
        return;
    }
    default:
        // A stalled receiver is given the time that all its timeouts would take before the boot
        // fails: with the defaults, 1000 ms * (5 + 1) = 6 s. The cast keeps the product from
        // overflowing an int.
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

// Where the device goes depends on its firmware: with a working one it reboots into it, with a
// broken one it has nothing to start and stays in the boot loader with no timer set.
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

// Runs when the Linger time is over. A rejected image leaves the firmware version alone and takes
// the same two ways out as a failed boot.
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
    // A negative newFirmware means none was configured, so the version goes up by one: 1105
    // becomes 1106, and 65535 wraps to 0.
    d.current.firmware = d.entry.newFirmware >= 0 ? static_cast<uint16_t>(d.entry.newFirmware)
                                                  : static_cast<uint16_t>(old + 1);
    // From here on a failed boot leads to a reboot again instead of waiting for another upgrade.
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
        // The first request is not a retry, so 6 retries mean 7 requests. The waits are 1 + 2 + 5
        // * 4 = 23 s before the boot fails.
        if (d.bootpTries > m_options.bootpRetries)
            BootFailed(d, now,
                       "no BOOTP reply after " + std::to_string(d.bootpTries) + " requests");
        else
            SendBootp(d, now);
        break;
    case EBoot::Tftp:
        SendTftp(d, d.tftp.OnTimer(now));
        // A timeout can also end the transfer, and only this call notices it.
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

} // namespace qvl::devsim

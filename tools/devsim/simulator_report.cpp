// The report: the state file that tests read.

#include "simulator_internal.h"

#include <cstdio>
#include <unistd.h>

namespace qvl::devsim {

using namespace sim;

// Builds one JSON document about the simulator and puts it in place of the previous state file.
// WriteState decides whether a write is due, writes the global part and calls WriteDevice for each
// device, which nests the settings, counters, request log and images through WriteSettings and
// WriteImage. They all append to the same CJsonWriter, so every object or array opened must be
// closed before control returns to the caller. Unforced writes depend on m_bDirty and
// m_nLastWrite, which the poll loop also reads to plan its next wake-up.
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
    // An index outside the rate table is reported raw under another key, so an odd value from a
    // setup request stays visible and never reads past the table.
    if (s.baudIndex < 9)
        w.Field("baud", BAUD_RATES[s.baudIndex]);
    else
        w.Field("baud_index", s.baudIndex);
    // The stored value is an offset from 5, so index 3 is written as 8 data bits.
    w.Field("data_bits", s.dataBitsIndex + 5);
    // Parity, stop bits and flow come from the record as plain numbers, so each is checked against
    // its three-entry table and shown as "?" beyond it.
    w.Field("parity", s.parityIndex < 3 ? PARITY[s.parityIndex] : "?");
    w.Field("stop_bits", s.stopBitsIndex < 3 ? STOP[s.stopBitsIndex] : "?");
    w.Field("flow", s.flowIndex < 3 ? FLOW[s.flowIndex] : "?");
    w.Field("transmit_time", s.transmitTime);
    w.BeginArray("uid");
    // The first destination lives in clientIp and clientPort, and the uid arrays hold only the
    // other seven. Entry 0 therefore reads the client fields and entry 3 reads uidIp[2], while
    // uidStart and uidEnd use the index unshifted.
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
    // The same record that Reply builds for a query, before any configured fault alters it, so a
    // test can compare it with the bytes it received.
    Record record = BuildRecord(s, MSG_DEVICE_INFO);
    w.Field("hex", HexBytes(record.data(), record.size()));
    w.EndObject();
}

void CSimulator::WriteDevice(CJsonWriter& w, const SDevice& d) const {
    // Both tables are indexed by the enum value with no range check, so their order must follow
    // EState and EBoot, and a new enumerator needs a new entry here.
    static const char* const STATES[] = {"running", "rebooting", "bootloader"};
    static const char* const BOOT[] = {"starting", "bootp", "tftp", "linger", "stalled", "waiting"};
    const FaultSettings& f = d.entry.faults;
    // The address here is boundIp, where the device can be reached now. During a reboot after a
    // setup, the "current" object below may already show the next one.
    w.BeginObject()
        .Field("index", d.index)
        .Field("name", d.current.name)
        .Field("mac", FormatMac(d.current.mac))
        .Field("ip", FormatIpv4(d.boundIp))
        .Field("state", STATES[static_cast<int>(d.state)]);
    // The phase is written only in the boot loader, so readers must expect the key to be absent in
    // other states.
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
    // Absent until a setup request has passed the length and MAC checks. "applied" and
    // "password_matched" are independent: a device that accepts any password, holding 5 and sent
    // 7, reports applied true and matched false.
    if (d.setupSeen)
        w.BeginObject("last_setup")
            .Field("applied", d.setupApplied)
            .Field("password_before", d.setupPasswordBefore)
            .Field("password_request", d.setupPasswordRequest)
            .Field("password_after", d.setupPasswordAfter)
            .Field("password_matched", d.setupPasswordRequest == d.setupPasswordBefore)
            .EndObject();
    w.BeginArray("requests");
    // Oldest first, as HandleRequest appends at the back and trims at the front. A type of -1
    // marks a datagram too short to have a type byte.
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
    for (const SImage& img : d.images) {
        w.BeginObject().Field("t", static_cast<long long>(img.atMs));
        WriteImage(w, img);
        w.EndObject();
    }
    w.EndArray();
    if (!d.bootResult.empty())
        w.Field("last_boot_failure", d.bootResult);
    w.EndObject();
}

// Adds fields only and opens no object, so the caller must have one open, as WriteDevice does for
// each image.
void CSimulator::WriteImage(CJsonWriter& w, const SImage& img) {
    w.Field("size", static_cast<long long>(img.size))
        .Field("sha256", img.sha256)
        .Field("accepted", img.accepted)
        .Field("module_code", img.moduleCode)
        .Field("file", img.file)
        .Field("server", FormatIpv4(img.server))
        .Field("blocks", img.blocks)
        .Field("announced_blocks", img.announcedBlocks)
        .Field("retransmissions", img.retransmissions);
}

void CSimulator::WriteState(int64_t now, bool force) {
    // Without a path nothing is ever written, even when forced. Otherwise force skips both
    // remaining tests: that something changed, and that the interval since the last write is over.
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
    // The temporary file sits beside the target, so rename stays within one file system and
    // replaces the target in a single step. A reader sees the old document or the new one, never
    // half of one. The pid keeps two running simulators from sharing a temporary file.
    const std::string tmp = m_options.statePath + ".tmp." + std::to_string(getpid());
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f)
        return;
    bool ok = fwrite(w.Text().data(), 1, w.Text().size(), f) == w.Text().size();
    // The call stands before "&& ok" here and in the next line so that it runs even after an
    // earlier failure. fclose must always run to release the file, and it can report errors from
    // data that was still buffered.
    ok = fputc('\n', f) != EOF && ok;
    ok = fclose(f) == 0 && ok;
    if (ok)
        rename(tmp.c_str(), m_options.statePath.c_str());
    else
        unlink(tmp.c_str());
}

} // namespace qvl::devsim

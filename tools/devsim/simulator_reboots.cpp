// Reboots: a device goes quiet, then comes back on the address it was given.

#include "simulator_internal.h"

namespace qvl::devsim {

using namespace sim;

// Takes a device down and brings it back: StartReboot sets wakeAt, and the poll loop calls
// FinishReboot once that time has passed. In between, current.ip may already hold a new address
// while boundIp is still the old one.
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
        // Kept for the event, since opening the new socket can change boundIp.
        const uint32_t from = d.boundIp;
        std::string error;
        bool ok = true;
        // The address has to exist on the host before a socket can be bound to it, so a failed Add
        // skips the open.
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

} // namespace qvl::devsim

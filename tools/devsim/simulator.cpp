// The simulator's core: the fleet, its clock and the event line.

#include "simulator_internal.h"

#include <ctime>
#include <unistd.h>

namespace qvl::devsim {

using namespace sim;

std::vector<uint8_t> MakeJunk(CRandom& rng, bool tagged) {
    std::vector<uint8_t> junk(1 + rng.Below(64));
    for (auto& b : junk)
        b = static_cast<uint8_t>(rng.Next());
    // A datagram too short to reach the type byte stays purely random even when a tagged one was
    // asked for.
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

// Only the addition changes the state; the lines after it mix a copy. Unsigned wrap-around is part
// of the algorithm.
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
        // Each device gets its own generator from the seed and its index, so one device's draws
        // never shift another's sequence.
        d.rng = CRandom(options.seed * 0x100000001B3ull + i * 0x9E3779B97F4A7C15ull + 1);
    }
    if (!options.iface.empty() && options.manageAddresses)
        m_addresses.SetInterface(options.iface);
}

// The shared port 68 socket is closed after the loop because CloseBootSockets may open it again
// while a device is still in its BOOTP phase.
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

// Milliseconds since construction, on a clock that changes to the wall time do not move.
int64_t CSimulator::Now() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (ts.tv_sec * 1000000000LL + ts.tv_nsec - m_nStartNs) / 1000000;
}

// Resetting the caller's descriptor to -1 makes a second call harmless, and the poll set must be
// rebuilt because it may still hold the old number.
void CSimulator::CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
        m_bPollDirty = true;
    }
}

// The object is returned open so that the caller can add fields; Emit closes it.
CJsonWriter CSimulator::Event(const char* name, const SDevice* d) {
    CJsonWriter w;
    w.BeginObject().Field("t", static_cast<long long>(Now())).Field("event", name);
    if (d)
        w.Field("device", d->index).Field("mac", FormatMac(d->current.mac));
    return w;
}

void CSimulator::Emit(CJsonWriter& event) {
    event.EndObject();
    // Comes before the quiet check, so the state is still marked for writing when no lines are
    // printed.
    MarkDirty();
    if (m_options.quiet)
        return;
    std::string line = event.Text();
    line += '\n';
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

} // namespace qvl::devsim

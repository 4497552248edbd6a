#pragma once
// The simulated fleet on real sockets: one poll() loop, every timer bounded, a JSON event line
// for everything that happens and a state file that tests read.
// CSimulator's member functions are split over files by subject:
//   simulator.cpp              construction, clock, event lines
//   simulator_sockets.cpp      Open, the poll set, every send
//   simulator_requests.cpp     the device protocol: requests taken and replies made
//   simulator_reboots.cpp      going down and coming back on a new address
//   simulator_boot_loader.cpp  BOOTP, the TFTP download, the image check
//   simulator_loop.cpp         Run and the sockets that woke
//   simulator_report.cpp       the state file

#include "boot.h"
#include "fleet.h"
#include "json.h"
#include "net.h"
#include "options.h"

#include <csignal>
#include <cstdint>
#include <deque>
#include <poll.h>
#include <queue>
#include <string>
#include <vector>

namespace qvl::devsim {

// splitmix64: small, seedable, the same sequence on every machine.
class CRandom {
public:
    explicit CRandom(uint64_t seed = 0) : m_nState(seed) {}
    uint64_t Next();
    uint32_t Below(uint32_t bound) { return bound ? static_cast<uint32_t>(Next() % bound) : 0; }
    bool Chance(double percent) { return percent > 0 && (Next() % 1000000) < percent * 10000; }

private:
    uint64_t m_nState;
};

// A junk datagram of 1..64 random bytes. Where it is long enough to have a type byte, a tagged
// one starts with the protocol tag and carries a type that is neither a request nor a reply,
// so that a PC must drop it (and a device ignores it).
std::vector<uint8_t> MakeJunk(CRandom& rng, bool tagged);

class CSimulator {
public:
    CSimulator(const SimOptions& options, std::vector<DeviceEntry> fleet);
    ~CSimulator();
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;

    // Binds every socket (adding addresses when asked to), writes the first state file and
    // the ready file. False with a message when devsim cannot start.
    bool Open(std::string& error);
    // Runs until *stop becomes non-zero, the run-time limit passes or a fatal error. Returns
    // the exit code.
    int Run(volatile sig_atomic_t* stop);

private:
    enum class EChannel { Unicast, Broadcast, Multicast };
    enum class EState { Running, Rebooting, BootLoader };
    enum class EBoot { Delay, Bootp, Tftp, Linger, Stalled, Waiting };
    enum class EFd { Broadcast, Multicast, Boot68, Unicast, DeviceBoot, DeviceTftp };

    struct SRequestLog {
        int64_t atMs;
        EChannel channel;
        uint32_t fromIp;
        uint16_t fromPort;
        uint32_t toIp;
        int type;
        std::size_t length;
        std::string hex;
        std::string outcome;
    };
    struct SImage {
        int64_t atMs;
        std::size_t size;
        std::string sha256;
        bool accepted;
        std::string moduleCode;
        std::string file;
        uint32_t server;
        int blocks;
        int announcedBlocks;
        int retransmissions;
        int duplicates;
    };
    struct SDevice {
        int index = 0;
        DeviceEntry entry;
        DeviceSettings current;
        CRandom rng;
        EState state = EState::Running;
        int64_t wakeAt = -1;
        std::string rebootReason;
        bool firmwareBroken = false; // started in its boot loader, no image taken yet
        int fdUnicast = -1;
        uint32_t boundIp = 0;
        // counters
        uint64_t requests = 0, replies = 0, droppedIn = 0, droppedOut = 0, ignored = 0;
        uint64_t setups = 0, resets = 0, reboots = 0, upgrades = 0, junkSent = 0;
        std::deque<SRequestLog> history;
        std::vector<SImage> images;
        // The last setup request's password handling, for the state file.
        bool setupSeen = false;
        bool setupApplied = false;
        uint16_t setupPasswordBefore = 0, setupPasswordRequest = 0, setupPasswordAfter = 0;
        // boot loader
        EBoot boot = EBoot::Delay;
        int64_t bootAt = -1;
        int64_t bootStart = 0;
        int bootpTries = 0;
        uint32_t xid = 0;
        int fdBoot = -1;
        int fdTftp = -1;
        uint32_t tftpLocalIp = 0;
        BootpReply bootReply;
        uint32_t bootServer = 0;
        CTftpReceiver tftp;
        std::string bootResult;
        int bootDropped = 0;
        bool imageAccepted = false;
    };
    struct SPending {
        int64_t at;
        uint64_t seq;
        int device;
        EChannel channel;
        uint32_t ip;
        uint16_t port;
        std::vector<uint8_t> bytes;
        bool operator>(const SPending& o) const { return at != o.at ? at > o.at : seq > o.seq; }
    };
    struct SFdRef {
        EFd kind;
        int device;
    };

    int64_t Now() const;
    void Emit(CJsonWriter& event);
    CJsonWriter Event(const char* name, const SDevice* d = nullptr);
    void MarkDirty() { m_bDirty = true; }
    void WriteState(int64_t now, bool force);

    bool OpenDeviceSocket(SDevice& d, uint32_t ip, std::string& error);
    void CloseFd(int& fd);
    void RebuildPoll();
    void DrainFd(const SFdRef& ref, int fd, int64_t now);

    void OnGroupDatagram(EChannel channel, const ReceivedDatagram& r, const uint8_t* data,
                         int64_t now);
    void HandleRequest(SDevice& d, EChannel channel, const ReceivedDatagram& r, const uint8_t* data,
                       int64_t now);
    std::string Process(SDevice& d, EChannel channel, const ReceivedDatagram& r,
                        const uint8_t* data, int64_t now);
    std::string ProcessSetup(SDevice& d, const ReceivedDatagram& r, const uint8_t* data,
                             int64_t now);
    std::string CheckNewAddress(const SDevice& d, uint32_t ip) const;
    void Reply(SDevice& d, EChannel channel, const ReceivedDatagram& r, uint8_t type,
               const DeviceSettings& settings);
    void Queue(SDevice& d, EChannel channel, uint32_t ip, uint16_t port, std::vector<uint8_t> bytes,
               int delayMs);
    bool SendNow(SDevice* d, int fd, uint32_t sourceIp, uint32_t ip, uint16_t port,
                 const uint8_t* data, std::size_t length);

    void StartReboot(SDevice& d, int64_t now, const std::string& reason);
    void FinishReboot(SDevice& d, int64_t now);

    double BootLoss(const SDevice& d) const;
    void EnterBootLoader(SDevice& d, int64_t now, const std::string& reason);
    void BootTimer(SDevice& d, int64_t now);
    void SendBootp(SDevice& d, int64_t now);
    void OnBootpDatagram(SDevice& d, const ReceivedDatagram& r, const uint8_t* data, int64_t now);
    void StartTftp(SDevice& d, const BootpReply& reply, uint32_t fromIp, int64_t now);
    void OnTftpDatagram(SDevice& d, const ReceivedDatagram& r, const uint8_t* data, int64_t now);
    void SendTftp(SDevice& d, const CTftpReceiver::Output& out);
    void AfterTftpStep(SDevice& d, int64_t now);
    void BootFailed(SDevice& d, int64_t now, const std::string& reason);
    void FinishUpgrade(SDevice& d, int64_t now);
    void CloseBootSockets(SDevice& d);
    void UpdateSharedBootSocket();

    void WriteSettings(CJsonWriter& w, std::string_view key, const DeviceSettings& s) const;
    void WriteDevice(CJsonWriter& w, const SDevice& d) const;
    // The fields an image's event line and the state file both carry.
    static void WriteImage(CJsonWriter& w, const SImage& img);

    SimOptions m_options;
    std::vector<SDevice> m_devices;
    CAddressManager m_addresses;
    int m_fdBroadcast = -1;
    int m_fdMulticast = -1;
    int m_fdBoot68 = -1;
    std::vector<pollfd> m_pollFds;
    std::vector<SFdRef> m_pollRefs;
    bool m_bPollDirty = true;
    std::priority_queue<SPending, std::vector<SPending>, std::greater<SPending>> m_pending;
    uint64_t m_nSeq = 0;
    int64_t m_nStartNs = 0;
    bool m_bDirty = true;
    int64_t m_nLastWrite = -1000000;
    uint64_t m_nStateSeq = 0;
    long long m_nSends = 0;
    bool m_bLimitReported = false;
    long long m_nRefused = 0;
    bool m_bReady = false;
    std::string m_strStopReason = "signal";
    std::vector<uint8_t> m_byBuffer;
};

} // namespace qvl::devsim

#pragma once
// One firmware run: answer the boot loader's BOOTP request on port 67, take its TFTP read
// request on port 69, send the served image from the transfer port, end. Only the answered
// client is served: a read request from any other address gets TFTP error 2 (access
// violation), a write request error 4, and neither changes the run. A state machine
// with no sockets and no clock of its own: it sends through ITransport, the driver hands it
// each received datagram and ticks it, every call takes `now` in milliseconds of a monotonic
// clock, and each call returns what the window is to show. Nothing in it waits or blocks.
//
// Driving it:
//   CFirmwareRun run(transport);
//   RunUpdate u = run.Start(now, job);                       // opens the three sockets
//   u = run.OnDatagram(now, socket, fromIp, fromPort, data, length);  // each datagram
//   u = run.OnTick(now);                                    // at NextDeadlineMs() or later
// until an update says ended. Every ending closes all sockets through the transport before
// the update is returned; the message, if any, is shown after that.

#include "bootp_packet.h"
#include "firmware_image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvl::firmware {

// The pair the Upgrade command chooses before the request is sent; network byte order.
struct UpgradeAddresses {
    uint32_t clientIp = 0xFFFFFFFFu; // the address the boot loader is to take
    uint32_t serverIp = 0;           // the PC's address: BOOTP server and TFTP server
};

inline constexpr uint32_t IP_BROADCAST = 0xFFFFFFFFu;

enum class ESocket {
    Bootp,    // UDP 67, broadcast enabled; replies to 255.255.255.255 leave by the host's interface
    Tftp,     // UDP 69
    Transfer, // an ephemeral UDP port the system assigns, held from Start to the end
};

enum class EBindError { None, PermissionDenied, InUse, Other };

struct BindResult {
    EBindError error = EBindError::None;
    std::string detail; // the system's text, for the message
    bool Ok() const { return error == EBindError::None; }
};

class ITransport {
public:
    virtual ~ITransport() = default;
    virtual BindResult Open(ESocket socket) = 0;
    virtual void Close(ESocket socket) = 0; // closing a closed socket does nothing
    // ip in network byte order; IP_BROADCAST goes out of the interface holding the host address.
    virtual void Send(ESocket socket, const uint8_t* data, std::size_t length, uint32_t ip,
                      uint16_t port) = 0;
};

enum class EIcon { Exclamation, Error, Information };

struct RunMessage {
    std::string text;
    std::string caption; // empty: the application's title (the standard message box)
    EIcon icon = EIcon::Exclamation;
};

enum class EPhase {
    Idle,
    Bootp,    // waiting for the boot loader's BOOTP request
    ReadWait, // answered; waiting for the read request on port 69
    Transfer, // sending DATA blocks
    Done,     // final block acknowledged
    Failed,
};

struct RunUpdate {
    std::optional<std::string> status; // a new status line, when the phase said something new
    bool progressChanged = false;      // blocksAcked / blocksTotal below moved
    int blocksAcked = 0;               // DATA blocks the client has acknowledged
    int blocksTotal = 0;               // DATA blocks of the image (length / 512 + 1)
    std::optional<RunMessage> message; // shown once, after the run's sockets are closed
    bool ended = false;                // the run is over; succeeded tells how
    bool succeeded = false;
};

struct RunJob {
    ServedImage image;    // from PrepareServedImage or LoadServedImage
    std::string bootFile; // bytes for the BOOTP file field (the path, UTF-8, at most 128)
    UpgradeAddresses addresses;
    std::optional<MacAddress> mac; // the checked row's MAC: only its requests are answered
};

struct RunSettings {
    // No datagram from the peer for this long: "TFTP timeout !!". In the transfer only an ACK
    // that moves it on counts, so a block is given up this long after it was first sent,
    // whatever the client repeats meanwhile.
    int64_t silenceLimitMs = 20000;
    int64_t bootpStrikeMs = 5000; // a strike when more than this passed (whole seconds)
    int bootpStrikeLimit = 3;     // "TFTP timeout 2 !!" at this strike
    // Waits before each resend of an unacknowledged DATA block (sent at 0, 1, 3, 7 and 15 s);
    // the silence limit ends the run after the last.
    std::vector<int64_t> resendWaitsMs = {1000, 2000, 4000, 8000};
    uint16_t bootpClientPort = 68; // where replies to clients go (ciaddr, or broadcast)
    uint16_t bootpServerPort = 67; // where a reply through a relay agent (giaddr) goes
};

// Exact texts of the run's messages.
inline constexpr char MSG_TFTP_TIMEOUT[] = "TFTP timeout !!";
inline constexpr char MSG_BOOTP_TIMEOUT[] = "TFTP timeout 2 !!";
inline constexpr char MSG_PORT67_IN_USE[] = "Invalid IP or Port 67 already in use";
inline constexpr char MSG_PORT69_IN_USE[] = "Invalid IP or Port 69 already in use";

class CFirmwareRun {
public:
    explicit CFirmwareRun(ITransport& transport, RunSettings settings = {});
    CFirmwareRun(const CFirmwareRun&) = delete;
    CFirmwareRun& operator=(const CFirmwareRun&) = delete;

    // Opens Transfer, Bootp and Tftp (a bind failure ends the run at once with the message
    // and its reason, before anything is sent) and waits for the request.
    RunUpdate Start(int64_t nowMs, RunJob job);
    RunUpdate OnDatagram(int64_t nowMs, ESocket socket, uint32_t fromIp, uint16_t fromPort,
                         const uint8_t* data, std::size_t length);
    RunUpdate OnTick(int64_t nowMs);
    // Ends a running run without a message (the window closes); sockets closed.
    RunUpdate Cancel();

    // When OnTick is next needed; -1 when the run is not running.
    int64_t NextDeadlineMs() const;

    EPhase Phase() const { return m_ePhase; }
    bool Running() const;
    int Retransmissions() const { return m_nRetransmissions; }
    int BlocksAcked() const { return m_nAcked; }
    int BlocksTotal() const;
    const std::string& Status() const { return m_strStatus; }
    // A read request from ip is this run's to take: its BOOTP reply went out and ip is the
    // client's (given or asked from).
    bool ServesReadFrom(uint32_t ip) const {
        return (m_ePhase == EPhase::ReadWait || m_ePhase == EPhase::Transfer) &&
               IsAnsweredClient(ip);
    }
    // The transfer is under way to ip:port (a read request from there is its own again).
    bool SendsTo(uint32_t ip, uint16_t port) const {
        return m_ePhase == EPhase::Transfer && ip == m_nPeerIp && port == m_wPeerPort;
    }

private:
    RunUpdate Snapshot();
    void SetStatus(std::string text);
    void End(bool success, std::optional<RunMessage> message);
    void CloseAll();
    void OnBootpDatagram(int64_t nowMs, uint32_t fromIp, uint16_t fromPort, const uint8_t* data,
                         std::size_t length);
    void OnTftpDatagram(int64_t nowMs, uint32_t fromIp, uint16_t fromPort, const uint8_t* data,
                        std::size_t length);
    void OnTransferDatagram(int64_t nowMs, uint32_t fromIp, uint16_t fromPort, const uint8_t* data,
                            std::size_t length);
    void SendBlock(int64_t nowMs);
    bool CountBootpStrike(int64_t nowMs);
    void AnswerBootp(uint32_t fromIp, const uint8_t* data, std::size_t length);
    bool IsAnsweredClient(uint32_t ip) const;
    void Refuse(uint32_t ip, uint16_t port, uint16_t code, const char* text);

    ITransport& m_transport;
    RunSettings m_settings;
    RunJob m_job;
    EPhase m_ePhase = EPhase::Idle;

    // BOOTP phase.
    int64_t m_nStrikeMarkS = 0;
    int m_nStrikes = 0;
    MacAddress m_clientMac{};
    uint8_t m_byReply[PACKET_SIZE] = {};
    // The answered client's addresses: the one the replies gave it, and the ones its answered
    // requests came from; only these may start the transfer.
    std::vector<uint32_t> m_clientIps;

    // TFTP phase.
    uint32_t m_nPeerIp = 0;
    uint16_t m_wPeerPort = 0;
    uint16_t m_wBlock = 0; // the block last sent
    int m_nAcked = 0;
    int m_nResends = 0; // of the current block
    int m_nRetransmissions = 0;
    int64_t m_nResendAtMs = -1;
    int64_t m_nLastHeardMs = 0;

    std::string m_strStatus;
    bool m_bStatusChanged = false;
    bool m_bProgressChanged = false;
    std::optional<RunMessage> m_message;
    bool m_bSucceeded = false;
    bool m_bEndReported = false;
};

} // namespace qvl::firmware

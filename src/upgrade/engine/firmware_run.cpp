#include "firmware_run.h"

#include "tftp_packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace qvl::firmware {

namespace {

constexpr std::size_t MAX_CLIENT_ADDRESSES = 8;

std::string FormatMac(const MacAddress& mac) {
    // Six pairs and five dashes make 17 characters, plus the NUL.
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::string FormatIp(uint32_t networkOrder) {
    uint8_t b[4];
    std::memcpy(b, &networkOrder, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

RunMessage BindFailure(const char* text, const BindResult& bind) {
    RunMessage m{text, {}, EIcon::Exclamation};
    if (!bind.detail.empty())
        m.text += "\n" + bind.detail;
    return m;
}

} // namespace

CFirmwareRun::CFirmwareRun(ITransport& transport, RunSettings settings)
    : m_transport(transport), m_settings(std::move(settings)) {}

bool CFirmwareRun::Running() const {
    return m_ePhase == EPhase::Bootp || m_ePhase == EPhase::ReadWait ||
           m_ePhase == EPhase::Transfer;
}

int CFirmwareRun::BlocksTotal() const {
    return m_job.image.Blocks();
}

RunUpdate CFirmwareRun::Start(int64_t nowMs, RunJob job) {
    if (Running())
        CloseAll();
    m_job = std::move(job);
    m_ePhase = EPhase::Bootp;
    m_nStrikeMarkS = nowMs / 1000;
    m_nStrikes = 0;
    m_wBlock = 0;
    m_nAcked = 0;
    m_nResends = 0;
    m_nRetransmissions = 0;
    m_nResendAtMs = -1;
    m_nLastHeardMs = nowMs;
    m_message.reset();
    m_bSucceeded = false;
    m_bEndReported = false;
    m_bProgressChanged = true;

    m_clientIps.clear();

    // Every port of the run before anything is sent: a device is never sent into a boot loader
    // that this run could not serve. The transfer port is held for the whole run, so no other
    // program takes it.
    if (const BindResult b = m_transport.Open(ESocket::Transfer); !b.Ok()) {
        End(false, BindFailure(MSG_PORT69_IN_USE, b));
        return Snapshot();
    }
    if (const BindResult b = m_transport.Open(ESocket::Bootp); !b.Ok()) {
        End(false, BindFailure(MSG_PORT67_IN_USE, b));
        return Snapshot();
    }
    if (const BindResult b = m_transport.Open(ESocket::Tftp); !b.Ok()) {
        End(false, BindFailure(MSG_PORT69_IN_USE, b));
        return Snapshot();
    }
    SetStatus(m_job.mac ? "Waiting for the BOOTP request of " + FormatMac(*m_job.mac)
                        : std::string("Waiting for a BOOTP request"));
    return Snapshot();
}

RunUpdate CFirmwareRun::OnDatagram(int64_t nowMs, ESocket socket, uint32_t fromIp,
                                   uint16_t fromPort, const uint8_t* data, std::size_t length) {
    // A datagram that arrives after the end changes nothing, but the caller still gets an update.
    if (Running()) {
        switch (socket) {
        case ESocket::Bootp:
            OnBootpDatagram(nowMs, fromIp, fromPort, data, length);
            break;
        case ESocket::Tftp:
            OnTftpDatagram(nowMs, fromIp, fromPort, data, length);
            break;
        case ESocket::Transfer:
            OnTransferDatagram(nowMs, fromIp, fromPort, data, length);
            break;
        }
    }
    return Snapshot();
}

RunUpdate CFirmwareRun::OnTick(int64_t nowMs) {
    if (!Running())
        return Snapshot();
    // Silence is tested before the resend, so when both are due the run ends and no further block
    // goes out.
    if (nowMs - m_nLastHeardMs >= m_settings.silenceLimitMs) {
        End(false, RunMessage{MSG_TFTP_TIMEOUT, {}, EIcon::Exclamation});
        return Snapshot();
    }
    if (m_ePhase == EPhase::Transfer && m_nResendAtMs >= 0 && nowMs >= m_nResendAtMs) {
        ++m_nResends;
        ++m_nRetransmissions;
        SendBlock(nowMs);
        SetStatus("Block " + std::to_string(m_wBlock) + " of " + std::to_string(BlocksTotal()) +
                  " sent again (no acknowledgement)");
    }
    return Snapshot();
}

RunUpdate CFirmwareRun::Cancel() {
    if (Running()) {
        End(false, std::nullopt);
        // Snapshot therefore leaves ended false in the returned update; a caller must not wait for
        // it after Cancel.
        m_bEndReported = true; // the caller asked for it: nothing to report
    }
    return Snapshot();
}

// The earlier of the silence limit and a pending resend. BOOTP strikes have no deadline here
// because they are counted only when a datagram arrives.
int64_t CFirmwareRun::NextDeadlineMs() const {
    if (!Running())
        return -1;
    int64_t at = m_nLastHeardMs + m_settings.silenceLimitMs;
    if (m_ePhase == EPhase::Transfer && m_nResendAtMs >= 0)
        at = std::min(at, m_nResendAtMs);
    return at;
}

// Limits a wait that is kept alive by datagrams the run does not answer, since each of them renews
// m_nLastHeardMs. Times are cut to whole seconds and the gap must exceed the limit: with 5000 ms,
// a datagram 5 s after the mark adds nothing, one at 6 s is a strike and moves the mark.
// Unanswered datagrams at 6, 12 and 18 s thus end the run at the third strike.
bool CFirmwareRun::CountBootpStrike(int64_t nowMs) {
    const int64_t nowS = nowMs / 1000;
    if (nowS - m_nStrikeMarkS > m_settings.bootpStrikeMs / 1000) {
        m_nStrikeMarkS = nowS;
        if (++m_nStrikes >= m_settings.bootpStrikeLimit) {
            End(false, RunMessage{MSG_BOOTP_TIMEOUT, {}, EIcon::Exclamation});
            return true;
        }
    }
    return false;
}

void CFirmwareRun::OnBootpDatagram(int64_t nowMs, uint32_t fromIp, uint16_t /*fromPort*/,
                                   const uint8_t* data, std::size_t length) {
    MacAddress mac{};
    const EBootpRequest kind = ClassifyBootpRequest(data, length, mac);
    if (m_ePhase == EPhase::ReadWait) {
        // The boot loader asks again when our reply was lost: answer this request as it asks.
        if (kind == EBootpRequest::Request && mac == m_clientMac) {
            m_nLastHeardMs = nowMs;
            AnswerBootp(fromIp, data, length);
        }
        return;
    }
    if (m_ePhase != EPhase::Bootp)
        return;
    m_nLastHeardMs = nowMs;
    // The wait limit is taken when the next wait begins, that is after a datagram that was
    // not answered.
    if (kind != EBootpRequest::Request) {
        CountBootpStrike(nowMs);
        return;
    }
    if (m_job.mac && mac != *m_job.mac) {
        SetStatus("Ignored a BOOTP request from " + FormatMac(mac) + "; waiting for " +
                  FormatMac(*m_job.mac));
        CountBootpStrike(nowMs);
        return;
    }

    m_clientMac = mac;
    m_clientIps.push_back(m_job.addresses.clientIp);
    AnswerBootp(fromIp, data, length);
    m_ePhase = EPhase::ReadWait;
    SetStatus("Answered the BOOTP request of " + FormatMac(mac) + " with " +
              FormatIp(m_job.addresses.clientIp) + "; waiting for the TFTP read request");
}

void CFirmwareRun::AnswerBootp(uint32_t fromIp, const uint8_t* data, std::size_t length) {
    // The reply is built over this request (its xid, flags, addresses), never over another.
    std::memset(m_byReply, 0, sizeof m_byReply);
    std::memcpy(m_byReply, data, std::min(length, PACKET_SIZE));
    BuildBootpReply(m_byReply, m_job.addresses.clientIp, m_job.addresses.serverIp, m_job.bootFile,
                    m_job.image.Blocks());
    // Where RFC 951 sends it: to a client that knows its address (ciaddr), to the relay agent
    // that passed the request on (giaddr), else broadcast: a client without an address cannot
    // be reached by unicast. The request's sender is not trusted for it.
    uint32_t ciaddr = 0, giaddr = 0;
    std::memcpy(&ciaddr, data + BOOTP_CIADDR_OFFSET, 4);
    std::memcpy(&giaddr, data + BOOTP_GIADDR_OFFSET, 4);
    uint32_t to = IP_BROADCAST;
    uint16_t port = m_settings.bootpClientPort;
    if (ciaddr != 0) {
        to = ciaddr;
    } else if (giaddr != 0) {
        to = giaddr;
        port = m_settings.bootpServerPort;
    }
    m_transport.Send(ESocket::Bootp, m_byReply, BOOTP_REPLY_LENGTH, to, port);
    // A client that already had an address may read from it rather than from the one given.
    // Bounded: requests from ever new addresses do not grow the list without end.
    for (uint32_t ip : {fromIp, ciaddr})
        if (ip != 0 && ip != IP_BROADCAST && !IsAnsweredClient(ip) &&
            m_clientIps.size() < MAX_CLIENT_ADDRESSES)
            m_clientIps.push_back(ip);
}

bool CFirmwareRun::IsAnsweredClient(uint32_t ip) const {
    return std::find(m_clientIps.begin(), m_clientIps.end(), ip) != m_clientIps.end();
}

void CFirmwareRun::Refuse(uint32_t ip, uint16_t port, uint16_t code, const char* text) {
    const std::vector<uint8_t> error = BuildTftpError(code, text);
    m_transport.Send(ESocket::Tftp, error.data(), error.size(), ip, port);
}

void CFirmwareRun::OnTftpDatagram(int64_t nowMs, uint32_t fromIp, uint16_t fromPort,
                                  const uint8_t* data, std::size_t length) {
    if (length >= 2 && data[0] == 0 && data[1] == TFTP_WRQ) {
        Refuse(fromIp, fromPort, TFTP_ERR_ILLEGAL, "Only read requests are served");
        return;
    }
    TftpPacket p;
    if (!ParseTftpPacket(data, length, p) || p.opcode != TFTP_RRQ)
        return;
    // Only the client that was answered is served; no other host's request moves the run.
    if (m_ePhase == EPhase::Bootp || !IsAnsweredClient(fromIp)) {
        Refuse(fromIp, fromPort, TFTP_ERR_ACCESS, "Access violation");
        SetStatus("Refused a TFTP read request from " + FormatIp(fromIp) +
                  ": not the client that was answered");
        return;
    }
    if (m_ePhase == EPhase::Transfer) {
        // The client's RRQ again: block 1 went missing. It does not hold off the time limit.
        if (fromIp == m_nPeerIp && fromPort == m_wPeerPort && m_wBlock == 1 && m_nAcked == 0) {
            ++m_nRetransmissions;
            SendBlock(nowMs);
        }
        return;
    }
    if (m_ePhase != EPhase::ReadWait)
        return;
    m_transport.Close(ESocket::Bootp);
    m_nPeerIp = fromIp;
    m_wPeerPort = fromPort;
    m_nLastHeardMs = nowMs;
    m_ePhase = EPhase::Transfer;
    m_wBlock = 1;
    m_nResends = 0;
    SendBlock(nowMs);
    SetStatus("Sending the firmware to " + FormatIp(fromIp) + ": " + std::to_string(BlocksTotal()) +
              " blocks");
}

void CFirmwareRun::OnTransferDatagram(int64_t nowMs, uint32_t fromIp, uint16_t fromPort,
                                      const uint8_t* data, std::size_t length) {
    if (m_ePhase != EPhase::Transfer)
        return;
    if (fromIp != m_nPeerIp || fromPort != m_wPeerPort) {
        const std::vector<uint8_t> error =
            BuildTftpError(TFTP_ERR_UNKNOWN_TID, "Unknown transfer ID");
        m_transport.Send(ESocket::Transfer, error.data(), error.size(), fromIp, fromPort);
        return;
    }
    TftpPacket p;
    if (!ParseTftpPacket(data, length, p))
        return;
    if (p.opcode == TFTP_ERROR) {
        std::string text =
            "The device ended the transfer with TFTP error " + std::to_string(p.errorCode);
        // The device's own words, kept to one short printable line.
        std::string said;
        for (char c : p.text.substr(0, 100))
            said += c >= 0x20 && c < 0x7F ? c : '?';
        if (!said.empty())
            text += ": " + said;
        End(false, RunMessage{text + " !!", {}, EIcon::Exclamation});
        return;
    }
    if (p.opcode != TFTP_ACK || p.block != m_wBlock)
        return; // duplicate, older or unknown block numbers move nothing, the time limit neither
    m_nLastHeardMs = nowMs;
    if (m_nAcked == 0)
        m_transport.Close(ESocket::Tftp);
    m_nAcked = m_wBlock;
    m_bProgressChanged = true;
    if (m_wBlock == BlocksTotal()) {
        SetStatus("Firmware sent: " + std::to_string(m_nAcked) + " blocks acknowledged");
        End(true, std::nullopt);
        return;
    }
    ++m_wBlock;
    m_nResends = 0;
    SendBlock(nowMs);
}

// Sends the current block, first time or again, and sets the next resend time. m_wBlock must be at
// least 1, since the offset is taken from m_wBlock - 1.
void CFirmwareRun::SendBlock(int64_t nowMs) {
    const std::vector<uint8_t>& image = m_job.image.bytes;
    const std::size_t from = std::size_t(m_wBlock - 1) * TFTP_BLOCK_SIZE;
    // The inner min keeps the subtraction from wrapping below zero. A 1000-byte image has 2 blocks
    // of 512 and 488 bytes; a 1024-byte image has 3, the last with n = 0, because TFTP ends on a
    // block shorter than 512.
    const std::size_t n = std::min(TFTP_BLOCK_SIZE, image.size() - std::min(from, image.size()));
    uint8_t packet[TFTP_DATA_HEADER + TFTP_BLOCK_SIZE];
    const std::size_t length = BuildTftpData(packet, m_wBlock, image.data() + from, n);
    m_transport.Send(ESocket::Transfer, packet, length, m_nPeerIp, m_wPeerPort);
    const std::size_t tries = m_settings.resendWaitsMs.size();
    // With the default waits, a block sent at 0 s goes again at 1, 3, 7 and 15 s. After the fourth
    // resend the index is past the list, -1 switches resending off and only the silence limit
    // remains.
    m_nResendAtMs = std::size_t(m_nResends) < tries
                        ? nowMs + m_settings.resendWaitsMs[std::size_t(m_nResends)]
                        : -1;
}

void CFirmwareRun::SetStatus(std::string text) {
    m_strStatus = std::move(text);
    m_bStatusChanged = true;
}

// Works in any phase, because closing a socket that is not open does nothing.
void CFirmwareRun::CloseAll() {
    m_transport.Close(ESocket::Bootp);
    m_transport.Close(ESocket::Tftp);
    m_transport.Close(ESocket::Transfer);
}

// The single way into Done or Failed. Sockets close first, so the message kept here reaches the
// caller, through Snapshot, only once the ports are free. Handlers must return right after calling
// it.
void CFirmwareRun::End(bool success, std::optional<RunMessage> message) {
    CloseAll();
    m_ePhase = success ? EPhase::Done : EPhase::Failed;
    m_bSucceeded = success;
    m_message = std::move(message);
    m_nResendAtMs = -1;
}

// Builds the update and clears what it reports, so each status or progress change is delivered
// once. Calling it and dropping the result would lose that news.
RunUpdate CFirmwareRun::Snapshot() {
    RunUpdate u;
    if (m_bStatusChanged)
        u.status = m_strStatus;
    m_bStatusChanged = false;
    u.progressChanged = m_bProgressChanged;
    m_bProgressChanged = false;
    u.blocksAcked = m_nAcked;
    u.blocksTotal = BlocksTotal();
    // The end is reported in exactly one update per run; later calls still carry the block counts
    // but leave ended false.
    if (!Running() && m_ePhase != EPhase::Idle && !m_bEndReported) {
        m_bEndReported = true;
        u.ended = true;
        u.succeeded = m_bSucceeded;
        u.message = std::move(m_message);
        m_message.reset();
    }
    return u;
}

} // namespace qvl::firmware

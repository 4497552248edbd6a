#include "boot.h"

#include <algorithm>
#include <cstring>

namespace qvl::devsim {

namespace {

// Each byte is widened before its shift, because a plain byte promotes to int and a value of 0x80
// or more shifted by 24 would reach the sign bit.
uint32_t Get32(const uint8_t* at) {
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
}
void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

} // namespace

std::size_t BuildBootpRequest(uint8_t* out, const MacAddress& mac, uint32_t xid, uint16_t secs,
                              uint32_t ciaddr) {
    std::memset(out, 0, BOOTP_REQUEST_LENGTH);
    out[0] = 1; // BOOTREQUEST
    out[1] = 1; // Ethernet
    out[2] = 6;
    Put32(out + 4, xid);
    out[8] = static_cast<uint8_t>(secs >> 8);
    out[9] = static_cast<uint8_t>(secs);
    out[10] = 0x80; // a server that cannot unicast to us may broadcast the reply
    Put32(out + 12, ciaddr);
    std::memcpy(out + 28, mac.data(), 6);
    Put32(out + 236, BOOTP_MAGIC);
    out[240] = 255;
    return BOOTP_REQUEST_LENGTH;
}

// The length test runs before any field is read and covers the whole file field, which ends at
// byte 235. The result is collected in a local and copied at the end, so a rejected reply leaves
// out untouched.
bool ParseBootpReply(const uint8_t* data, std::size_t length, uint32_t xid, const MacAddress& mac,
                     BootpReply& out) {
    if (length < BOOTP_MIN_REPLY || data[0] != 2 || Get32(data + 4) != xid ||
        std::memcmp(data + 28, mac.data(), 6) != 0)
        return false;
    BootpReply reply;
    reply.yiaddr = Get32(data + 16);
    reply.siaddr = Get32(data + 20);
    std::size_t n = 0;
    // A name that fills all 128 bytes has no NUL, so the count is bounded by the field as well.
    while (n < 128 && data[108 + n] != 0)
        ++n;
    reply.file.assign(reinterpret_cast<const char*>(data + 108), n);
    // A reply without the magic cookie is still accepted; its two option fields then keep their
    // defaults.
    if (length >= 240 && Get32(data + 236) == BOOTP_MAGIC) {
        std::size_t p = 240;
        while (p < length && data[p] != 255) {
            if (data[p] == 0) { // pad
                ++p;
                continue;
            }
            // Both the length byte and the whole value must lie inside the packet. With p = 240
            // and a two-byte value the option ends at 244, so a length of 244 passes and 243 stops
            // the loop.
            if (p + 1 >= length || p + 2 + data[p + 1] > length)
                break; // truncated option: keep what was read before it
            const uint8_t code = data[p], len = data[p + 1];
            const uint8_t* value = data + p + 2;
            // An option 13 or 54 of another length is skipped like an unknown one, and if one is
            // repeated the last wins.
            if (code == 13 && len == 2)
                reply.bootFileBlocks = (value[0] << 8) | value[1];
            else if (code == 54 && len == 4)
                reply.serverId = Get32(value);
            p += 2 + len;
        }
    }
    out = reply;
    return true;
}

std::vector<uint8_t> BuildTftpReadRequest(std::string_view file) {
    static constexpr std::string_view MODE = "octet";
    // Sized once: opcode, name, 0, mode, 0.
    std::vector<uint8_t> p(2 + file.size() + 1 + MODE.size() + 1, 0);
    p[1] = TFTP_RRQ;
    std::copy(file.begin(), file.end(), p.begin() + 2);
    std::copy(MODE.begin(), MODE.end(), p.begin() + 2 + std::ptrdiff_t(file.size()) + 1);
    return p;
}

std::vector<uint8_t> BuildTftpAck(uint16_t block) {
    return {0, TFTP_ACK, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
}

std::vector<uint8_t> BuildTftpError(uint16_t code, std::string_view message) {
    // Sized once: opcode, code, message, 0.
    std::vector<uint8_t> p(4 + message.size() + 1, 0);
    p[1] = TFTP_ERROR;
    p[2] = static_cast<uint8_t>(code >> 8);
    p[3] = static_cast<uint8_t>(code);
    std::copy(message.begin(), message.end(), p.begin() + 4);
    return p;
}

// On success out.data points into the caller's buffer, not to a copy, so it is valid only as long
// as that buffer. Read and write requests end in the default branch and are refused, as this side
// only receives.
bool ParseTftpPacket(const uint8_t* data, std::size_t length, TftpPacket& out) {
    if (length < 4)
        return false;
    TftpPacket packet;
    packet.opcode = static_cast<uint16_t>((data[0] << 8) | data[1]);
    const uint16_t word = static_cast<uint16_t>((data[2] << 8) | data[3]);
    switch (packet.opcode) {
    case TFTP_DATA:
        // A DATA packet of exactly 4 bytes is valid: its empty block ends a file whose size is a
        // multiple of 512.
        if (length > 4 + TFTP_BLOCK)
            return false;
        packet.block = word;
        packet.data = data + 4;
        packet.dataLength = length - 4;
        break;
    case TFTP_ACK:
        if (length != 4)
            return false;
        packet.block = word;
        break;
    case TFTP_ERROR: {
        packet.errorCode = word;
        std::size_t n = 0;
        // A message without its closing NUL is accepted and runs to the end of the packet.
        while (4 + n < length && data[4 + n] != 0)
            ++n;
        packet.errorMessage.assign(reinterpret_cast<const char*>(data + 4), n);
        break;
    }
    default:
        return false;
    }
    out = packet;
    return true;
}

std::string ModuleCode(std::string_view moduleName) {
    std::size_t n = 0;
    while (n < moduleName.size() && n < 12 && moduleName[n] != '\0')
        ++n;
    return std::string(moduleName.substr(0, n));
}

bool ImageHoldsModuleCode(const uint8_t* image, std::size_t length, std::string_view code) {
    if (code.empty() || length < code.size() + 1)
        return false;
    // The strict bound keeps the terminator inside the image. Requiring it means a longer name
    // that merely starts with the code does not match, while one that ends with the code does,
    // since the byte before is not looked at.
    for (std::size_t i = 0; i + code.size() < length; ++i)
        if (image[i + code.size()] == 0 && std::memcmp(image + i, code.data(), code.size()) == 0)
            return true;
    return false;
}

// Resetting the whole object first lets one receiver run several transfers without carrying over
// the image, counters or server port.
CTftpReceiver::Output CTftpReceiver::Start(int64_t nowMs, uint32_t serverIp, uint16_t serverPort,
                                           std::string_view file, const Settings& settings) {
    *this = CTftpReceiver();
    m_settings = settings;
    m_eState = EState::Running;
    m_nServerIp = serverIp;
    m_wRequestPort = serverPort;
    m_byLast = BuildTftpReadRequest(file);
    m_nDeadline = nowMs + m_settings.timeoutMs;
    return {m_byLast, m_nServerIp, m_wRequestPort};
}

// Clearing the deadline stops the timer. With the default empty packet there is nothing to send,
// which is how time-outs and server errors end.
CTftpReceiver::Output CTftpReceiver::Fail(std::string reason, std::vector<uint8_t> packet) {
    m_eState = EState::Failed;
    m_strFailure = std::move(reason);
    m_nDeadline = -1;
    return {std::move(packet), m_nServerIp, m_wServerTid};
}

// Until the first DATA arrives the packet is the read request and goes to the request port; later
// it is an ACK and goes to the port the server chose.
CTftpReceiver::Output CTftpReceiver::SendLast(int64_t nowMs) {
    m_nDeadline = nowMs + m_settings.timeoutMs;
    return {m_byLast, m_nServerIp, m_wServerTid ? m_wServerTid : m_wRequestPort};
}

CTftpReceiver::Output CTftpReceiver::OnDatagram(int64_t nowMs, uint32_t fromIp, uint16_t fromPort,
                                                const uint8_t* data, std::size_t length) {
    // Done is let through so that a repeated last block can still be acknowledged. A stalled
    // receiver stays Running but answers nothing.
    if ((m_eState != EState::Running && m_eState != EState::Done) || m_bStalled ||
        fromIp != m_nServerIp)
        return {};
    if (m_wServerTid != 0 && fromPort != m_wServerTid) {
        // A second transfer (an answer to a retransmitted RRQ, say): refuse it, keep ours.
        return {BuildTftpError(5, "Unknown transfer ID"), fromIp, fromPort};
    }
    TftpPacket packet;
    if (!ParseTftpPacket(data, length, packet))
        return {};
    if (packet.opcode == TFTP_ERROR) {
        if (m_eState == EState::Done)
            return {};
        m_wServerTid = fromPort;
        return Fail("server error " + std::to_string(packet.errorCode) + ": " +
                    packet.errorMessage);
    }
    if (packet.opcode != TFTP_DATA)
        return {};
    // The cast keeps the number in 16 bits, so when 0 is expected after a wrap the previous block
    // is 65535.
    const uint16_t previous = static_cast<uint16_t>(m_wExpected - 1);
    if (m_eState == EState::Done) {
        // Our final ACK was lost: the server repeats the last block.
        if (packet.block == previous)
            return {BuildTftpAck(previous), m_nServerIp, m_wServerTid};
        return {};
    }
    if (m_wServerTid == 0) {
        if (packet.block != 1)
            return {};
        m_wServerTid = fromPort;
    }
    // The block is acknowledged again but not stored, and the running deadline stays as it is.
    if (packet.block == previous && m_nBlocks > 0) {
        ++m_nDuplicates;
        return {BuildTftpAck(previous), m_nServerIp, m_wServerTid};
    }
    // The 16-bit difference tells old from new even across a wrap. Waiting for 5, block 2 gives 3
    // and is dropped, while block 7 gives 65534 and ends the transfer.
    if (packet.block != m_wExpected) {
        // An older block is a stray copy (a late duplicate): drop it. A block beyond the one
        // we wait for means one went missing; accepting it would leave a hole in the image.
        if (static_cast<uint16_t>(m_wExpected - packet.block) < 0x8000 && m_nBlocks > 0)
            return {};
        return Fail("block " + std::to_string(packet.block) + " arrived while waiting for " +
                        std::to_string(m_wExpected),
                    BuildTftpError(4, "Block out of order"));
    }
    // Tested before the data is stored, so the refused block is not in the image. The default of
    // -1 matches no block number.
    if (m_settings.errorAtBlock == packet.block)
        return Fail("gave up with an error at block " + std::to_string(packet.block),
                    BuildTftpError(3, "Flash write failed"));
    if (m_byImage.size() + packet.dataLength > m_settings.maxBytes)
        return Fail("image larger than " + std::to_string(m_settings.maxBytes) + " bytes",
                    BuildTftpError(3, "Image too large"));
    m_byImage.insert(m_byImage.end(), packet.data, packet.data + packet.dataLength);
    ++m_nBlocks;
    // The retry count starts afresh with each new block, so maxRetries limits the attempts for one
    // packet, not for the transfer.
    m_nTries = 0;
    m_byLast = BuildTftpAck(m_wExpected);
    ++m_wExpected;
    // The block is already in the image but its ACK is withheld. This comes before the short-block
    // test, so stalling on the last block leaves the state Running, not Done.
    if (m_settings.stallAfterBlock == packet.block) {
        m_bStalled = true;
        m_nDeadline = -1;
        return {};
    }
    if (packet.dataLength < TFTP_BLOCK) {
        m_eState = EState::Done;
        m_nDeadline = -1;
    } else {
        m_nDeadline = nowMs + m_settings.timeoutMs;
    }
    return {m_byLast, m_nServerIp, m_wServerTid};
}

CTftpReceiver::Output CTftpReceiver::OnTimer(int64_t nowMs) {
    if (m_eState != EState::Running || m_nDeadline < 0 || nowMs < m_nDeadline)
        return {};
    // With a time-out of 1000 and 5 retries, a request sent at 0 is repeated at 1000, 2000, 3000,
    // 4000 and 5000, and the transfer fails at 6000.
    if (m_nTries >= m_settings.maxRetries)
        return Fail("no answer after " + std::to_string(m_nTries) + " retransmissions");
    ++m_nTries;
    ++m_nRetransmissions;
    return SendLast(nowMs);
}

int64_t CTftpReceiver::NextDeadline() const {
    return m_eState == EState::Running ? m_nDeadline : -1;
}

} // namespace qvl::devsim

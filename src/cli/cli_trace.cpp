#include "cli/cli_trace.h"

#include "cli/cli_output.h"
#include "platform/async_socket.h"
#include "platform/file_io.h"
#include "protocol/config_record.h"
#include "protocol/message.h"
#include "upgrade/driver/firmware_driver.h"
#include "upgrade/driver/fleet_driver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

constexpr uint32_t PCAP_MAGIC = 0xA1B2C3D4; // microsecond timestamps
constexpr uint32_t LINKTYPE_RAW = 101;      // the record starts with the IPv4 header
constexpr uint32_t SNAPLEN = 65535;
constexpr std::size_t IP_HEADER = 20;
constexpr std::size_t UDP_HEADER = 8;

CDatagramTrace* g_pTrace = nullptr;

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutBe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint16_t HeaderChecksum(const uint8_t* p, std::size_t n) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2)
        sum += uint32_t(p[i] << 8 | p[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

std::string EndpointText(TraceEndpoint e) {
    return std::to_string(e.m_nIp >> 24) + '.' + std::to_string((e.m_nIp >> 16) & 0xFF) + '.' +
           std::to_string((e.m_nIp >> 8) & 0xFF) + '.' + std::to_string(e.m_nIp & 0xFF) + ':' +
           std::to_string(e.m_nPort);
}

// What the datagram is, in a few words: the device protocol's message with the device it
// names, or the BOOTP or TFTP packet of an upgrade.
std::string Describe(TraceEndpoint from, TraceEndpoint to, const std::vector<uint8_t>& b) {
    const std::size_t n = b.size();
    if (n >= QUERY_LENGTH && HasProtocolTag(b.data())) {
        const uint8_t type = b[OFFSET_TYPE] & 0x0F;
        const char* pszName = MessageName(type);
        if (!pszName)
            return "device protocol, unknown type " + std::to_string(type);
        std::string str = pszName;
        const bool bIdentification =
            type == MSG_RESET_REQUEST || type == MSG_REBOOT_REQUEST || type == MSG_UPGRADE_REQUEST;
        const std::size_t nNameEnd =
            bIdentification ? ID_NAME_OFFSET + ID_NAME_MAX : ConfigDatagram::DEVICE_NAME.End();
        if (type != MSG_QUERY && n >= nNameEnd) {
            std::string name;
            for (std::size_t i = ID_NAME_OFFSET; i < nNameEnd && b[i] != 0; ++i) {
                if (bIdentification || b[i] != 0xCC)
                    name += char(b[i]);
            }
            str += " '" + SafeText(name) + "'";
        }
        if (type != MSG_QUERY && n >= ID_MAC_OFFSET + MAC_LENGTH)
            str += ' ' + MacText(b.data() + ID_MAC_OFFSET);
        return str;
    }
    if (from.m_nPort == PORT_BOOTP_SERVER || to.m_nPort == PORT_BOOTP_SERVER) {
        if (n >= 1 && (b[0] == 1 || b[0] == 2))
            return b[0] == 1 ? "BOOTP request" : "BOOTP reply";
        return "BOOTP, not a request or reply";
    }
    if (n >= 2 && b[0] == 0 && b[1] >= 1 && b[1] <= 5) {
        static const char* const OPCODES[] = {"",     "read request",    "write request",
                                              "data", "acknowledgement", "error"};
        std::string str = std::string("TFTP ") + OPCODES[b[1]];
        if ((b[1] == 3 || b[1] == 4) && n >= 4)
            str += " block " + std::to_string(b[2] << 8 | b[3]);
        return str;
    }
    return "not of the device protocol";
}

} // namespace

const char* MessageName(uint8_t type) {
    switch (type) {
    case MSG_QUERY:
        return "query";
    case MSG_DEVICE_INFO:
        return "device information";
    case MSG_SETUP_REQUEST:
        return "setup request";
    case MSG_SETUP_ACK:
        return "setup acknowledgement";
    case MSG_UPGRADE_REQUEST:
        return "upgrade request";
    case MSG_RESET_REQUEST:
        return "reset request";
    case MSG_RESET_ACK:
        return "reset acknowledgement";
    case MSG_REBOOT_REQUEST:
        return "reboot request";
    case MSG_REBOOT_ACK:
        return "reboot acknowledgement";
    default:
        return nullptr;
    }
}

std::vector<uint8_t> TraceBytes(const uint8_t* data, std::size_t length) {
    std::vector<uint8_t> bytes(data, data + length);
    const ConfigField f = ConfigDatagram::DEVICE_PASSWORD;
    // A datagram cut inside the password still carries the part it reaches.
    if (length > f.m_nOffset && length >= QUERY_LENGTH && HasProtocolTag(data)) {
        const uint8_t type = data[OFFSET_TYPE] & 0x0F;
        if (type == MSG_SETUP_REQUEST || IsConfigurationReply(type))
            std::memset(bytes.data() + f.m_nOffset, 0, std::min(length, f.End()) - f.m_nOffset);
    }
    return bytes;
}

std::vector<uint8_t> PcapFileHeader() {
    std::vector<uint8_t> out;
    PutLe32(out, PCAP_MAGIC);
    PutLe16(out, 2); // version 2.4
    PutLe16(out, 4);
    PutLe32(out, 0); // times in UTC
    PutLe32(out, 0);
    PutLe32(out, SNAPLEN);
    PutLe32(out, LINKTYPE_RAW);
    return out;
}

std::vector<uint8_t> PcapRecord(int64_t nMicroseconds, TraceEndpoint from, TraceEndpoint to,
                                const std::vector<uint8_t>& bytes) {
    const std::size_t nPayload =
        std::min<std::size_t>(bytes.size(), SNAPLEN - IP_HEADER - UDP_HEADER);
    const auto nTotal = uint16_t(IP_HEADER + UDP_HEADER + nPayload);
    std::vector<uint8_t> packet;
    packet.reserve(nTotal);
    packet.push_back(0x45); // IPv4, 20-byte header
    packet.push_back(0);
    PutBe16(packet, nTotal);
    PutBe16(packet, 0);
    PutBe16(packet, 0x4000); // don't fragment
    packet.push_back(64);    // time to live
    packet.push_back(17);    // UDP
    PutBe16(packet, 0);      // checksum, below
    PutBe32(packet, from.m_nIp);
    PutBe32(packet, to.m_nIp);
    const uint16_t sum = HeaderChecksum(packet.data(), IP_HEADER);
    packet[10] = uint8_t(sum >> 8);
    packet[11] = uint8_t(sum);
    PutBe16(packet, from.m_nPort);
    PutBe16(packet, to.m_nPort);
    PutBe16(packet, uint16_t(UDP_HEADER + nPayload));
    PutBe16(packet, 0); // no UDP checksum
    packet.insert(packet.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(nPayload));

    std::vector<uint8_t> out;
    PutLe32(out, uint32_t(nMicroseconds / 1000000));
    PutLe32(out, uint32_t(nMicroseconds % 1000000));
    PutLe32(out, uint32_t(packet.size()));
    PutLe32(out, uint32_t(packet.size()));
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

std::string TraceLine(bool bSent, TraceEndpoint from, TraceEndpoint to,
                      const std::vector<uint8_t>& bytes) {
    return std::string(bSent ? "sent " : "received ") + EndpointText(from) + " > " +
           EndpointText(to) + ' ' + std::to_string(bytes.size()) +
           " bytes: " + Describe(from, to, bytes);
}

CDatagramTrace::~CDatagramTrace() {
    if (m_pFile)
        std::fclose(m_pFile);
}

bool CDatagramTrace::Open(const QString& target, QString& error) {
    if (target == QLatin1String("-")) {
        m_bOpen = true;
        return true;
    }
    m_pFile = std::fopen(NativePath(target).c_str(), "wb");
    if (!m_pFile) {
        error = QStringLiteral("--trace: cannot write %1: %2")
                    .arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const std::vector<uint8_t> header = PcapFileHeader();
    if (std::fwrite(header.data(), 1, header.size(), m_pFile) != header.size() ||
        std::fflush(m_pFile) != 0) {
        error = QStringLiteral("--trace: cannot write %1: %2")
                    .arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return false;
    }
    m_bOpen = true;
    return true;
}

void CDatagramTrace::Record(bool bSent, TraceEndpoint local, TraceEndpoint peer,
                            const uint8_t* data, std::size_t length) {
    if (!m_bOpen || m_bFailed)
        return;
    const std::vector<uint8_t> bytes = TraceBytes(data, length);
    const TraceEndpoint from = bSent ? local : peer;
    const TraceEndpoint to = bSent ? peer : local;
    if (!m_pFile) {
        std::fprintf(stderr, "trace: %s\n", TraceLine(bSent, from, to, bytes).c_str());
        return;
    }
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::vector<uint8_t> record = PcapRecord(now, from, to, bytes);
    // Each record reaches the file at once: a run that is killed still leaves a readable trace.
    if (std::fwrite(record.data(), 1, record.size(), m_pFile) != record.size() ||
        std::fflush(m_pFile) != 0) {
        m_bFailed = true;
        std::fprintf(stderr, "qvlctl: --trace: writing the trace failed: %s; no more records\n",
                     std::strerror(errno));
    }
}

void SetDatagramTrace(CDatagramTrace* pTrace) {
    g_pTrace = pTrace;
}

CDatagramTrace* DatagramTrace() {
    return g_pTrace;
}

namespace {

qvl::firmware::CFirmwareDriver::DatagramTap FirmwareTap() {
    return [](bool bSent, const CAsyncSocket& socket, uint32_t peerIp, uint16_t peerPort,
              const uint8_t* data, std::size_t length) {
        QString local;
        unsigned localPort = 0;
        socket.GetSockName(local, localPort);
        const TraceEndpoint peer{ntohl(peerIp), peerPort};
        if (g_pTrace)
            g_pTrace->Record(bSent, LocalEnd(local, localPort, peer.m_nIp), peer, data, length);
    };
}

} // namespace

void TraceFirmwareRun(qvl::firmware::CFirmwareDriver& driver) {
    if (g_pTrace)
        driver.SetDatagramTap(FirmwareTap());
}

void TraceFirmwareRun(qvl::firmware::CFleetDriver& driver) {
    if (g_pTrace)
        driver.SetDatagramTap(FirmwareTap());
}

TraceEndpoint LocalEnd(const QString& boundAddress, unsigned boundPort, uint32_t nPeerIp) {
    TraceEndpoint e = Endpoint(boundAddress, boundPort);
    if (e.m_nIp != 0 || nPeerIp == 0)
        return e;
    // Bound to every address: the one the system sends from toward the peer, found by a route
    // look-up (connecting a UDP socket sends nothing).
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return e;
    const int on = 1; // a broadcast peer too
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(nPeerIp);
    peer.sin_port = htons(9);
    sockaddr_in local{};
    socklen_t n = sizeof local;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) == 0)
        e.m_nIp = ntohl(local.sin_addr.s_addr);
    ::close(fd);
    return e;
}

TraceEndpoint Endpoint(const QString& address, unsigned port) {
    TraceEndpoint e;
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() == 4) {
        for (const QString& part : parts) {
            bool bOk = false;
            const unsigned v = part.toUInt(&bOk);
            if (!bOk || v > 255)
                return {0, uint16_t(port)};
            e.m_nIp = e.m_nIp << 8 | v;
        }
    }
    e.m_nPort = uint16_t(port);
    return e;
}

} // namespace qvlctl

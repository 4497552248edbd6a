#pragma once
// --trace: every datagram qvlctl sends and receives, so that a user can hand a failing run to
// whoever supports them. To a file: pcap (what Wireshark and tcpdump read), each datagram
// with an IPv4 and a UDP header of its own (link type raw IPv4). To "-": one decoded line per
// datagram on standard error. The device's password never appears: bytes 22..23 of a setup
// request and of every reply that carries the configuration are written as zeros.

#include <QString>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvl::firmware {
class CFirmwareDriver;
class CFleetDriver;
} // namespace qvl::firmware

namespace qvlctl {

// One side of a datagram: IPv4 address and port, both in host byte order.
struct TraceEndpoint {
    uint32_t m_nIp = 0;
    uint16_t m_nPort = 0;
};

// The name of a message type of the device protocol (the low 4 bits of byte 8), as the trace
// lines and the dissector give it; null for a type the protocol does not have.
const char* MessageName(uint8_t type);

// The datagram as a trace keeps it: a copy with the password bytes zeroed.
std::vector<uint8_t> TraceBytes(const uint8_t* data, std::size_t length);

// The pcap file's header, and one record: the time, an IPv4 and a UDP header from -> to, the
// bytes (as TraceBytes gives them).
std::vector<uint8_t> PcapFileHeader();
std::vector<uint8_t> PcapRecord(int64_t nMicroseconds, TraceEndpoint from, TraceEndpoint to,
                                const std::vector<uint8_t>& bytes);

// "sent 10.77.0.1:25125 > 10.77.1.1:25124 212 bytes: setup request 'LINE-3' 00-1A-2B-..."
std::string TraceLine(bool bSent, TraceEndpoint from, TraceEndpoint to,
                      const std::vector<uint8_t>& bytes);

class CDatagramTrace {
public:
    CDatagramTrace() = default;
    CDatagramTrace(const CDatagramTrace&) = delete;
    CDatagramTrace& operator=(const CDatagramTrace&) = delete;
    ~CDatagramTrace();

    // target "-": lines on standard error; else the pcap file, created or emptied. False with
    // the reason when the file cannot be written.
    bool Open(const QString& target, QString& error);
    // One datagram between this host's local end and its peer; written at once.
    void Record(bool bSent, TraceEndpoint local, TraceEndpoint peer, const uint8_t* data,
                std::size_t length);

private:
    std::FILE* m_pFile = nullptr; // the pcap file; null with lines to standard error
    bool m_bOpen = false;
    bool m_bFailed = false; // a write failed: said once, then no more records
};

// The trace every socket of qvlctl reports to (the device protocol's, BOOTP's and TFTP's);
// null for none. Set once, before the command runs.
void SetDatagramTrace(CDatagramTrace* pTrace);
CDatagramTrace* DatagramTrace();

// The upgrade's BOOTP and TFTP datagrams into the trace, when there is one.
void TraceFirmwareRun(qvl::firmware::CFirmwareDriver& driver);
void TraceFirmwareRun(qvl::firmware::CFleetDriver& driver);

// An end as a socket gives it (dotted text); an unparsable address is 0.
TraceEndpoint Endpoint(const QString& address, unsigned port);
// This host's end of a datagram with the peer: the socket's own address, or for a socket bound
// to every address the one the routes send from toward the peer.
TraceEndpoint LocalEnd(const QString& boundAddress, unsigned boundPort, uint32_t nPeerIp);

} // namespace qvlctl

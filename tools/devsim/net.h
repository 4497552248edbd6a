#pragma once
// Thin POSIX helpers: UDP sockets with IP_PKTINFO, address checks and the device-side
// interface's addresses (added with ip(8), started without a shell).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvl::devsim {

// A non-blocking UDP socket bound to ip:port (host order; port 0 picks one). Returns the fd
// or -1 with errno's text in `error`.
int OpenUdpSocket(uint32_t ip, uint16_t port, bool reuseAddress, bool broadcast,
                  std::string& error);

struct ReceivedDatagram {
    uint32_t fromIp = 0;
    uint16_t fromPort = 0;
    uint32_t toIp = 0; // destination address of the IP header (needs IP_PKTINFO)
    std::size_t length = 0;
    bool truncated = false;
};

// One datagram, or false when none is waiting.
bool ReceiveDatagram(int fd, uint8_t* buffer, std::size_t capacity, ReceivedDatagram& out);

// Sends from `sourceIp` (0: the socket's own address) to ip:port. The source is chosen with
// IP_PKTINFO, so one socket bound to a port can answer from every device address.
bool SendDatagram(int fd, uint32_t sourceIp, uint32_t ip, uint16_t port, const uint8_t* data,
                  std::size_t length);

// True when a socket can be bound to this address here (it is configured on an interface).
bool AddressIsLocal(uint32_t ip);
uint16_t LocalPort(int fd);

// 1: this process shares PID 1's network namespace (the machine's own); 0: it does not, or,
// where PID 1 cannot be seen, it runs in a lab namespace (qvl-pc-*, qvl-dev-* under
// /run/netns); -1: cannot tell.
int InInitialNetworkNamespace();

// Adds addresses to one interface with `ip -force -batch -`, and removes them again.
class CAddressManager {
public:
    void SetInterface(const std::string& iface) { m_strIface = iface; }
    bool Enabled() const { return !m_strIface.empty(); }
    // Adds every address (with its prefix length) that is not local yet. Returns false when
    // ip(8) could not be run or failed; `error` says why.
    bool Add(const std::vector<std::pair<uint32_t, int>>& addresses, std::string& error);
    void RemoveAdded();
    int AddedCount() const { return static_cast<int>(m_added.size()); }

private:
    bool RunBatch(const std::string& commands, std::string& error);

    std::string m_strIface;
    std::vector<std::pair<uint32_t, int>> m_added;
};

} // namespace qvl::devsim

#pragma once
// Bare UDP sockets on loopback addresses of this process's own: 127.A.B.n with A.B taken from
// the process id, so that test processes running side by side do not share the fixed ports.
#include <QString>

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qvltest {

inline std::string Loopback(int n) {
    const unsigned pid = unsigned(::getpid());
    return "127." + std::to_string(200 + (pid >> 8) % 50) + "." + std::to_string(pid & 0xFF) + "." +
           std::to_string(n);
}
inline QString LoopbackQ(int n) {
    return QString::fromStdString(Loopback(n));
}

// A socket bound to address:port; -1 when the address is taken.
inline int BindUdp(const std::string& address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline void SendTo(int fd, const std::vector<uint8_t>& bytes, const std::string& address,
                   uint16_t port) {
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &dest.sin_addr);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
}

} // namespace qvltest

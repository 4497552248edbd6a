#include "net.h"

#include "text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace qvl::devsim {

namespace {

sockaddr_in MakeAddress(uint32_t ip, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(ip);
    return sa;
}

// The split keeps tv_nsec below one second, as nanosleep demands: 1500 ms becomes 1 s and
// 500000000 ns. A signal may end the sleep early.
void SleepMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

} // namespace

int OpenUdpSocket(uint32_t ip, uint16_t port, bool reuseAddress, bool broadcast,
                  std::string& error) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int one = 1;
    // Makes the kernel attach the destination address to each datagram; ReceiveDatagram reads it
    // to fill toIp.
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    // Address reuse has to be set before bind to have an effect on it.
    if (reuseAddress)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (broadcast)
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in sa = MakeAddress(ip, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // The message is built before close, which could overwrite errno.
        error = "bind " + FormatIpv4(ip) + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

bool ReceiveDatagram(int fd, uint8_t* buffer, std::size_t capacity, ReceivedDatagram& out) {
    sockaddr_in from{};
    iovec iov{buffer, capacity};
    // A plain char array has no alignment of its own, but the CMSG macros read cmsghdr structures
    // in it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
    // Zero is not a failure: an empty UDP datagram is valid and is returned with length 0.
    if (n < 0)
        return false;
    ReceivedDatagram r;
    r.fromIp = ntohl(from.sin_addr.s_addr);
    r.fromPort = ntohs(from.sin_port);
    r.length = static_cast<std::size_t>(n);
    // Set when the datagram was longer than the buffer; length then counts just the bytes that
    // were kept, and the rest is lost.
    r.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // ipi_addr is the destination in the IP header, so a broadcast or multicast query
            // shows the group or broadcast address here. Without the control message toIp stays 0.
            r.toIp = ntohl(info.ipi_addr.s_addr);
        }
    out = r;
    return true;
}

bool SendDatagram(int fd, uint32_t sourceIp, uint32_t ip, uint16_t port, const uint8_t* data,
                  std::size_t length) {
    sockaddr_in to = MakeAddress(ip, port);
    iovec iov{const_cast<uint8_t*>(data), length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // With no source given, the control buffer is left out of the message and the kernel picks the
    // address.
    if (sourceIp != 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        // On sending, ipi_spec_dst is the source address. The interface index stays 0, which
        // leaves the choice of interface to routing.
        info.ipi_spec_dst.s_addr = htonl(sourceIp);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    // MSG_DONTWAIT makes a full send buffer a false result instead of a wait.
    return sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

bool AddressIsLocal(uint32_t ip) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa = MakeAddress(ip, 0);
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    close(fd);
    return ok;
}

// Tells which port the kernel chose after a bind to port 0; 0 means the lookup failed.
uint16_t LocalPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

int InInitialNetworkNamespace() {
    struct stat self {};
    if (stat("/proc/self/ns/net", &self) != 0)
        return -1;
    auto same = [&self](const struct stat& other) {
        // Inode numbers are unique only within one device, so both must match for two paths to
        // mean the same namespace.
        return self.st_ino == other.st_ino && self.st_dev == other.st_dev;
    };
    // PID 1's namespace is the machine's own, where we may look at it.
    struct stat init {};
    if (stat("/proc/1/ns/net", &init) == 0)
        return same(init) ? 1 : 0;
    // A container may hide PID 1: then only a lab namespace (scripts/lab.sh names them
    // qvl-pc-* and qvl-dev-*, pinned under /run/netns by `ip netns add`) counts as our own.
    int result = -1;
    // This fallback can answer 0 or -1 but not 1: finding no match does not prove that the process
    // is in the machine's own namespace.
    if (DIR* dir = opendir("/run/netns")) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind("qvl-pc-", 0) != 0 && name.rfind("qvl-dev-", 0) != 0)
                continue;
            struct stat pinned {};
            if (stat(("/run/netns/" + name).c_str(), &pinned) == 0 && same(pinned)) {
                result = 0;
                break;
            }
        }
        closedir(dir);
    }
    return result;
}

bool CAddressManager::RunBatch(const std::string& commands, std::string& error) {
    static const char* const CANDIDATES[] = {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"};
    const char* path = nullptr;
    for (const char* c : CANDIDATES)
        if (access(c, X_OK) == 0) {
            path = c;
            break;
        }
    if (!path) {
        error = "ip(8) not found";
        return false;
    }
    int fds[2];
    // Close-on-exec keeps the write end out of the child. If the child held a copy, it would not
    // see end of input and would wait forever.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // With -force, ip goes on after a failed line but still exits with a non-zero status, which is
    // tested below.
    char* const argv[] = {const_cast<char*>("ip"), const_cast<char*>("-force"),
                          const_cast<char*>("-batch"), const_cast<char*>("-"), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's read end gone, a child that exits early makes write fail instead of
    // blocking on a full pipe.
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        // posix_spawn returns the error number and need not set errno.
        error = std::string("posix_spawn ip: ") + std::strerror(rc);
        return false;
    }
    // A broken pipe must not end devsim; the child's status tells what happened.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    std::size_t written = 0;
    while (written < commands.size()) {
        ssize_t n = write(fds[1], commands.data() + written, commands.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // End of input is what lets ip finish, so this must come before the wait.
    close(fds[1]);
    sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    // Polls every 10 ms and counts the sleeps, so 2000 of them make up the 20 s limit. After
    // SIGKILL the blocking waitpid collects the child, so no zombie is left.
    for (int waited = 0;; waited += 10) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR) {
            error = std::string("waitpid: ") + std::strerror(errno);
            return false;
        }
        if (waited >= 20000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            error = "ip(8) did not finish within 20 s";
            return false;
        }
        SleepMs(10);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // This is the raw wait status, not the exit code: exit code 1 shows as 256.
        error = "ip(8) failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

bool CAddressManager::Add(const std::vector<std::pair<uint32_t, int>>& addresses,
                          std::string& error) {
    if (!Enabled()) {
        error = "no interface to add addresses to (--iface)";
        return false;
    }
    std::string commands;
    std::vector<std::pair<uint32_t, int>> adding;
    for (auto [ip, prefix] : addresses) {
        const bool bListed = std::any_of(adding.begin(), adding.end(),
                                         [ip = ip](const auto& a) { return a.first == ip; });
        if (bListed || AddressIsLocal(ip))
            continue;
        // Built from numbers only: nothing a request carries reaches ip(8) as text.
        commands += "address add " + FormatIpv4(ip) + "/" + std::to_string(prefix) + " dev " +
                    m_strIface + "\n";
        adding.push_back({ip, prefix});
    }
    if (adding.empty())
        return true;
    if (!RunBatch(commands, error))
        return false;
    m_added.insert(m_added.end(), adding.begin(), adding.end());
    return true;
}

void CAddressManager::RemoveAdded() {
    if (m_added.empty())
        return;
    std::string commands;
    for (auto [ip, prefix] : m_added)
        commands += "address del " + FormatIpv4(ip) + "/" + std::to_string(prefix) + " dev " +
                    m_strIface + "\n";
    // Removal is best effort: errors are dropped and the list is cleared either way, so a second
    // call does nothing.
    std::string ignored;
    RunBatch(commands, ignored);
    m_added.clear();
}

} // namespace qvl::devsim

// devsim_probe: the PC side of the devsim lab tests, written on plain sockets and on its own
// reading of the wire format (it shares no code with devsim, so the two check each other).
//
//   devsim_probe query --to A --port P --expect N [--from IP] [--window-ms T] [--settle-ms S]
//       Sends the 9-byte query to A:P from an ephemeral port and collects replies until N
//       came and S ms passed without another, or T ms in all. Passes when exactly N replies
//       came, each a 212-byte type-1 record from port P whose source address is the address
//       it carries (bytes 34..37), with N distinct MAC addresses and N distinct addresses.
//   devsim_probe upgrade --device IP [--tries N]
//       Asks the device for its record (retrying a lost query) and sends it the upgrade
//       request with its name and MAC address.
//   devsim_probe bootp --server IP --file NAME --image PATH [--expect-mac M] [--timeout-ms T]
//       A one-shot BOOTP responder on port 67: takes the first BOOTREQUEST (checking that it
//       came from port 68 to 255.255.255.255 and, with --expect-mac, that chaddr holds M) and
//       answers it with yiaddr = the sender's address, siaddr = IP, the file name and the image
//       size in blocks (option 13), to the sender's address and port.
//
// Every wait is bounded; exit status 0 means the check passed.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char TAG[] = "QEV-CXXX";
constexpr std::size_t RECORD = 212;

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "devsim_probe: %s\n", why);
    std::exit(2);
}

struct Args {
    std::map<std::string, std::string> values;
    std::string Get(const std::string& key, const char* fallback = nullptr) const {
        auto it = values.find(key);
        if (it != values.end())
            return it->second;
        if (!fallback)
            Usage(("--" + key + " is required").c_str());
        return fallback;
    }
    long Number(const std::string& key, const char* fallback = nullptr) const {
        std::string text = Get(key, fallback);
        char* end = nullptr;
        long v = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != 0 || v < 0)
            Usage(("--" + key + ": expected a number").c_str());
        return v;
    }
};

Args ParseArgs(int argc, char** argv, int first) {
    Args a;
    for (int i = first; i < argc; i += 2) {
        if (std::strncmp(argv[i], "--", 2) != 0 || i + 1 >= argc)
            Usage("expected --key value pairs");
        a.values[argv[i] + 2] = argv[i + 1];
    }
    return a;
}

uint32_t Address(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        Usage(("not an IPv4 address: " + text).c_str());
    return a.s_addr; // network order
}

std::string Text(uint32_t netOrder) {
    char buf[INET_ADDRSTRLEN];
    in_addr a{netOrder};
    return inet_ntop(AF_INET, &a, buf, sizeof buf);
}

std::string MacText(const uint8_t* m) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return buf;
}

int OpenSocket(uint32_t ip, uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("socket");
        std::exit(1);
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    // A burst of 256 replies must not overflow the queue while we read (root may force it).
    const int big = 4 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = ip;
    sa.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        std::fprintf(stderr, "devsim_probe: bind %s:%u: %s\n", Text(ip).c_str(), port,
                     std::strerror(errno));
        std::exit(1);
    }
    return fd;
}

void SendTo(int fd, uint32_t ip, uint16_t port, const uint8_t* data, std::size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(port);
    if (sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
        static_cast<ssize_t>(length)) {
        std::fprintf(stderr, "devsim_probe: send to %s:%u: %s\n", Text(ip).c_str(), port,
                     std::strerror(errno));
        std::exit(1);
    }
}

struct Datagram {
    std::vector<uint8_t> bytes;
    uint32_t fromIp = 0; // network order
    uint16_t fromPort = 0;
    uint32_t toIp = 0;
};

// One datagram within `waitMs`, or false.
bool Receive(int fd, int waitMs, Datagram& out) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs < 0 ? 0 : waitMs) <= 0)
        return false;
    uint8_t buffer[4096];
    sockaddr_in from{};
    iovec iov{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &msg, 0);
    if (n < 0)
        return false;
    out.bytes.assign(buffer, buffer + n);
    out.fromIp = from.sin_addr.s_addr;
    out.fromPort = ntohs(from.sin_port);
    out.toIp = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            out.toIp = info.ipi_addr.s_addr;
        }
    return true;
}

void BuildQuery(uint8_t* q) {
    std::memcpy(q, TAG, 8);
    q[8] = 0;
}

// ------------------------------------------------------------------------------ query

int Query(const Args& a) {
    const uint32_t to = Address(a.Get("to"));
    const uint16_t port = static_cast<uint16_t>(a.Number("port"));
    const long expect = a.Number("expect");
    const uint32_t from = Address(
        a.Get("from", std::getenv("QVL_LAB_PC_IP") ? std::getenv("QVL_LAB_PC_IP") : "0.0.0.0"));
    const long windowMs = a.Number("window-ms", "5000");
    const long settleMs = a.Number("settle-ms", "500");

    int fd = OpenSocket(from, 0);
    if ((ntohl(to) >> 28) == 0xE) {
        in_addr via{from};
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via);
        const unsigned char ttl = 1;
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    }
    uint8_t q[9];
    BuildQuery(q);
    SendTo(fd, to, port, q, sizeof q);

    const auto start = Clock::now();
    auto last = start;
    std::set<std::string> macs;
    std::set<uint32_t> ips;
    long replies = 0, faults = 0;
    while (MsSince(start) < windowMs) {
        if (replies >= expect &&
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last).count() >=
                settleMs)
            break;
        Datagram d;
        if (!Receive(fd, 20, d))
            continue;
        last = Clock::now();
        ++replies;
        const std::string who = Text(d.fromIp) + ":" + std::to_string(d.fromPort);
        std::string fault;
        if (d.bytes.size() != RECORD)
            fault = "length " + std::to_string(d.bytes.size());
        else if (std::memcmp(d.bytes.data(), TAG, 8) != 0)
            fault = "no tag";
        else if ((d.bytes[8] & 0x0F) != 1)
            fault = "type " + std::to_string(d.bytes[8]);
        else if (d.fromPort != port)
            fault = "answered from port " + std::to_string(d.fromPort);
        else if (std::memcmp(d.bytes.data() + 34, &d.fromIp, 4) != 0)
            fault = "carries address " + Text(*reinterpret_cast<const uint32_t*>(&d.bytes[34]));
        if (!fault.empty()) {
            ++faults;
            std::printf("reply %ld from %s: %s\n", replies, who.c_str(), fault.c_str());
            continue;
        }
        macs.insert(MacText(d.bytes.data() + 26));
        ips.insert(d.fromIp);
    }
    close(fd);
    const bool ok = replies == expect && faults == 0 &&
                    macs.size() == static_cast<std::size_t>(expect) &&
                    ips.size() == static_cast<std::size_t>(expect);
    std::printf("query %s:%u: %ld replies (%ld expected), %zu distinct MACs, %zu distinct "
                "addresses, %ld faulty, %lld ms: %s\n",
                Text(to).c_str(), port, replies, expect, macs.size(), ips.size(), faults,
                MsSince(start), ok ? "pass" : "FAIL");
    return ok ? 0 : 1;
}

// ------------------------------------------------------------------------------ upgrade

int Upgrade(const Args& a) {
    const uint32_t device = Address(a.Get("device"));
    const long tries = a.Number("tries", "10");
    const uint32_t from = Address(
        a.Get("from", std::getenv("QVL_LAB_PC_IP") ? std::getenv("QVL_LAB_PC_IP") : "0.0.0.0"));
    int fd = OpenSocket(from, 0);
    std::vector<uint8_t> record;
    for (long t = 0; t < tries && record.empty(); ++t) {
        uint8_t q[9];
        BuildQuery(q);
        SendTo(fd, device, 25124, q, sizeof q);
        Datagram d;
        const auto start = Clock::now();
        while (MsSince(start) < 500)
            if (Receive(fd, 50, d) && d.fromIp == device && d.bytes.size() >= 32 &&
                (d.bytes[8] & 0x0F) == 1) {
                record = d.bytes;
                break;
            }
    }
    if (record.empty()) {
        std::printf("upgrade: %s did not answer %ld queries\n", Text(device).c_str(), tries);
        return 1;
    }
    uint8_t request[RECORD] = {};
    std::memcpy(request, TAG, 8);
    request[8] = 5;
    std::size_t n = 0;
    while (n < 11 && record[10 + n] != 0 && record[10 + n] != 0xCC)
        ++n;
    std::memcpy(request + 10, record.data() + 10, n);
    std::memcpy(request + 26, record.data() + 26, 6);
    SendTo(fd, device, 25124, request, sizeof request);
    std::printf("upgrade: request sent to %s (%s)\n", Text(device).c_str(),
                MacText(record.data() + 26).c_str());
    close(fd);
    return 0;
}

// ------------------------------------------------------------------------------ bootp

int Bootp(const Args& a) {
    const uint32_t server = Address(a.Get("server"));
    const std::string file = a.Get("file");
    const std::string image = a.Get("image");
    const std::string expectMac = a.Get("expect-mac", "");
    const long timeoutMs = a.Number("timeout-ms", "20000");
    if (file.size() > 127)
        Usage("--file: at most 127 characters");
    struct stat st {};
    if (stat(image.c_str(), &st) != 0)
        Usage(("cannot stat " + image).c_str());
    const long blocks = st.st_size / 512 + 1;

    int fd = OpenSocket(INADDR_ANY, 67);
    const auto start = Clock::now();
    while (MsSince(start) < timeoutMs) {
        Datagram d;
        if (!Receive(fd, static_cast<int>(timeoutMs - MsSince(start)), d))
            continue;
        const auto& b = d.bytes;
        if (b.size() < 240 || b[0] != 1 || b[1] != 1 || b[2] != 6) {
            std::printf("bootp: ignored %zu bytes from %s\n", b.size(), Text(d.fromIp).c_str());
            continue;
        }
        const std::string mac = MacText(b.data() + 28);
        std::string fault;
        if (d.fromPort != 68)
            fault = "sent from port " + std::to_string(d.fromPort);
        else if (d.toIp != INADDR_BROADCAST)
            fault = "sent to " + Text(d.toIp) + ", not 255.255.255.255";
        else if (!expectMac.empty() && mac != expectMac)
            fault = "chaddr " + mac + ", expected " + expectMac;
        else if (b[236] != 0x63 || b[237] != 0x82 || b[238] != 0x53 || b[239] != 0x63)
            fault = "no magic cookie";
        if (!fault.empty()) {
            std::printf("bootp: request from %s: %s\n", Text(d.fromIp).c_str(), fault.c_str());
            return 1;
        }
        // The reply is the request with the server's fields filled in.
        uint8_t reply[516] = {};
        std::memcpy(reply, b.data(), std::min<std::size_t>(b.size(), sizeof reply));
        reply[0] = 2;
        std::memcpy(reply + 16, &d.fromIp, 4);
        std::memcpy(reply + 20, &server, 4);
        std::memset(reply + 108, 0, 128);
        std::memcpy(reply + 108, file.data(), file.size());
        uint8_t* o = reply + 240;
        // clang-format off
        const uint8_t options[] = {
            53, 1, 2,
            54, 4, 0, 0, 0, 0,
            1, 4, 255, 255, 0, 0,
            13, 2, static_cast<uint8_t>(blocks >> 8), static_cast<uint8_t>(blocks),
            255
        };
        // clang-format on
        std::memcpy(o, options, sizeof options);
        std::memcpy(o + 5, &server, 4);
        const uint32_t to = d.fromIp ? d.fromIp : INADDR_BROADCAST;
        SendTo(fd, to, d.fromPort, reply, sizeof reply);
        std::printf("bootp: answered %s at %s:%u, file %s, %ld blocks\n", mac.c_str(),
                    Text(d.fromIp).c_str(), d.fromPort, file.c_str(), blocks);
        close(fd);
        return 0;
    }
    std::printf("bootp: no request within %ld ms\n", timeoutMs);
    close(fd);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        Usage("expected query, upgrade or bootp");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string command = argv[1];
    const Args args = ParseArgs(argc, argv, 2);
    if (command == "query")
        return Query(args);
    if (command == "upgrade")
        return Upgrade(args);
    if (command == "bootp")
        return Bootp(args);
    Usage(("unknown command " + command).c_str());
}

// bootp_ask: a boot loader's first step for the lab tests: broadcasts a BOOTREQUEST from port
// 68 (from 0.0.0.0 when the interface has no address yet) and prints the answer as shell
// assignments: yiaddr=... siaddr=... file=... blocks=... to=... (the reply's destination:
// "broadcast" or "unicast").
//
//   bootp_ask --interface IF --mac M [--ciaddr A] [--tries N] [--wait-ms T]
//
// --ciaddr: the address the client knows it has, in the request's ciaddr (a reply then comes
// by unicast); without it ciaddr is 0 and the reply is broadcast.
//
// Each try waits T ms (default 1000) for a BOOTREPLY with our xid and MAC; exit 0 once one
// came, 1 after N tries (default 5).

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    std::string ifname, macText;
    in_addr ciaddr{};
    bool badAddress = false;
    int tries = 5, waitMs = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--interface")
            ifname = argv[i + 1];
        else if (k == "--mac")
            macText = argv[i + 1];
        else if (k == "--ciaddr")
            badAddress = inet_pton(AF_INET, argv[i + 1], &ciaddr) != 1;
        else if (k == "--tries")
            tries = std::atoi(argv[i + 1]);
        else if (k == "--wait-ms")
            waitMs = std::atoi(argv[i + 1]);
    }
    unsigned m[6];
    if (ifname.empty() || badAddress ||
        std::sscanf(macText.c_str(), "%x-%x-%x-%x-%x-%x", &m[0], &m[1], &m[2], &m[3], &m[4],
                    &m[5]) != 6) {
        std::fprintf(stderr,
                     "usage: bootp_ask --interface IF --mac 00-11-22-33-44-55 [--ciaddr A]\n");
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, ifname.c_str(), socklen_t(ifname.size())) !=
        0) {
        std::perror("bootp_ask: SO_BINDTODEVICE");
        return 2;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(68);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bootp_ask: bind 68");
        return 2;
    }
    const uint32_t xid = uint32_t(std::time(nullptr)) ^ uint32_t(getpid());
    uint8_t req[300] = {};
    req[0] = 1;
    req[1] = 1;
    req[2] = 6;
    std::memcpy(req + 4, &xid, 4);
    req[10] = 0x80;
    std::memcpy(req + 12, &ciaddr, 4);
    for (int i = 0; i < 6; ++i)
        req[28 + i] = uint8_t(m[i]);
    const uint8_t cookie[] = {0x63, 0x82, 0x53, 0x63, 53, 1, 1, 255};
    std::memcpy(req + 236, cookie, sizeof cookie);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(67);
    to.sin_addr.s_addr = INADDR_BROADCAST;

    for (int t = 1; t <= tries; ++t) {
        if (sendto(fd, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            std::perror("bootp_ask: sendto");
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, waitMs) > 0) {
            uint8_t r[1500];
            char control[256];
            iovec iov{r, sizeof r};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fd, &msg, 0);
            if (n < 236 || r[0] != 2 || std::memcmp(r + 4, &xid, 4) != 0 ||
                std::memcmp(r + 28, req + 28, 6) != 0)
                continue;
            uint32_t dst = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                    dst = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr.s_addr;
            char y[16], s[16];
            inet_ntop(AF_INET, r + 16, y, sizeof y);
            inet_ntop(AF_INET, r + 20, s, sizeof s);
            std::string file(reinterpret_cast<char*>(r + 108),
                             strnlen(reinterpret_cast<char*>(r + 108), 128));
            int blocks = -1;
            for (ssize_t o = 240; o + 1 < n && r[o] != 255;) {
                if (r[o] == 0) {
                    ++o;
                    continue;
                }
                if (r[o] == 13 && r[o + 1] == 2 && o + 3 < n)
                    blocks = r[o + 2] << 8 | r[o + 3];
                o += 2 + r[o + 1];
            }
            std::printf("yiaddr=%s siaddr=%s file='%s' blocks=%d to=%s\n", y, s, file.c_str(),
                        blocks, dst == INADDR_BROADCAST ? "broadcast" : "unicast");
            return 0;
        }
    }
    std::fprintf(stderr, "bootp_ask: no reply after %d tries\n", tries);
    return 1;
}

// qvlctl search of a large simulated fleet against a plain socket in the same lab and run:
// the plain socket sends the same query and takes the replies as fast as they come (what the
// network and the fleet alone need); qvlctl's search must list every device and end within
// the quiet wait + 1.5 x that time. Prints numbers; passes or fails nothing.
//
//   qvl_bench_cli_search QVLCTL [--runs N] [--multicast]     (inside scripts/lab.sh)
#include "protocol/message.h"
#include "protocol/operation_waits.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace qvl::protocol;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct PlainRun {
    std::size_t nDevices = 0;
    double dAllMs = 0; // to the last new device
};

// One query from a plain socket; replies taken until the quiet wait passes without a new MAC.
PlainRun PlainSearch(bool bMulticast, const std::string& to, int nQuietMs) {
    PlainRun run;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return run;
    int nOn = 1, nBuf = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &nOn, sizeof nOn);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &nBuf, sizeof nBuf);
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(bMulticast ? PORT_DEVICE_MULTICAST : PORT_DEVICE_BROADCAST);
    inet_pton(AF_INET, to.c_str(), &dest.sin_addr);
    uint8_t query[QUERY_LENGTH];
    BuildQuery(query);
    const Clock::time_point t0 = Clock::now();
    sendto(fd, query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
    std::set<std::string> macs;
    uint8_t buf[MAX_DATAGRAM];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, nQuietMs) <= 0)
            break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < ssize_t(ID_MAC_OFFSET + 6) || (buf[8] & 0x0F) != MSG_DEVICE_INFO)
            continue;
        if (macs.insert(std::string(reinterpret_cast<char*>(buf + ID_MAC_OFFSET), 6)).second)
            run.dAllMs = MsSince(t0);
    }
    close(fd);
    run.nDevices = macs.size();
    return run;
}

struct CliRun {
    std::size_t nListed = 0;
    double dEndMs = 0;
    int nCode = -1;
};

// The process's own start: qvlctl --version, which opens nothing.
double StartupMs(const char* qvlctl) {
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execl(qvlctl, qvlctl, "--version", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return MsSince(t0);
}

CliRun QvlctlSearch(const char* qvlctl, bool bMulticast) {
    CliRun run;
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return run;
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFd[1], STDOUT_FILENO);
        close(pipeFd[0]);
        close(pipeFd[1]);
        if (bMulticast)
            execl(qvlctl, qvlctl, "search", "--csv", "--multicast", static_cast<char*>(nullptr));
        else
            execl(qvlctl, qvlctl, "search", "--csv", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFd[1]);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;)
        out.append(buf, std::size_t(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.dEndMs = MsSince(t0);
    run.nCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::size_t nLines = std::size_t(std::count(out.begin(), out.end(), '\n'));
    run.nListed = nLines > 0 ? nLines - 1 : 0; // the header line
    return run;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qvl_bench_cli_search QVLCTL [--runs N] [--multicast]\n");
        return 2;
    }
    const char* qvlctl = argv[1];
    int nRuns = 5;
    bool bMulticast = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            nRuns = std::clamp(std::atoi(argv[++i]), 1, 100);
        else if (std::strcmp(argv[i], "--multicast") == 0)
            bMulticast = true;
    }
    const char* pszDevices = std::getenv("QVL_LAB_DEVICES");
    const char* pszTo = std::getenv(bMulticast ? "QVL_LAB_GROUP" : "QVL_LAB_BROADCAST");
    if (!pszDevices || !pszTo) {
        std::fprintf(stderr, "qvl_bench_cli_search: run it inside scripts/lab.sh\n");
        return 2;
    }
    const int nQuietMs = WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS);
    std::printf("qvlctl search of %s devices by %s, quiet wait %d ms, load %s\n", pszDevices,
                bMulticast ? "multicast" : "broadcast", nQuietMs, LoadAverage().c_str());
    std::vector<double> ratios;
    for (int r = 1; r <= nRuns; ++r) {
        const PlainRun plain = PlainSearch(bMulticast, pszTo, nQuietMs);
        const CliRun cli = QvlctlSearch(qvlctl, bMulticast);
        const double dStartup = StartupMs(qvlctl);
        const double dBound = nQuietMs + 1.5 * plain.dAllMs;
        // From its query: the process's start (measured beside it) is not the search's.
        ratios.push_back((cli.dEndMs - dStartup) / dBound);
        std::printf("run %d: qvlctl listed %zu (exit %d), ended %.0f ms after its start "
                    "(start-up %.0f ms); plain socket %zu devices in %.1f ms; "
                    "(end - start-up) / (quiet + 1.5 x plain) = %.3f\n",
                    r, cli.nListed, cli.nCode, cli.dEndMs, dStartup, plain.nDevices, plain.dAllMs,
                    ratios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio %.3f (target <= 1), load %s\n", ratios[ratios.size() / 2],
                LoadAverage().c_str());
    return 0;
}

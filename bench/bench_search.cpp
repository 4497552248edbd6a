// How long the real program takes to list a full fleet, and whether replies that all arrive
// at once survive. Runs in the lab's PC namespace against devsim (bench/run.sh); prints its
// numbers and never fails on them.
//
//   qvl_bench_search [--runs N] [--search-period P] [--method broadcast|multicast]
#include "lab_support.h"

#include "app/main_dlg.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "protocol/message.h"
#include "res/resource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace qvle2e;

namespace {

constexpr int FLEET = 256;
constexpr int TICK_MS = 10;

// The main dialog with a stopwatch on its timer: the moment of the 256th row and the end of
// the search are seen at the tick that makes them, not by polling beside it.
class CTimedMainDlg : public CMainDlg {
public:
    void OnTimer(unsigned id) override {
        CMainDlg::OnTimer(id);
        if (id != TIMER_BROADCAST_SEARCH && id != TIMER_MULTICAST_SEARCH)
            return;
        ++m_nTicks;
        if (m_nFullMs < 0 && m_nRowCount >= FLEET)
            m_nFullMs = m_clock.nsecsElapsed() / 1e6;
        if (m_nEndMs < 0 && !IsTimerRunning(id))
            m_nEndMs = m_clock.nsecsElapsed() / 1e6;
    }
    void Start() {
        m_nTicks = 0;
        m_nFullMs = m_nEndMs = -1;
        m_clock.start();
    }

    QElapsedTimer m_clock;
    int m_nTicks = 0;
    double m_nFullMs = -1;
    double m_nEndMs = -1;
};

// Udp RcvbufErrors of this network namespace: datagrams the kernel dropped because a
// socket's receive buffer was full.
long long UdpReceiveBufferErrors() {
    QFile file(QStringLiteral("/proc/net/snmp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QList<QByteArray> names, values;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.startsWith("Udp: "))
            continue;
        if (names.isEmpty())
            names = line.split(' ');
        else
            values = line.split(' ');
    }
    const int at = int(names.indexOf("RcvbufErrors"));
    return at >= 0 && at < values.size() ? values[at].toLongLong() : -1;
}

long long RepliesSent() {
    std::vector<SimDevice> devices;
    if (!ReadDevsim(devices, nullptr))
        return -1;
    long long n = 0;
    for (const SimDevice& d : devices)
        n += d.replies;
    return n;
}

// Reference 1, the network and the fleet alone: a plain socket sends the same query to the
// same address and takes every reply as fast as it comes. Returns the milliseconds to the
// 256th distinct sender (-1 if fewer answered within 5 s); *pReplies gets how many came.
double NetworkReference(const QString& address, uint16_t port, int* pReplies) {
    *pReplies = 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    const int on = 1, rcvbuf = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr);
    uint8_t query[qvl::protocol::QUERY_LENGTH];
    qvl::protocol::BuildQuery(query);

    QElapsedTimer clock;
    clock.start();
    double ms = -1;
    if (::sendto(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
        ssize_t(sizeof query)) {
        std::set<uint32_t> senders;
        uint8_t buffer[qvl::protocol::MAX_DATAGRAM];
        while (clock.elapsed() < 5000 && int(senders.size()) < FLEET) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 0 && qvl::protocol::HasProtocolTag(buffer))
                senders.insert(from.sin_addr.s_addr);
        }
        *pReplies = int(senders.size());
        if (*pReplies == FLEET)
            ms = clock.nsecsElapsed() / 1e6;
    }
    ::close(fd);
    return ms;
}

// Reference 2, this machine's event loop: a bare 10 ms timer of the same toolkit, run for
// the given number of ticks. Returns the milliseconds they took.
double TimerReference(int ticks) {
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int n = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++n >= ticks)
            loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    timer.start(TICK_MS);
    loop.exec();
    return clock.nsecsElapsed() / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int Usage() {
    std::fprintf(stderr, "usage: qvl_bench_search [--runs N] [--search-period P] "
                         "[--method broadcast|multicast]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int nRuns = 5;
    int nSearchPeriod = 10;
    bool bMulticast = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--runs" && value) {
            nRuns = std::atoi(value);
            ++i;
        } else if (arg == "--search-period" && value) {
            nSearchPeriod = std::atoi(value);
            ++i;
        } else if (arg == "--method" && value) {
            bMulticast = std::strcmp(value, "multicast") == 0;
            if (!bMulticast && std::strcmp(value, "broadcast") != 0)
                return Usage();
            ++i;
        } else {
            return Usage();
        }
    }
    if (nRuns < 1 || nRuns > 100 || nSearchPeriod < 5 || nSearchPeriod > 1000)
        return Usage();

    std::string why;
    if (!InsideLab(&why)) {
        std::fprintf(stderr, "bench: %s\n", why.c_str());
        return 77;
    }
    if (Lab().devices != FLEET) {
        std::fprintf(stderr, "bench: the lab has %d devices; run it with --devices %d\n",
                     Lab().devices, FLEET);
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    CMessageBoxRecorder boxes; // "No device has found." must not wait for a click

    CTimedMainDlg dlg;
    if (!dlg.Create()) {
        std::fprintf(stderr, "bench: the main dialog cannot be built\n");
        return 1;
    }
    dlg.m_dlgSetting.m_nSearchPeriod = nSearchPeriod;
    const double boundMs = FLEET * TICK_MS + nSearchPeriod * 100.0;

    std::printf("search of %d devices by %s, search period %d (%d ms), host %s\n", FLEET,
                bMulticast ? "multicast" : "broadcast", nSearchPeriod, nSearchPeriod * 100,
                dlg.m_strHostIP.toLocal8Bit().constData());
    std::printf("design bound: %d ticks x %d ms + %d x 100 ms = %.0f ms\n", FLEET, TICK_MS,
                nSearchPeriod, boundMs);

    std::vector<double> full, end, ticks, network, timer;
    long long nLostTotal = 0;
    for (int run = 1; run <= nRuns; ++run) {
        const QString address = bMulticast ? Lab().group : Lab().broadcast;
        int nReferenceReplies = 0;
        const double networkMs = NetworkReference(address,
                                                  bMulticast ? qvl::protocol::PORT_DEVICE_MULTICAST
                                                             : qvl::protocol::PORT_DEVICE_BROADCAST,
                                                  &nReferenceReplies);
        if (networkMs >= 0)
            network.push_back(networkMs);

        // The devices' counters settle before and after (devsim writes its state file at
        // most every 200 ms).
        WaitUntil([] { return false; }, 400);
        const long long sentBefore = RepliesSent();
        const long long dropsBefore = UdpReceiveBufferErrors();

        PushModalResponder([&](CDialog& search) {
            search.GetDlgItem(bMulticast ? IDC_RADIO_MULTICAST : IDC_RADIO_BROADCAST).Click();
            search.SetDlgItemText(bMulticast ? IDC_EDIT_MULTICAST_IP : IDC_EDIT_BROADCAST_IP,
                                  address);
            dlg.Start(); // the query goes out when OK returns
            search.GetDlgItem(IDOK).Click();
        });
        dlg.OnSearch();
        const bool ended = WaitUntil([&] { return dlg.m_nEndMs >= 0; }, 120000);

        WaitUntil([] { return false; }, 400);
        const long long sent = RepliesSent() - sentBefore;
        const long long drops = UdpReceiveBufferErrors() - dropsBefore;
        const int listed = dlg.m_nRowCount;
        const long long lost = sent - listed;
        nLostTotal += lost;
        if (!ended) {
            std::printf("run %d: the search did not end within 120 s (%d rows)\n", run, listed);
            continue;
        }
        if (dlg.m_nFullMs >= 0) {
            full.push_back(dlg.m_nFullMs);
            std::printf("run %d: 256th row %.0f ms (%.2f of the bound, %.2f of 256 ticks); ", run,
                        dlg.m_nFullMs, dlg.m_nFullMs / boundMs, dlg.m_nFullMs / (FLEET * TICK_MS));
        } else {
            std::printf("run %d: only %d rows; ", run, listed);
        }
        end.push_back(dlg.m_nEndMs);
        ticks.push_back(dlg.m_nTicks);
        const double timerMs = TimerReference(std::max(dlg.m_nTicks, 1));
        timer.push_back(timerMs);
        std::printf("end %.0f ms (%.2f of the bound) after %d ticks of %.2f ms; "
                    "replies sent %lld, listed %d, lost %lld (receive-buffer drops %lld)\n",
                    dlg.m_nEndMs, dlg.m_nEndMs / boundMs, dlg.m_nTicks,
                    dlg.m_nEndMs / std::max(dlg.m_nTicks, 1), sent, listed, lost, drops);
        std::printf(
            "       references: plain socket got %d of %d replies%s; bare %d ms timer, "
            "%d ticks: %.0f ms, program end = %.2f of it\n",
            nReferenceReplies, FLEET,
            networkMs >= 0
                ? QStringLiteral(" in %1 ms").arg(networkMs, 0, 'f', 1).toLatin1().constData()
                : "",
            TICK_MS, dlg.m_nTicks, timerMs, dlg.m_nEndMs / timerMs);
    }

    std::printf("median of %d runs: 256th row %.0f ms = %.2f of the bound; end %.0f ms = %.2f of "
                "the bound; lost replies in all runs: %lld (target 0)\n",
                nRuns, Median(full), Median(full) / boundMs, Median(end), Median(end) / boundMs,
                nLostTotal);
    std::printf("same-run references (medians): the network delivers all %d replies to a plain "
                "socket in %.1f ms; a bare %d ms timer takes %.0f ms for the search's ticks; "
                "program end / bare timer = %.3f\n",
                FLEET, Median(network), TICK_MS, Median(timer), Median(end) / Median(timer));
    if (!boxes.Calls().empty())
        std::printf("message boxes: %zu (first: %s)\n", boxes.Calls().size(),
                    boxes.Calls().front().text.toLocal8Bit().constData());
    return 0;
}

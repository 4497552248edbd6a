// How long the real program takes to list a full fleet, beside a plain Qt list fed at the same
// pace in the same run; what its start-up and idle cost beside a minimal Qt dialog. Runs in the
// lab's PC namespace against devsim (bench/run.sh); prints its numbers and never fails on them.
//
//   qvl_bench_search [--runs N] [--search-period P] [--method broadcast|multicast] [--x]
//
// --x: the display is a real X server (Xvfb, started by bench/run.sh --x), whose process is
// named by QVL_BENCH_XSERVER_PID; its CPU time is measured for each search.
#include "lab_support.h"

#include "app/main_dlg.h"
#include "gui/main_dlg_probe.h"
#include "platform/dialog.h"
#include "platform/font_warmup.h"
#include "platform/message_box.h"
#include "protocol/message.h"
#include "res/resource.h"
#include "res/resources.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

extern char** environ;

using namespace qvle2e;

namespace {

constexpr int FLEET = 256;
constexpr int TICK_MS = 10;
constexpr int MIN_RUNS = 5;
constexpr int IDLE_MS = 4000;
const int REFERENCE_COLUMN_WIDTHS[9] = {20, 40, 109, 115, 55, 100, 50, 50, 70};

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// CPU time of a process in ms, summed over its threads, -1 when it cannot be read. From
// schedstat, which counts in nanoseconds where stat counts in clock ticks of 10 ms.
double ProcessCpuMs(long pid) {
    if (pid <= 0)
        return -1;
    const QDir dir(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList tasks = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (tasks.isEmpty())
        return -1;
    double ns = 0;
    for (const QString& tid : tasks) {
        QFile file(dir.filePath(tid + QStringLiteral("/schedstat")));
        if (file.open(QIODevice::ReadOnly))
            ns += file.readAll().split(' ').front().toDouble();
    }
    return ns / 1e6;
}

// The number on the line "Name: value" of a /proc status file, 0 when there is none.
long long StatusValue(const QString& path, const char* name) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(name) + ':';
    // Files of /proc have no size: read to the end rather than test for it.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').front().toLongLong();
    }
    return 0;
}

// Context switches of every thread of this process: each one is a wakeup of a thread.
long long Wakeups() {
    long long n = 0;
    const QDir dir(QStringLiteral("/proc/self/task"));
    for (const QString& tid : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(tid + QStringLiteral("/status"));
        n += StatusValue(path, "voluntary_ctxt_switches") +
             StatusValue(path, "nonvoluntary_ctxt_switches");
    }
    return n;
}

struct Stats {
    double min = 0, median = 0, max = 0, p90 = 0;
    size_t n = 0;
};

Stats Summary(std::vector<double> v) {
    Stats s;
    s.n = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    // Nearest rank.
    s.p90 = v[size_t(std::ceil(0.9 * double(v.size()))) - 1];
    return s;
}

void PrintRange(const char* label, const std::vector<double>& v, const char* target) {
    const Stats s = Summary(v);
    if (s.n == 0) {
        std::printf("  %-44s (no data)\n", label);
        return;
    }
    std::printf("  %-44s median %6.3f   min %6.3f   max %6.3f   (%zu runs)%s%s\n", label, s.median,
                s.min, s.max, s.n, *target ? "   target " : "", target);
}

// The main dialog with a stopwatch on its timer: the moment of the 256th row and the end of
// the search are seen at the tick that makes them, not by polling beside it; each tick that
// lists a row is timed on its own.
class CTimedMainDlg : public CMainDlg {
public:
    void OnTimer(unsigned id) override {
        const bool bSearch = id == TIMER_BROADCAST_SEARCH || id == TIMER_MULTICAST_SEARCH;
        const int nRowsBefore = m_probe.m_nRowCount;
        const double start = NowMs();
        CMainDlg::OnTimer(id);
        if (!bSearch || !m_bTiming)
            return;
        if (m_probe.m_nRowCount > nRowsBefore)
            m_arrIntakeMs.push_back(NowMs() - start);
        ++m_nTicks;
        if (m_nFullMs < 0 && m_probe.m_nRowCount >= FLEET)
            m_nFullMs = m_clock.nsecsElapsed() / 1e6;
        if (m_nEndMs < 0 && !IsTimerRunning(id))
            m_nEndMs = m_clock.nsecsElapsed() / 1e6;
    }
    void Start() {
        m_nTicks = 0;
        m_nFullMs = m_nEndMs = -1;
        m_arrIntakeMs.clear();
        m_bTiming = true;
        m_clock.start();
    }

    CMainDlgProbe m_probe{*this};
    QElapsedTimer m_clock;
    bool m_bTiming = false;
    int m_nTicks = 0;
    double m_nFullMs = -1;
    double m_nEndMs = -1;
    std::vector<double> m_arrIntakeMs;
};

// Counts the paints a widget gets.
class CPaintCounter : public QObject {
public:
    explicit CPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++m_nPaints;
        return QObject::eventFilter(watched, event);
    }
    int m_nPaints = 0;
};

// The reference: the form a user would expect of a Qt list, a dialog holding a nine-column
// QTableWidget the size of the program's list.
class CReferenceDialog : public QDialog {
public:
    explicit CReferenceDialog(QSize listSize) {
        setWindowTitle(QStringLiteral("reference"));
        auto* layout = new QVBoxLayout(this);
        m_pTable = new QTableWidget(0, 9, this);
        m_pTable->verticalHeader()->setVisible(false);
        m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
        for (int c = 0; c < 9; ++c)
            m_pTable->setColumnWidth(c, REFERENCE_COLUMN_WIDTHS[c]);
        m_pTable->setFixedSize(listSize);
        layout->addWidget(m_pTable);
    }
    QTableWidget* m_pTable;
};

struct ReferenceRun {
    double fullMs = -1; // the tick that adds the 256th row
    double endMs = -1;  // the last tick
    double xCpuMs = -1;
    int paints = 0;
};

// One row of nine texts per 10 ms tick for 256 ticks, then as many empty ticks as the search
// waits, so that both span the same time.
ReferenceRun RunReference(CReferenceDialog& dlg, int ticks, long xPid) {
    ReferenceRun result;
    QTableWidget* table = dlg.m_pTable;
    table->setRowCount(0);
    WaitUntil([] { return false; }, 100);
    CPaintCounter paints(table->viewport());
    QEventLoop loop;
    QTimer timer;
    int n = 0;
    QElapsedTimer clock;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (n < FLEET) {
            const int row = table->rowCount();
            table->insertRow(row);
            const QString texts[9] = {QString(),
                                      QString::number(row + 1),
                                      QStringLiteral("QEV-C3XXX%1").arg(row + 1),
                                      QStringLiteral("00-0A-1B-2C-3D-%1").arg(row % 100, 2),
                                      QStringLiteral("Disable"),
                                      QStringLiteral("10.77.1.%1").arg(row + 1),
                                      QStringLiteral("4001"),
                                      QStringLiteral("Master"),
                                      QStringLiteral("Idle")};
            for (int c = 0; c < 9; ++c)
                table->setItem(row, c, new QTableWidgetItem(texts[c]));
            if (row + 1 == FLEET)
                result.fullMs = clock.nsecsElapsed() / 1e6;
        }
        if (++n >= ticks) {
            result.endMs = clock.nsecsElapsed() / 1e6;
            loop.quit();
        }
    });
    const double xBefore = ProcessCpuMs(xPid);
    clock.start();
    timer.setTimerType(Qt::PreciseTimer); // the tick of the program's search timer
    timer.start(TICK_MS);
    loop.exec();
    timer.stop();
    WaitUntil([] { return false; }, 50); // the last paint
    if (xPid > 0)
        result.xCpuMs = ProcessCpuMs(xPid) - xBefore;
    result.paints = paints.m_nPaints;
    return result;
}

// Udp RcvbufErrors of this network namespace: datagrams the kernel dropped because a
// socket's receive buffer was full.
long long UdpReceiveBufferErrors() {
    QFile file(QStringLiteral("/proc/net/snmp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QList<QByteArray> names, values;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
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

// Stamps the moment after a window's first paint has been made and handed on: the zero timer
// fires once the paint pass that painted the window and all its children has returned.
class CFirstPaint : public QObject {
public:
    explicit CFirstPaint(QWidget* window) { window->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_bSeen) {
            m_bSeen = true;
            QTimer::singleShot(0, this, [this] { m_atMs = NowMs(); });
        }
        return QObject::eventFilter(watched, event);
    }
    bool m_bSeen = false;
    double m_atMs = -1;
};

// The child of a start-up measurement: builds the window (the program's main dialog, or the
// minimal dialog), prints when its first paint is done, then sits idle and prints its wakeups
// per second, its CPU share and its peak memory.
int StartupChild(int argc, char** argv, bool bMain, bool bIdle) {
    const double mainAt = NowMs();
    if (bMain)
        StartFontWarmUp(); // as the program's main() does
    QApplication app(argc, argv);
    CMessageBoxRecorder boxes; // start-up notices must not wait for a click
    std::unique_ptr<CMainDlg> pMain;
    std::unique_ptr<CReferenceDialog> pMinimal;
    QWidget* window = nullptr;
    std::unique_ptr<CFirstPaint> pFirst;
    const bool bPhases = std::getenv("QVL_BENCH_PHASES") != nullptr;
    auto phase = [&](const char* name) {
        if (bPhases)
            std::fprintf(stderr, "phase %s %.3f\n", name, NowMs());
    };
    if (bPhases)
        std::fprintf(stderr, "phase main %.3f\n", mainAt);
    phase("app");
    if (bMain) {
        QApplication::setApplicationName(QStringLiteral("QVL"));
        InitQvlResources();
        QApplication::setWindowIcon(LoadIconFile(QStringLiteral(":/res/icon128.png")));
        phase("resources");
        pMain = std::make_unique<CMainDlg>();
        phase("constructed");
        // Create() shows the window; it paints once the event loop runs, after the filter is on.
        if (!pMain->Create())
            return 1;
        window = pMain->GetWidget();
        phase("created");
    } else {
        pMinimal = std::make_unique<CReferenceDialog>(QSize(620, 300));
        phase("constructed");
        window = pMinimal.get();
        window->show();
        phase("created");
    }
    pFirst = std::make_unique<CFirstPaint>(window);
    if (!WaitUntil([&] { return pFirst->m_atMs >= 0; }, 20000))
        return 1;
    if (bPhases) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::fprintf(stderr, "faults %ld cpu %.3f\n", usage.ru_minflt,
                     usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
                         usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3);
    }
    std::printf("painted %.3f\n", pFirst->m_atMs);
    std::fflush(stdout);
    if (!bIdle)
        return 0;
    WaitUntil([] { return false; }, 1000);
    const long long w0 = Wakeups();
    const double c0 = ProcessCpuMs(getpid());
    const double t0 = NowMs();
    QEventLoop idle;
    QTimer::singleShot(IDLE_MS, &idle, &QEventLoop::quit);
    idle.exec();
    const double seconds = (NowMs() - t0) / 1000.0;
    const long long w1 = Wakeups();
    const double c1 = ProcessCpuMs(getpid());
    std::printf("idle %.3f %.4f %lld\n", double(w1 - w0) / seconds,
                (c1 - c0) / (seconds * 1000.0) * 100.0,
                StatusValue(QStringLiteral("/proc/self/status"), "VmHWM"));
    std::fflush(stdout);
    return 0;
}

struct StartupSample {
    double ms = -1;
    double wakeupsPerS = -1;
    double cpuPercent = -1;
    double peakKb = -1;
};

// Runs this program as a start-up child and reads what it prints; the time counts from just
// before the process is spawned.
StartupSample SpawnStartup(bool bMain, bool bIdle) {
    StartupSample sample;
    int fds[2];
    if (::pipe(fds) != 0)
        return sample;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char self[] = "/proc/self/exe";
    char flag[] = "--startup-child";
    char kind[16];
    std::snprintf(kind, sizeof kind, "%s", bMain ? "main" : "minimal");
    char paintOnly[] = "paint-only";
    char* args[] = {self, flag, kind, bIdle ? nullptr : paintOnly, nullptr};
    pid_t pid = -1;
    const double t0 = NowMs();
    const int rc = posix_spawn(&pid, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return sample;
    }
    std::string out;
    char buffer[512];
    const double deadline = NowMs() + 30000;
    while (NowMs() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    if (NowMs() >= deadline)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    double paintedAt = -1;
    for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 2 && f[0] == "painted")
            paintedAt = f[1].toDouble();
        else if (f.size() == 4 && f[0] == "idle") {
            sample.wakeupsPerS = f[1].toDouble();
            sample.cpuPercent = f[2].toDouble();
            sample.peakKb = f[3].toDouble();
        }
    }
    if (paintedAt > 0)
        sample.ms = paintedAt - t0;
    return sample;
}

std::string LoadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> f = file.readAll().split(' ');
    return f.size() >= 3 ? (f[0] + " " + f[1] + " " + f[2]).toStdString() : "?";
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] > 0 && b[i] > 0)
            r.push_back(a[i] / b[i]);
    }
    return r;
}

std::vector<double> Scaled(const std::vector<double>& a, double by) {
    std::vector<double> r;
    for (double v : a)
        r.push_back(v / by);
    return r;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: qvl_bench_search [--runs N (at least %d)] [--startup-runs N] "
                 "[--search-period P] [--method broadcast|multicast] [--x]\n",
                 MIN_RUNS);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--startup-child") == 0)
        return StartupChild(argc, argv, std::strcmp(argv[2], "main") == 0, argc == 3);

    int nRuns = MIN_RUNS;
    int nStartupRuns = 30;
    int nSearchPeriod = 10;
    bool bMulticast = false;
    bool bX = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--runs" && value) {
            nRuns = std::atoi(value);
            ++i;
        } else if (arg == "--startup-runs" && value) {
            nStartupRuns = std::atoi(value);
            ++i;
        } else if (arg == "--search-period" && value) {
            nSearchPeriod = std::atoi(value);
            ++i;
        } else if (arg == "--method" && value) {
            bMulticast = std::strcmp(value, "multicast") == 0;
            if (!bMulticast && std::strcmp(value, "broadcast") != 0)
                return Usage();
            ++i;
        } else if (arg == "--x") {
            bX = true;
        } else {
            return Usage();
        }
    }
    // Fewer runs give no range worth the name.
    if (nRuns < MIN_RUNS || nRuns > 100 || nSearchPeriod < 5 || nSearchPeriod > 1000 ||
        nStartupRuns < MIN_RUNS || nStartupRuns > 1000)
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
    long xPid = -1;
    if (bX) {
        const char* pid = std::getenv("QVL_BENCH_XSERVER_PID");
        xPid = pid ? std::atol(pid) : -1;
        if (!std::getenv("DISPLAY") || ProcessCpuMs(xPid) < 0) {
            std::fprintf(stderr, "bench: --x needs DISPLAY and QVL_BENCH_XSERVER_PID (run it "
                                 "through bench/run.sh --x)\n");
            return 2;
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const std::string loadBefore = LoadAverage();

    // Start-up first: the children open the program's sockets, which the dialog of the
    // searches holds afterwards.
    std::vector<double> startMain, startMinimal, wakeMain, wakeMinimal, cpuMain, cpuMinimal,
        peakMain, peakMinimal;
    // Start-up times vary from one process to the next by more than the difference looked
    // for: many pairs, of which the first also measure idle and memory (5 s a child).
    for (int run = 0; run < std::max(nRuns, nStartupRuns); ++run) {
        const bool bIdle = run < nRuns;
        for (int k = 0; k < 2; ++k) {
            const bool bMain = (k == 0) == (run % 2 == 0); // alternate which goes first
            const StartupSample s = SpawnStartup(bMain, bIdle);
            (bMain ? startMain : startMinimal).push_back(s.ms);
            if (!bIdle)
                continue;
            (bMain ? wakeMain : wakeMinimal).push_back(s.wakeupsPerS);
            (bMain ? cpuMain : cpuMinimal).push_back(s.cpuPercent);
            (bMain ? peakMain : peakMinimal).push_back(s.peakKb);
        }
    }

    QApplication app(argc, argv);
    InitQvlResources();
    CMessageBoxRecorder boxes; // "No device has found." must not wait for a click

    CTimedMainDlg dlg;
    if (!dlg.Create()) {
        std::fprintf(stderr, "bench: the main dialog cannot be built\n");
        return 1;
    }
    dlg.m_probe.m_dlgSetting.m_nSearchPeriod = nSearchPeriod;
    const double boundMs = FLEET * TICK_MS + nSearchPeriod * 100.0;
    const int nBoundTicks = FLEET + nSearchPeriod * 10 + 1;
    CReferenceDialog reference(dlg.m_probe.m_listDevices.GetTable()->size());
    reference.show();
    WaitUntil([] { return false; }, 200);
    CPaintCounter listPaints(dlg.m_probe.m_listDevices.GetTable()->viewport());

    std::printf("search of %d devices by %s, search period %d (%d ms), host %s, display %s\n",
                FLEET, bMulticast ? "multicast" : "broadcast", nSearchPeriod, nSearchPeriod * 100,
                dlg.m_probe.m_strHostIP.toLocal8Bit().constData(),
                bX ? std::getenv("DISPLAY") : "offscreen");
    std::printf("design bound: %d ticks x %d ms + %d x 100 ms = %.0f ms; machine: %ld cores, "
                "load average %s at the start\n",
                FLEET, TICK_MS, nSearchPeriod, boundMs, sysconf(_SC_NPROCESSORS_ONLN),
                loadBefore.c_str());

    std::vector<double> full, end, refFull, refEnd, xMain, xRef, intakeAll, network;
    std::vector<double> intakeMedians;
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
        const int paintsBefore = listPaints.m_nPaints;

        double xBefore = -1;
        PushModalResponder([&](CDialog& search) {
            search.GetDlgItem(bMulticast ? IDC_RADIO_MULTICAST : IDC_RADIO_BROADCAST).Click();
            search.SetDlgItemText(bMulticast ? IDC_EDIT_MULTICAST_IP : IDC_EDIT_BROADCAST_IP,
                                  address);
            xBefore = ProcessCpuMs(xPid);
            dlg.Start(); // the query goes out when OK returns
            search.GetDlgItem(IDOK).Click();
        });
        dlg.OnSearch();
        const bool ended = WaitUntil([&] { return dlg.m_nEndMs >= 0; }, 120000);
        dlg.m_bTiming = false;
        WaitUntil([] { return false; }, 50); // the last paint
        const double xMs = bX ? ProcessCpuMs(xPid) - xBefore : -1;
        const int nPaints = listPaints.m_nPaints - paintsBefore;

        WaitUntil([] { return false; }, 350);
        const long long sent = RepliesSent() - sentBefore;
        const long long drops = UdpReceiveBufferErrors() - dropsBefore;
        const int listed = dlg.m_probe.m_nRowCount;
        const long long lost = sent - listed;
        nLostTotal += lost;
        if (!ended) {
            std::printf("run %d: the search did not end within 120 s (%d rows)\n", run, listed);
            continue;
        }
        const ReferenceRun ref = RunReference(reference, dlg.m_nTicks, xPid);
        const Stats intake = Summary(dlg.m_arrIntakeMs);
        intakeAll.insert(intakeAll.end(), dlg.m_arrIntakeMs.begin(), dlg.m_arrIntakeMs.end());
        intakeMedians.push_back(intake.median);
        full.push_back(dlg.m_nFullMs);
        end.push_back(dlg.m_nEndMs);
        refFull.push_back(ref.fullMs);
        refEnd.push_back(ref.endMs);
        if (bX) {
            xMain.push_back(xMs);
            xRef.push_back(ref.xCpuMs);
        }
        std::printf("run %d: 256th row %.0f ms (%.3f of 256 ticks), end %.0f ms (%.3f of the "
                    "bound) after %d ticks (bound %d); listed %d of %lld sent, lost %lld "
                    "(receive-buffer drops %lld); intake tick median %.3f p90 %.3f ms; %d "
                    "paints of the list\n",
                    run, dlg.m_nFullMs, dlg.m_nFullMs / (FLEET * TICK_MS), dlg.m_nEndMs,
                    dlg.m_nEndMs / boundMs, dlg.m_nTicks, nBoundTicks, listed, sent, lost, drops,
                    intake.median, intake.p90, nPaints);
        std::printf("       reference list: 256th row %.0f ms, end %.0f ms after the same "
                    "ticks, %d paints; plain socket got %d of %d replies in %.1f ms",
                    ref.fullMs, ref.endMs, ref.paints, nReferenceReplies, FLEET, networkMs);
        if (bX)
            std::printf("; X server CPU: program %.0f ms, reference %.0f ms", xMs, ref.xCpuMs);
        std::printf("\n");
    }

    std::printf("\nsummary over %d runs (load average %s at the start, %s at the end):\n", nRuns,
                loadBefore.c_str(), LoadAverage().c_str());
    PrintRange("256th row / 256 ticks", Scaled(full, FLEET * TICK_MS), "<= 1.02");
    PrintRange("256th row / reference's 256th row", Ratios(full, refFull), "<= 1.02");
    PrintRange("end / bound", Scaled(end, boundMs), "<= 1.01");
    PrintRange("end / reference's end (same ticks)", Ratios(end, refEnd), "");
    PrintRange("reference's 256th row / 256 ticks", Scaled(refFull, FLEET * TICK_MS), "");
    if (bX)
        PrintRange("X server CPU per search / reference's", Ratios(xMain, xRef), "<= 1.3");
    const Stats intake = Summary(intakeAll);
    std::printf("  intake tick per row (all %zu rows): median %.3f ms, p90 %.3f ms, max %.3f "
                "ms   target median <= 1 ms without a display\n",
                intake.n, intake.median, intake.p90, intake.max);
    if (bX) {
        const Stats xm = Summary(xMain), xr = Summary(xRef);
        std::printf("  X server CPU per search: program median %.0f ms (%.0f-%.0f), reference "
                    "%.0f ms (%.0f-%.0f)\n",
                    xm.median, xm.min, xm.max, xr.median, xr.min, xr.max);
    }
    std::printf("  lost replies in all runs: %lld (target 0); plain socket: all %d replies in "
                "%.1f ms (median)\n",
                nLostTotal, FLEET, Summary(network).median);
    std::printf("start-up (%zu of each, %s; idle and memory from the first %d):\n",
                startMain.size(), bX ? "under X" : "offscreen", nRuns);
    PrintRange("start-up to first paint / minimal dialog's", Ratios(startMain, startMinimal), "");
    const double startRatio = Summary(startMain).median / Summary(startMinimal).median;
    std::printf("  %-44s %6.3f   target <= 1.1\n", "start-up, median over median", startRatio);
    const Stats sm = Summary(startMain), sn = Summary(startMinimal);
    std::printf("  start-up to first paint: program median %.0f ms (%.0f-%.0f), minimal dialog "
                "%.0f ms (%.0f-%.0f)\n",
                sm.median, sm.min, sm.max, sn.median, sn.min, sn.max);
    PrintRange("peak memory / minimal dialog's", Ratios(peakMain, peakMinimal), "<= 1.15");
    std::printf("  peak memory (VmHWM): program median %.0f kB, minimal dialog %.0f kB\n",
                Summary(peakMain).median, Summary(peakMinimal).median);
    std::printf("  idle over %d s: program %.2f wakeups/s, %.3f %% of a core; minimal dialog "
                "%.2f wakeups/s, %.3f %% of a core (medians)\n",
                IDLE_MS / 1000, Summary(wakeMain).median, Summary(cpuMain).median,
                Summary(wakeMinimal).median, Summary(cpuMinimal).median);
    if (!boxes.Calls().empty())
        std::printf("message boxes: %zu (first: %s)\n", boxes.Calls().size(),
                    boxes.Calls().front().text.toLocal8Bit().constData());
    return 0;
}

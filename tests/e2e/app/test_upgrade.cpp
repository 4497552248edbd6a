// Upgrade of the real program against devsim's boot loader in the lab: the request, the BOOTP
// answer and the TFTP transfer on the program's own sockets (ports 67 and 69, we are root in
// the lab), the image devsim reports (SHA-256 of the served form), the device back in the
// list after the program's own search; the boot-loader case through fwupdate.dat; the same
// image over a lossy link; a second DHCP client left unanswered; port 67 or 69 held elsewhere. The
// event loop's longest stall during each run is printed. The tests share the fleet and run in
// this order, each on its own device (see DEVSIM_ARGS in CMakeLists.txt).
#include "lab_fixture.h"
#include "unit/upgrade/upgrade_test_support.h"

#include "protocol/message.h"
#include "res/resource.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

using namespace qvle2e;

namespace {

constexpr int CHECKED = 0;     // a running device, upgraded with its row checked
constexpr int BOOT_LOADER = 1; // boot=1: waits in its boot loader, not listed
constexpr int LOSSY = 2;       // boot-loss=5
constexpr int HELD_PORT = 3;   // upgraded once ports 67 and 69 are free again
constexpr int IMAGE_BYTES = 70000;
constexpr int RUN_MS = 60000;

const QString CONFIRM = QStringLiteral("Do you really want to upgrade Velmor firmware code?");

QString Mac(int index) {
    return QStringLiteral("00-1A-2B-00-00-%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}
QString DeviceIp(int index) {
    return QStringLiteral("10.77.1.%1").arg(index + 1);
}

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Random bytes without NUL, with devsim's default module code QEV-C3210 and its NUL at
// `at`; swapped: that code stands there only after the pairs of the first 10240 bytes swap.
QByteArray MakeImage(quint32 seed, bool swapped) {
    QRandomGenerator random(seed);
    QByteArray image(IMAGE_BYTES, '\0');
    for (char& c : image)
        c = char(1 + random.bounded(255));
    const QByteArray code("QEV-C3210\0", 10);
    if (!swapped) {
        image.replace(IMAGE_BYTES / 2, code.size(), code);
    } else {
        QByteArray stored = code;
        for (int i = 0; i + 1 < stored.size(); i += 2)
            std::swap(stored[i], stored[i + 1]);
        image.replace(4000, stored.size(), stored);
    }
    return image;
}
QByteArray SwapFirstBlock(QByteArray image) {
    for (int i = 0; i + 1 < std::min<int>(image.size(), 10240); i += 2)
        std::swap(image[i], image[i + 1]);
    return image;
}

// devsim's event lines of one kind for one device.
std::vector<QJsonObject> Events(const char* event, int device) {
    std::vector<QJsonObject> out;
    for (const QJsonObject& o : DevsimEvents(event))
        if (o.value("device").toInt(-1) == device)
            out.push_back(o);
    return out;
}

// A UDP socket that lives in the lab's device namespace: another machine on the devices' LAN.
int DeviceSideSocket() {
    const int self = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const std::string path = "/run/netns/" + qEnvironmentVariable("QVL_LAB_NS_DEV").toStdString();
    const int dev = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (self >= 0 && dev >= 0 && ::setns(dev, CLONE_NEWNET) == 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        if (::setns(self, CLONE_NEWNET) != 0)
            std::abort(); // never stay in the wrong namespace
    }
    for (int f : {self, dev})
        if (f >= 0)
            ::close(f);
    return fd;
}

// The longest time the event loop went without turning while it ran, how much of that time
// the thread spent on the CPU and how often the system took the CPU from it meanwhile (a gap
// with no CPU time and such a switch was the machine's other work, not the program's); it
// also notes every new text of the status line.
class CStallMeter {
public:
    explicit CStallMeter(std::function<void()> sample) : m_fnSample(std::move(sample)) {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 cpu = ThreadCpuUs();
            const long switches = Preemptions();
            const qint64 wall = m_clock.restart();
            if (wall > m_nLongest) {
                m_nLongest = wall;
                m_nLongestCpuUs = cpu - m_nLastCpuUs;
                m_nLongestPreemptions = switches - m_nLastPreemptions;
            }
            m_nLastCpuUs = cpu;
            m_nLastPreemptions = switches;
            m_fnSample();
        });
        m_clock.start();
        m_nLastCpuUs = ThreadCpuUs();
        m_nLastPreemptions = Preemptions();
        m_timer.start(1);
    }
    qint64 LongestMs() const { return m_nLongest; }
    qint64 LongestCpuMs() const { return m_nLongestCpuUs / 1000; }
    long LongestPreemptions() const { return m_nLongestPreemptions; }

private:
    static qint64 ThreadCpuUs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    }
    static long Preemptions() {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return u.ru_nivcsw;
    }

    std::function<void()> m_fnSample;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_nLongest = 0;
    qint64 m_nLongestCpuUs = 0;
    qint64 m_nLastCpuUs = 0;
    long m_nLongestPreemptions = 0;
    long m_nLastPreemptions = 0;
};

} // namespace

class LabUpgradeTest : public LabMainDlgTest {
protected:
    void SetUp() override {
        LabMainDlgTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetPeriods(10, 10, 10);
        m_home.Write("\r\n0.0.0.0\r\n");
        m_image = MakeImage(1, false);
        m_strImage = m_dir.path() + QStringLiteral("/firmware image.bin");
        WriteFile(m_strImage, m_image);
        ASSERT_TRUE(Search(false));
        m_boxes.Clear();
    }

    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The Upgrade command with the dialog answered and every question with Yes; waits for the
    // run to end. Returns the longest stall of the event loop during the run.
    qint64 Upgrade(const QString& path, const QString& address = QString(),
                   const std::function<void()>& whileRunning = {}) {
        PushModalResponder([=](CDialog& dlg) {
            dlg.SetDlgItemText(IDC_EDIT_FIRMWARE_PATH, path);
            if (!address.isNull())
                dlg.SetDlgItemText(IDC_IP_BOOT_LOADER, address);
            dlg.GetDlgItem(IDOK).Click();
        });
        m_statuses.clear();
        QElapsedTimer command;
        command.start();
        Dlg().OnUpgrade();
        m_nCommandMs = command.elapsed();
        // From here on the run goes on from the event loop.
        CStallMeter meter([this] {
            if (m_statuses.empty() || m_statuses.back() != Status())
                m_statuses.push_back(Status());
            if (Probe().IsFirmwareRunning() && !EnabledButtons().empty())
                m_bButtonsEnabledDuringRun = true;
        });
        if (whileRunning)
            whileRunning();
        EXPECT_TRUE(WaitUntil([&] { return !Probe().IsFirmwareRunning(); }, RUN_MS));
        m_nStallCpuMs = meter.LongestCpuMs();
        m_nStallPreemptions = meter.LongestPreemptions();
        return meter.LongestMs();
    }

    // The program's own search after the run: the list is cleared, refilled, the search ends.
    void WaitForResearch() {
        bool cleared = false;
        EXPECT_TRUE(WaitUntil(
            [&] {
                cleared = cleared || List().GetItemCount() == 0;
                return cleared && !Dlg().IsTimerRunning(TIMER_RESEARCH_WAIT) && !SearchRunning();
            },
            RUN_MS));
        // Timer 10 would search again whenever it finds the list empty; the next test starts
        // from its own search.
        Dlg().KillTimer(TIMER_UPGRADE_WAIT);
        Probe().s_nTick = 0;
    }

    void ExpectImage(int device, const QByteArray& served, bool lossy) {
        // devsim rewrites its state file a moment after the last block.
        WaitUntil([&] { return !DevsimState(device).value("images").toArray().isEmpty(); }, 5000);
        const QJsonArray images = DevsimState(device).value("images").toArray();
        ASSERT_EQ(images.size(), 1) << QJsonDocument(images).toJson().toStdString();
        const QJsonObject image = images[0].toObject();
        EXPECT_EQ(image.value("size").toInt(), served.size());
        EXPECT_EQ(image.value("sha256").toString().toLatin1(), Sha256(served));
        EXPECT_TRUE(image.value("accepted").toBool());
        EXPECT_EQ(image.value("server").toString(), Lab().pcIp);
        EXPECT_EQ(image.value("blocks").toInt(), served.size() / 512 + 1);
        EXPECT_EQ(image.value("announced_blocks").toInt(), served.size() / 512 + 1);
        if (lossy) {
            const int lost =
                DevsimState(device).value("counters").toObject().value("dropped_in").toInt() +
                image.value("retransmissions").toInt();
            EXPECT_GT(lost + Probe().m_pFirmwareDriver->Retransmissions(), 0)
                << "the lossy run lost nothing it had to recover from";
        }
        // devsim reboots the device with the next firmware version.
        std::vector<SimDevice> fleet;
        EXPECT_TRUE(WaitForDevsim(
            [&](const std::vector<SimDevice>& d) {
                return int(d.size()) > device &&
                       d[size_t(device)].runState == QLatin1String("running");
            },
            20000, fleet));
    }

    void ReportStall(const char* what, qint64 ms) {
        std::printf("[ measure ] %s: event loop's longest stall during the run %lld ms, %lld ms "
                    "of it on the CPU, %ld preemptions in it (the command itself, dialog and "
                    "image checks: %lld ms)\n",
                    what, static_cast<long long>(ms), static_cast<long long>(m_nStallCpuMs),
                    m_nStallPreemptions, static_cast<long long>(m_nCommandMs));
        RecordProperty(std::string("longest_stall_ms_") + what, int(ms));
    }

    CConfigHome m_home;
    QTemporaryDir m_dir;
    QByteArray m_image;
    QString m_strImage;
    std::vector<QString> m_statuses;
    bool m_bButtonsEnabledDuringRun = false;
    qint64 m_nCommandMs = 0;
    qint64 m_nStallCpuMs = 0;
    long m_nStallPreemptions = 0;
};

TEST_F(LabUpgradeTest, OneCheckedDeviceUpgradedAndListedAgain) {
    const int row = RowOfMac(Mac(CHECKED));
    ASSERT_GE(row, 0);
    ClickRow(row);
    ASSERT_EQ(List().GetCheck(row), 1);

    // Another machine on the devices' LAN asks for an address while the run waits for the
    // device: it must get no answer.
    const int fdStranger = DeviceSideSocket();
    ASSERT_GE(fdStranger, 0);
    bool bStrangerAnswered = false;
    const qint64 stall = Upgrade(m_strImage, QString(), [&] {
        std::vector<uint8_t> discover(300, 0);
        discover[0] = 1;
        discover[1] = 1;
        discover[2] = 6;
        const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
        std::copy(mac, mac + 6, discover.begin() + 28);
        const uint8_t cookie[4] = {99, 130, 83, 99};
        std::copy(cookie, cookie + 4, discover.begin() + 236);
        discover[240] = 53;
        discover[241] = 1;
        discover[242] = 1; // DHCPDISCOVER
        discover[243] = 255;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(67);
        to.sin_addr.s_addr = INADDR_BROADCAST;
        ::sendto(fdStranger, discover.data(), discover.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        WaitUntil(
            [&] {
                pollfd p{fdStranger, POLLIN, 0};
                bStrangerAnswered = bStrangerAnswered || ::poll(&p, 1, 0) == 1;
                return Status().contains(QStringLiteral("02-00-5E-10-20-30"));
            },
            2000);
    });
    ReportStall("checked device", stall);
    EXPECT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
    EXPECT_FALSE(m_bButtonsEnabledDuringRun);
    EXPECT_EQ(Dlg().GetDlgItem(IDC_PROGRESS).GetPos(), 200);
    pollfd p{fdStranger, POLLIN, 0};
    EXPECT_FALSE(bStrangerAnswered || ::poll(&p, 1, 0) == 1) << "the stranger was answered";
    ::close(fdStranger);
    // The status line went through the phases, the stranger's MAC among them.
    QStringList statuses;
    for (const QString& s : m_statuses)
        statuses << s;
    const QString seen = statuses.join(QStringLiteral(" | "));
    EXPECT_TRUE(seen.contains(QStringLiteral("02-00-5E-10-20-30"))) << seen;
    EXPECT_TRUE(seen.contains(QStringLiteral("Sending the firmware to ") + DeviceIp(CHECKED)))
        << seen;
    std::printf("[ status  ] %s\n", qPrintable(seen));

    // The request: type 5, the row's name and the device's MAC.
    bool bRequest = false;
    for (const QJsonValue& v : DevsimState(CHECKED).value("requests").toArray()) {
        const QJsonObject r = v.toObject();
        if (r.value("type").toInt() != 5)
            continue;
        const QByteArray hex = QByteArray::fromHex(r.value("hex").toString().toLatin1());
        ASSERT_EQ(hex.size(), 212);
        EXPECT_EQ(hex.mid(10, 9), QByteArray("SIM-0001\0", 9));
        EXPECT_EQ(hex.mid(26, 6).toHex('-').toUpper(), Mac(CHECKED).toLatin1());
        bRequest = true;
    }
    EXPECT_TRUE(bRequest);
    // The BOOTP answer: the row's address, the PC as server, the path as the boot file.
    const std::vector<QJsonObject> replies = Events("bootloader", CHECKED);
    const auto reply = std::find_if(replies.begin(), replies.end(), [](const QJsonObject& o) {
        return o.value("phase").toString() == QLatin1String("bootp_reply");
    });
    ASSERT_NE(reply, replies.end());
    EXPECT_EQ(reply->value("yiaddr").toString(), DeviceIp(CHECKED));
    EXPECT_EQ(reply->value("siaddr").toString(), Lab().pcIp);
    EXPECT_EQ(reply->value("file").toString(), m_strImage);

    ExpectImage(CHECKED, m_image, false);
    EXPECT_EQ(ReadAll(m_strImage), m_image) << "the file on disk is only read";
    WaitForResearch();
    EXPECT_GE(RowOfMac(Mac(CHECKED)), 0) << "the device is listed again";
}

// No row checked: the boot loader waiting at the address saved in fwupdate.dat, and an image
// whose code stands plainly only after the swap, so the served form is the swapped one.
TEST_F(LabUpgradeTest, BootLoaderThroughFwupdateDat) {
    EXPECT_LT(RowOfMac(Mac(BOOT_LOADER)), 0) << "a device in its boot loader is not listed";
    const QByteArray image = MakeImage(2, true);
    const QString path = m_dir.path() + QStringLiteral("/swapped.bin");
    WriteFile(path, image);
    Probe().m_dlgDeviceSetup.m_pageNetwork.m_strModuleName =
        "QEV-C3210"; // what Device Setup would have decoded
    const qint64 stall = Upgrade(path, DeviceIp(BOOT_LOADER));
    ReportStall("boot loader", stall);
    EXPECT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
    EXPECT_EQ(m_home.Read(), path.toUtf8() + "\r\n" + DeviceIp(BOOT_LOADER).toUtf8() + "\r\n");
    bool bRequest = false;
    for (const QJsonValue& v : DevsimState(BOOT_LOADER).value("requests").toArray()) {
        const QByteArray hex = QByteArray::fromHex(v.toObject().value("hex").toString().toLatin1());
        if (hex.size() == 212 && hex[8] == 5) {
            EXPECT_EQ(hex.mid(10, 5), QByteArray("QVL1\0", 5));
            EXPECT_EQ(hex.mid(26, 6), QByteArray("\0\0\0\0\0\1", 6));
            bRequest = true;
        }
    }
    EXPECT_TRUE(bRequest);
    ExpectImage(BOOT_LOADER, SwapFirstBlock(image), false);
    EXPECT_EQ(ReadAll(path), image) << "the file on disk is only read";
    WaitForResearch();
    EXPECT_GE(RowOfMac(Mac(BOOT_LOADER)), 0) << "with its new firmware it answers the search";
}

TEST_F(LabUpgradeTest, TheSameImageOverALossyLink) {
    const int row = RowOfMac(Mac(LOSSY));
    ASSERT_GE(row, 0);
    ClickRow(row);
    const qint64 stall = Upgrade(m_strImage);
    ReportStall("5 % loss", stall);
    EXPECT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
    ExpectImage(LOSSY, m_image, true);
    std::printf("[ measure ] 5 %% loss: the program resent %d DATA blocks\n",
                Probe().m_pFirmwareDriver->Retransmissions());
    WaitForResearch();
    EXPECT_GE(RowOfMac(Mac(LOSSY)), 0);
}

// Port 67, then port 69, held by another program: the message before anything is sent, the
// device never sent into its boot loader; once both are free the upgrade goes through.
TEST_F(LabUpgradeTest, PortsHeldElsewhereThenFree) {
    int row = -1;
    for (const uint16_t port : {uint16_t(67), uint16_t(69)}) {
        SCOPED_TRACE(port);
        const int fdHolder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        ASSERT_EQ(::bind(fdHolder, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        row = RowOfMac(Mac(HELD_PORT));
        ASSERT_GE(row, 0);
        ClickRow(row);
        m_boxes.Clear();
        Upgrade(m_strImage);
        ASSERT_EQ(m_boxes.Calls().size(), 2u) << Boxes();
        const QString message = m_boxes.Calls()[1].text;
        EXPECT_TRUE(
            message.startsWith(QStringLiteral("Invalid IP or Port %1 already in use").arg(port)))
            << message;
        EXPECT_TRUE(message.contains(QStringLiteral("in use"))) << message;
        EXPECT_EQ(DevsimState(HELD_PORT).value("counters").toObject().value("upgrades").toInt(), 0)
            << "the device was sent into its boot loader without a server";
        ::close(fdHolder);
        WaitForResearch(); // timer 12 follows the failed run too
    }

    row = RowOfMac(Mac(HELD_PORT));
    ASSERT_GE(row, 0);
    ClickRow(row);
    m_boxes.Clear();
    ReportStall("after the port was freed", Upgrade(m_strImage));
    EXPECT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
    ExpectImage(HELD_PORT, m_image, false);
    WaitForResearch();
}

// Upgrade: its notices and questions, the refusals that leave the device alone, and a whole
// run on loopback: the request, BOOTP and TFTP against a pretend boot loader, with the window's
// progress, buttons and timers 10 and 12 around it.
#include "loopback_udp.h"
#include "main_dlg_fixture.h"
#include "unit/upgrade/upgrade_test_support.h"

#include "platform/shell.h"
#include "protocol/message.h"
#include "upgrade/engine/firmware_image.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

using namespace qvltest;

namespace {

const QString ONE_DEVICE = QStringLiteral("Please set ONE device server each time !!");
const QString CONFIRM = QStringLiteral("Do you really want to upgrade Velmor firmware code?");
const QString SEGMENT_WARNING =
    QStringLiteral("The device's  ip network segment isn't same as host, Please confirm that the "
                   "device can access through Router&Gateway.");
// The array is made from a string literal and keeps its closing NUL, so strlen works on it after a
// cast.
constexpr uint8_t MODULE_CODE[] = "QEV-C3456";

// Sets four ports apart for each process, so that tests running side by side rarely meet: process
// 4321 gives 4321 % 4000 = 321, 321 * 4 = 1284 and base 21284. BOOTP requests go to the base, base
// + 1 is the BOOTP client port and base + 2 takes TFTP requests. The highest base is 35996, which
// fits uint16_t.
uint16_t PortBase() {
    return uint16_t(20000 + (unsigned(::getpid()) % 4000) * 4);
}

// One datagram within ms while the window's events run; empty when none came.
std::vector<uint8_t> Await(int fd, int ms, uint16_t* fromPort = nullptr) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        // The window runs on this same thread, so its sockets and timers do nothing unless events
        // are processed here. A plain blocking read would wait for an answer that could not be
        // sent.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) == 1) {
            std::vector<uint8_t> buffer(2048);
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &len);
            buffer.resize(n > 0 ? size_t(n) : 0);
            if (fromPort)
                *fromPort = ntohs(from.sin_port);
            return buffer;
        }
    }
    return {};
}

// Returns when the condition turns false or the time is up, without saying which, so a caller that
// needs to know must check the condition again.
void PumpWhile(const std::function<bool()>& condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (condition() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// From a boot loader that knows its address (ciaddr).
std::vector<uint8_t> BootpRequest(const std::array<uint8_t, 6>& mac) {
    std::vector<uint8_t> b(300, 0);
    b[0] = 1;
    b[1] = 1;
    b[2] = 6;
    b[4] = 0x12; // xid
    const in_addr ciaddr{inet_addr(Loopback(2).c_str())};
    std::memcpy(b.data() + 12, &ciaddr, 4);
    std::copy(mac.begin(), mac.end(), b.begin() + 28);
    b[236] = 99;
    b[237] = 130;
    b[238] = 83;
    b[239] = 99;
    b[240] = 255;
    return b;
}

} // namespace

class UpgradeCommandTest : public MainDlgTest {
protected:
    void SetUp() override {
        HostPicture host;
        host.hostIP = LoopbackQ(1);
        host.adapters = {{QStringLiteral("lo"), LoopbackQ(1), QStringLiteral("255.0.0.0")}};
        Build(host);
        Probe().m_bUnicastCreated = 0; // the upgrade request goes out for real
        const uint16_t base = PortBase();
        m_fdDevice = BindUdp(Loopback(2), qvl::protocol::PORT_DEVICE_UNICAST);
        // The pretend boot loader on its client port: it names its address in ciaddr, so the
        // reply comes by unicast (nothing is broadcast on loopback).
        m_fdBoot = BindUdp(Loopback(2), uint16_t(base + 1));
        if (m_fdDevice < 0 || m_fdBoot < 0)
            GTEST_SKIP() << "no loopback port for the pretend device on " << Loopback(2);
        Probe().m_pFirmwareDriver->SetPorts({base, uint16_t(base + 2)});
        qvl::firmware::RunSettings settings;
        settings.silenceLimitMs = 1500;
        settings.resendWaitsMs = {200, 400};
        settings.bootpClientPort = uint16_t(base + 1);
        Probe().m_pFirmwareDriver->SetSettings(settings);

        ShellHooks hooks;
        hooks.startCommand = [this](const QStringList& argv) {
            m_commands.push_back(argv);
            return true;
        };
        SetShellHooks(hooks);
        m_home.Write("\r\n0.0.0.0\r\n"); // so that the dialog opens without its notice
        m_strImage = m_images.path() + QStringLiteral("/image.bin");
        WriteImage(m_strImage, ImageWith(MODULE_CODE, 1300));
    }
    void TearDown() override {
        Probe().m_pFirmwareDriver->Cancel();
        SetShellHooks(ShellHooks());
        ClearModalResponders();
        for (int fd : {m_fdDevice, m_fdBoot})
            if (fd >= 0)
                ::close(fd);
        MainDlgTest::TearDown();
    }

    // With a code given, the length must reach past offset 600 plus the code and its NUL. For
    // QEV-C3456, nine characters, that means at least 610 bytes.
    static std::vector<uint8_t> ImageWith(const uint8_t* code, size_t length) {
        std::vector<uint8_t> image(length);
        for (size_t i = 0; i < length; ++i)
            image[i] = uint8_t(i * 13 + 7) | 1; // no NUL, so only the code matches
        if (code) {
            const size_t n = std::strlen(reinterpret_cast<const char*>(code));
            std::memcpy(image.data() + 600, code, n);
            image[600 + n] = 0;
        }
        return image;
    }
    static void WriteImage(const QString& path, const std::vector<uint8_t>& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }

    // One device listed at 127.A.B.2 with the module name given, its row checked.
    void ListOneDevice(const char* moduleName = reinterpret_cast<const char*>(MODULE_CODE)) {
        Reply r = ReplyAt(2);
        r.ip = {127, uint8_t(200 + (unsigned(::getpid()) >> 8) % 50),
                uint8_t(unsigned(::getpid()) & 0xFF), 2};
        r.mac = {0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E};
        std::vector<uint8_t> b = r.Bytes();
        std::memset(b.data() + 130, 0, 12);
        std::memcpy(b.data() + 130, moduleName, std::min<size_t>(12, std::strlen(moduleName)));
        ASSERT_GE(Dlg().ParseSearchReply(b.data(), int(b.size())), 0);
        Probe().EnableAllButtons(true);
        List().SetCheck(0, true);
    }

    // The upgrade dialog answers with this path (and, with no device checked, this address).
    void AnswerDialog(const QString& path, const QString& address = QString(), bool ok = true) {
        // The responder runs later, when the dialog opens, so the strings and the flag are
        // captured by value.
        PushModalResponder([this, path, address, ok](CDialog& dlg) {
            m_nDialogs++;
            dlg.SetDlgItemText(IDC_EDIT_FIRMWARE_PATH, path);
            if (!address.isNull())
                dlg.SetDlgItemText(IDC_IP_BOOT_LOADER, address);
            dlg.GetDlgItem(ok ? IDOK : IDCANCEL).Click();
        });
    }

    // Nothing started: no request, no timer, no run, the buttons as they were.
    void ExpectNothingStarted() {
        EXPECT_TRUE(Await(m_fdDevice, 100).empty()) << "an upgrade request went out";
        EXPECT_FALSE(Running(TIMER_UPGRADE_WAIT));
        EXPECT_FALSE(Running(TIMER_RESEARCH_WAIT));
        EXPECT_FALSE(Probe().IsFirmwareRunning());
        EXPECT_EQ(EnabledButtons(), AllButtons());
        EXPECT_TRUE(m_commands.empty());
    }

    // Plays the boot loader: BOOTP, then the TFTP read, acknowledging every block; returns
    // the bytes received. duringTransfer runs as each block arrives, before its ACK.
    std::vector<uint8_t> BootAndFetch(const std::array<uint8_t, 6>& mac,
                                      std::vector<uint8_t>* reply,
                                      const std::function<void(int block)>& duringTransfer = {}) {
        const uint16_t base = PortBase();
        SendTo(m_fdBoot, BootpRequest(mac), Loopback(1), base);
        *reply = Await(m_fdBoot, 2000);
        if (reply->size() < 266)
            return {};
        // A TFTP read request: opcode 1, the file name, a NUL, the transfer mode, and a NUL.
        std::vector<uint8_t> rrq = {0, 1};
        for (char c : std::string("image.bin"))
            rrq.push_back(uint8_t(c));
        rrq.push_back(0);
        for (char c : std::string("octet"))
            rrq.push_back(uint8_t(c));
        rrq.push_back(0);
        SendTo(m_fdBoot, rrq, Loopback(1), uint16_t(base + 2));
        std::vector<uint8_t> received;
        for (int expected = 1; expected < 100; ++expected) {
            // A TFTP server may send its data from another port than the one that took the
            // request, so each ACK goes back to the port its block came from.
            uint16_t port = 0;
            const std::vector<uint8_t> data = Await(m_fdBoot, 2000, &port);
            // Opcode 3 is data, followed by the block number with its high byte first. A timeout,
            // another packet or a block out of turn ends the fetch with the bytes received so far,
            // and the caller's comparison with the image then fails.
            if (data.size() < 4 || data[1] != 3 || ((data[2] << 8) | data[3]) != expected)
                return received;
            received.insert(received.end(), data.begin() + 4, data.end());
            if (duringTransfer)
                duringTransfer(expected);
            SendTo(m_fdBoot, {0, 4, data[2], data[3]}, Loopback(1), port);
            // A full block is 4 header bytes and 512 of data, and a shorter one is the last. The
            // 1300-byte image arrives as datagrams of 516, 516 and 280 bytes.
            if (data.size() < 516)
                break;
        }
        return received;
    }

    CConfigHome m_home;
    QTemporaryDir m_images;
    QString m_strImage;
    int m_fdDevice = -1;
    int m_fdBoot = -1;
    int m_nDialogs = 0;
    std::vector<QStringList> m_commands;
};

TEST_F(UpgradeCommandTest, TwoCheckedRowsGetOnlyTheNotice) {
    ListDevicesAt({5, 6});
    List().SetCheck(0, true);
    List().SetCheck(1, true);
    // This answer is meant to stay unused: had the dialog opened, m_nDialogs would be 1 and no
    // responder would be pending.
    AnswerDialog(m_strImage);
    Dlg().OnUpgrade();
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text, ONE_DEVICE);
    EXPECT_EQ(m_boxes.Calls()[0].caption, AfxGetAppTitle());
    EXPECT_EQ(m_nDialogs, 0);
    EXPECT_EQ(PendingModalResponders(), 1);
}

TEST_F(UpgradeCommandTest, ADeviceInAnotherSegmentAnsweredNoIsUnchecked) {
    ListDevicesAt({5});
    List().SetItemText(0, 5, QStringLiteral("10.9.8.7"));
    List().SetCheck(0, true);
    Probe().EnableAllButtons(true);
    AnswerDialog(m_strImage);
    m_boxes.QueueAnswer(IDNO);
    Dlg().OnUpgrade();
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text, SEGMENT_WARNING);
    EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Warning"));
    EXPECT_EQ(m_boxes.Calls()[0].type, MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2);
    EXPECT_EQ(List().GetCheck(0), 0);
    EXPECT_EQ(m_nDialogs, 0);
    ExpectNothingStarted();
}

// Every refusal before the request: the device is never sent into its boot loader.
TEST_F(UpgradeCommandTest, RefusalsBeforeTheRequestStartNothing) {
    const QString strWrongImage = m_images.path() + QStringLiteral("/wrong.bin");
    WriteImage(strWrongImage, ImageWith(reinterpret_cast<const uint8_t*>("QEV-C9999"), 2000));
    const QString strLarge = m_images.path() + QStringLiteral("/large.bin");
    WriteImage(strLarge, ImageWith(MODULE_CODE, 200001));
    const QString strDir = m_images.path(); // exists, cannot be read as a file
    const struct {
        const char* name;
        QString path;
        bool bDialogOk;
        int nConfirm; // answer to the question
        const char* moduleName;
        QString message; // the last box; empty: the question was the last
        QString caption;
    } cases[] = {
        {"dialog cancelled", m_strImage, false, IDYES, "QEV-C3456", QString(), QString()},
        {"No to the question", m_strImage, true, IDNO, "QEV-C3456", CONFIRM,
         QStringLiteral("Upgrade Info")},
        {"no path", QString(), true, IDYES, "QEV-C3456",
         QStringLiteral(
             "Please press 'Setting' button to set the production firmware path first !!"),
         AfxGetAppTitle()},
        {"no file", m_strImage + QStringLiteral(".gone"), true, IDYES, "QEV-C3456",
         QStringLiteral("Can not open the production firmware file!!"), AfxGetAppTitle()},
        {"file that cannot be read", strDir, true, IDYES, "QEV-C3456",
         QStringLiteral("Can not open the production firmware file !!"), AfxGetAppTitle()},
        {"another device's image", strWrongImage, true, IDYES, "QEV-C3456",
         QStringLiteral("Invalid firmware Version !!!"), QStringLiteral("UPGRADE ERROR")},
        {"module name that is no code", m_strImage, true, IDYES, "ABC-C3456",
         QStringLiteral("Invalid Firmware Code !!!"), QStringLiteral("UPGRADE ERROR")},
        {"image above 200000 bytes", strLarge, true, IDYES, "QEV-C3456",
         QStringLiteral("The production firmware file is larger than 200000 bytes !!"),
         QStringLiteral("UPGRADE ERROR")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List().DeleteRows(rowstate::Any);
        Probe().m_nRowCount = 0;
        ListOneDevice(c.moduleName);
        m_boxes.Clear();
        m_nDialogs = 0;
        AnswerDialog(c.path, QString(), c.bDialogOk);
        if (c.bDialogOk)
            m_boxes.QueueAnswer(c.nConfirm);
        Dlg().OnUpgrade();
        EXPECT_EQ(m_nDialogs, 1);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(m_boxes.Calls().empty());
        } else {
            ASSERT_FALSE(m_boxes.Calls().empty());
            EXPECT_EQ(m_boxes.Calls().back().text, c.message);
            EXPECT_EQ(m_boxes.Calls().back().caption, c.caption);
        }
        if (c.bDialogOk) { // the list was prepared for the run
            EXPECT_EQ(Probe().m_nRowCount, 0);
        }
        ExpectNothingStarted();
    }
}

// The image is checked against the module name of the row being upgraded; an empty one is
// shown, and checked, as the row's default name.
TEST_F(UpgradeCommandTest, ModuleCodeIsThatOfTheCheckedRow) {
    ListOneDevice("");
    EXPECT_EQ(Probe().UpgradeModuleName(0), "QEV-C3XXX1");
    EXPECT_EQ(Probe().UpgradeModuleName(-1), "");
    WriteImage(m_strImage, ImageWith(reinterpret_cast<const uint8_t*>("QEV-C3XXX1"), 1300));
    AnswerDialog(m_strImage);
    Dlg().OnUpgrade();
    EXPECT_EQ(m_boxes.Count(QStringLiteral("Invalid firmware Version !!!")), 0)
        << "refused the image of the checked device";
    EXPECT_TRUE(Probe().IsFirmwareRunning());
}

TEST_F(UpgradeCommandTest, OneCheckedDeviceUpgradedThroughTheWindow) {
    ListOneDevice();
    List().SetItemText(0, 2, QStringLiteral("ABCDEFGHIJKLMNOPQRS")); // cut to 16 in the request
    Probe().m_dlgUpgrade.m_nUpgradePeriod = 10;
    AnswerDialog(m_strImage);
    Dlg().OnUpgrade();
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text, CONFIRM);
    EXPECT_EQ(m_boxes.Calls()[0].type, MB_YESNO | MB_ICONINFORMATION);
    if (!Probe().m_pUnicastSocket->IsOpen())
        GTEST_SKIP() << Loopback(1) << ":25125 is in use";

    const std::vector<uint8_t> request = Await(m_fdDevice, 2000);
    ASSERT_EQ(request.size(), 212u);
    EXPECT_EQ(std::memcmp(request.data(), "QEV-CXXX", 8), 0);
    EXPECT_EQ(request[8], 5);
    EXPECT_EQ(std::memcmp(request.data() + 10, "ABCDEFGHIJKLMNOP", 16), 0);
    EXPECT_EQ(std::vector<uint8_t>(request.begin() + 26, request.begin() + 32),
              (std::vector<uint8_t>{0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E}));
    EXPECT_EQ(std::count(request.begin() + 32, request.end(), 0), 180);
    ASSERT_EQ(m_commands.size(), 1u);
    EXPECT_EQ(m_commands[0].join(QLatin1Char(' ')),
              QStringLiteral("ip neigh del %1 dev lo").arg(LoopbackQ(2)));

    EXPECT_TRUE(Probe().IsFirmwareRunning());
    EXPECT_EQ(EnabledButtons(), std::vector<int>{});
    EXPECT_EQ(Dlg().GetTimerPeriod(TIMER_UPGRADE_WAIT), 1000u);
    EXPECT_EQ(Progress(), 0);
    EXPECT_TRUE(Status().contains(QStringLiteral("00-0A-1B-2C-3D-4E"), Qt::CaseInsensitive))
        << Status().toStdString();

    // Timer 10 reaches its limit during the run: it counts, but searches only after it.
    Tick(TIMER_UPGRADE_WAIT, 25);
    EXPECT_TRUE(Running(TIMER_UPGRADE_WAIT));
    EXPECT_FALSE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_EQ(List().GetItemCount(), 1);

    // A stranger's request is not answered.
    SendTo(m_fdBoot, BootpRequest({2, 0, 0, 0, 0, 9}), Loopback(1), PortBase());
    EXPECT_TRUE(Await(m_fdBoot, 200).empty());

    std::vector<int> progress;
    std::vector<uint8_t> reply;
    const std::vector<uint8_t> received =
        BootAndFetch({0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E}, &reply, [&](int) {
            progress.push_back(Progress());
            EXPECT_EQ(EnabledButtons(), std::vector<int>{});
        });
    ASSERT_GE(reply.size(), 266u);
    EXPECT_EQ(reply[0], 2);
    in_addr offered{};
    std::memcpy(&offered, reply.data() + 16, 4);
    EXPECT_EQ(QString::fromLatin1(inet_ntoa(offered)), LoopbackQ(2)) << "the row's address";
    const QByteArray path = m_strImage.toUtf8();
    EXPECT_EQ(std::string(reply.begin() + 108, reply.begin() + 108 + path.size()),
              path.toStdString());
    EXPECT_EQ(received, ImageWith(MODULE_CODE, 1300));
    PumpWhile([&] { return Probe().IsFirmwareRunning(); }, 2000);
    EXPECT_FALSE(Probe().IsFirmwareRunning());

    // The bar moved with the blocks acknowledged, up to 200 at the end of the transfer.
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0], 0);
    EXPECT_LT(progress[0], progress[1]);
    EXPECT_EQ(Progress(), 200);
    EXPECT_EQ(m_boxes.Calls().size(), 1u) << "a successful run shows nothing more";

    // Timer 12 after the run: 200, 240, ... 800 for reboot period 15 and one device, the
    // search at its 17th tick.
    ASSERT_TRUE(Running(TIMER_RESEARCH_WAIT));
    EXPECT_EQ(Dlg().GetTimerPeriod(TIMER_RESEARCH_WAIT), 1000u);
    Dlg().KillTimer(TIMER_UPGRADE_WAIT);
    std::vector<int> bar;
    for (int k = 0; k < 16; ++k) {
        Tick(TIMER_RESEARCH_WAIT);
        bar.push_back(Progress());
    }
    std::vector<int> expected;
    for (int k = 0; k < 16; ++k)
        expected.push_back(200 + k * 40);
    EXPECT_EQ(bar, expected);
    EXPECT_FALSE(Running(TIMER_BROADCAST_SEARCH) || Running(TIMER_MULTICAST_SEARCH));
    Tick(TIMER_RESEARCH_WAIT);
    EXPECT_FALSE(Running(TIMER_RESEARCH_WAIT));
    EXPECT_TRUE(Running(TIMER_BROADCAST_SEARCH) || Running(TIMER_MULTICAST_SEARCH));
    EXPECT_EQ(List().GetItemCount(), 0);
}

// No row checked: the boot loader waiting at the address of fwupdate.dat.
TEST_F(UpgradeCommandTest, BootLoaderAtTheSavedAddress) {
    ListDevicesAt({5});
    Probe().EnableAllButtons(true);
    Probe().m_dlgDeviceSetup.m_pageNetwork.m_strModuleName = "QEV-C3456";
    AnswerDialog(m_strImage, LoopbackQ(2));
    Dlg().OnUpgrade();
    EXPECT_EQ(m_home.Read(), m_strImage.toUtf8() + "\r\n" + LoopbackQ(2).toUtf8() + "\r\n");
    if (!Probe().m_pUnicastSocket->IsOpen())
        GTEST_SKIP() << Loopback(1) << ":25125 is in use";
    const std::vector<uint8_t> request = Await(m_fdDevice, 2000);
    ASSERT_EQ(request.size(), 212u);
    EXPECT_EQ(request[8], 5);
    EXPECT_EQ(std::memcmp(request.data() + 10, "QVL1\0", 5), 0);
    EXPECT_EQ(std::vector<uint8_t>(request.begin() + 26, request.begin() + 32),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 1}));

    // Any boot loader's request is answered, with the saved address.
    std::vector<uint8_t> reply;
    const std::vector<uint8_t> received = BootAndFetch({2, 0, 0, 0, 0, 7}, &reply);
    ASSERT_GE(reply.size(), 266u);
    in_addr offered{};
    std::memcpy(&offered, reply.data() + 16, 4);
    EXPECT_EQ(QString::fromLatin1(inet_ntoa(offered)), LoopbackQ(2));
    EXPECT_EQ(received, ImageWith(MODULE_CODE, 1300));
    PumpWhile([&] { return Probe().IsFirmwareRunning(); }, 2000);
    EXPECT_TRUE(Running(TIMER_RESEARCH_WAIT));
}

// fwupdate.dat cannot be written: both reads report it, the request goes nowhere, and the run
// still follows and ends (silence), with timer 12 after it.
TEST_F(UpgradeCommandTest, BootLoaderWithoutASavedAddressStillRunsAndWaits) {
    ASSERT_TRUE(QDir(m_home.Home() + QStringLiteral("/qvl")).removeRecursively());
    QFile blocker(m_home.Home() + QStringLiteral("/qvl"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Probe().EnableAllButtons(true);
    Probe().m_dlgDeviceSetup.m_pageNetwork.m_strModuleName = "QEV-C3456";
    AnswerDialog(m_strImage, LoopbackQ(2));
    Dlg().OnUpgrade();
    QStringList texts;
    for (const MessageBoxCall& call : m_boxes.Calls())
        texts << call.text;
    EXPECT_EQ(texts.join(QLatin1Char('|')).toStdString(),
              "Couldn't find the fwupdate.dat file for reading data!!|"
              "Couldn't find the fwupdate.dat file for writing data!!|" +
                  CONFIRM.toStdString() +
                  "|Couldn't find the fwupdate.dat file!!|"
                  "DF_SendUpgReq: Couldn't find the fwupdate.dat file for reading data!!");
    EXPECT_TRUE(Await(m_fdDevice, 100).empty());
    EXPECT_TRUE(m_commands.empty()) << "no address, no neighbour entry to remove";
    EXPECT_TRUE(Probe().IsFirmwareRunning());
    PumpWhile([&] { return Probe().IsFirmwareRunning(); }, 4000);
    EXPECT_EQ(m_boxes.Calls().back().text, QStringLiteral("TFTP timeout !!"));
    EXPECT_TRUE(Running(TIMER_RESEARCH_WAIT));
}

// A port the run cannot bind: the message with its reason before any request goes out, timer
// 12 all the same, and the next upgrade binds it once it is free.
TEST_F(UpgradeCommandTest, BootpPortHeldElsewhereThenFree) {
    const int fdHolder = BindUdp("0.0.0.0", PortBase());
    ASSERT_GE(fdHolder, 0);
    ListOneDevice();
    AnswerDialog(m_strImage);
    Dlg().OnUpgrade();
    ASSERT_FALSE(m_boxes.Calls().empty());
    EXPECT_TRUE(m_boxes.Calls().back().text.startsWith(
        QStringLiteral("Invalid IP or Port 67 already in use")))
        << m_boxes.Calls().back().text.toStdString();
    EXPECT_TRUE(m_boxes.Calls().back().text.contains(QStringLiteral("in use by another program")));
    EXPECT_FALSE(Probe().IsFirmwareRunning());
    EXPECT_TRUE(Running(TIMER_RESEARCH_WAIT));
    // The device was not sent into a boot loader that nobody serves.
    EXPECT_TRUE(Await(m_fdDevice, 100).empty());
    EXPECT_TRUE(m_commands.empty());
    ::close(fdHolder);

    Dlg().KillTimer(TIMER_RESEARCH_WAIT);
    Dlg().KillTimer(TIMER_UPGRADE_WAIT);
    Probe().EnableAllButtons(true);
    List().SetCheck(0, true);
    m_boxes.Clear();
    AnswerDialog(m_strImage);
    Dlg().OnUpgrade();
    EXPECT_TRUE(Probe().IsFirmwareRunning());
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text, CONFIRM);
    EXPECT_EQ(Await(m_fdDevice, 2000).size(), 212u);
}

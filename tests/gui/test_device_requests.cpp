// The request senders on real sockets, loopback only: the main dialog's unicast socket on
// 127.A.B.1:25125 and a pretend device on 127.A.B.2:25124, with A.B taken from the process
// id so that test processes running side by side do not share the fixed ports.
#include "loopback_udp.h"
#include "main_dlg_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qvltest;

namespace {

// One datagram within two seconds, or nothing.
std::vector<uint8_t> ReceiveOne(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1)
        return {};
    std::vector<uint8_t> buffer(2048);
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    buffer.resize(n > 0 ? size_t(n) : 0);
    return buffer;
}

} // namespace

class DeviceRequestTest : public MainDlgTest {
protected:
    void SetUp() override {
        HostPicture host;
        host.hostIP = LoopbackQ(1);
        host.hostMask = QStringLiteral("255.0.0.0");
        host.adapters = {LoopbackAdapter()};
        Build(host);
        Probe().m_bUnicastCreated = 0; // this time the socket opens for real
        m_fdDevice = BindUdp(Loopback(50).c_str(), 25124);
        m_fdStranger = BindUdp(Loopback(3).c_str(), 25124);
        if (m_fdDevice < 0 || m_fdStranger < 0)
            GTEST_SKIP() << "port 25124 is in use on " << Loopback(50);
    }
    void TearDown() override {
        for (int fd : {m_fdDevice, m_fdStranger})
            if (fd >= 0)
                ::close(fd);
        MainDlgTest::TearDown();
    }
    // Lets the socket notifications in until a reply is taken, for at most ms.
    bool PumpUntilReceived(int ms = 2000) {
        QElapsedTimer timer;
        timer.start();
        while (Probe().m_pUnicastSocket->Received() != 1 && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return Probe().m_pUnicastSocket->Received() == 1;
    }
    int m_fdDevice = -1;
    int m_fdStranger = -1;
};

TEST_F(DeviceRequestTest, IPSearchTakesTheReplyOnlyFromTheQueriedDevice) {
    // The address as typed; the reply names its sender in the canonical form.
    // "…050" is 50 in decimal and would be 40 in octal: only the decimal reading reaches the
    // device and takes its reply.
    const QString spellings[] = {LoopbackQ(50),
                                 LoopbackQ(50).replace(QRegularExpression("50$"), "050")};
    for (const QString& typed : spellings) {
        SCOPED_TRACE(typed.toStdString());
        List().DeleteRows(rowstate::Any);
        Probe().m_dlgIPSearch.m_strIP = typed;
        Dlg().DeviceIPSearchReq();
        Dlg().KillTimer(TIMER_IP_SEARCH); // driven by hand below
        ASSERT_EQ(Probe().m_bUnicastCreated, 1);
        if (!Probe().m_pUnicastSocket->IsOpen())
            GTEST_SKIP() << Loopback(1) << ":25125 is in use";

        const std::vector<uint8_t> query = ReceiveOne(m_fdDevice);
        ASSERT_EQ(query.size(), 9u);
        EXPECT_EQ(std::memcmp(query.data(), "QEV-CXXX\0", 9), 0);

        // The device answers; then a stranger and the device's own other port send too,
        // and would overwrite the single slot if they were taken.
        Reply device = ReplyAt(50);
        device.name = {'R', 'E', 'A', 'L'};
        SendTo(m_fdDevice, device.Bytes(), Loopback(1).c_str(), 25125);
        ASSERT_TRUE(PumpUntilReceived());
        const unsigned nDroppedBefore = Probe().m_pUnicastSocket->Dropped();
        Reply stranger = ReplyAt(3);
        stranger.name = {'S', 'T', 'R', 'A', 'N', 'G', 'E', 'R'};
        SendTo(m_fdStranger, stranger.Bytes(), Loopback(1).c_str(), 25125);
        const int fdOtherPort = BindUdp(Loopback(50).c_str(), 0);
        ASSERT_GE(fdOtherPort, 0);
        SendTo(fdOtherPort, stranger.Bytes(), Loopback(1).c_str(), 25125);
        ::close(fdOtherPort);
        // Both strays were read and dropped (loopback keeps the order), not merely not yet seen.
        QElapsedTimer waited;
        waited.start();
        while (Probe().m_pUnicastSocket->Dropped() < nDroppedBefore + 2 && waited.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(Probe().m_pUnicastSocket->Dropped(), nDroppedBefore + 2);

        EXPECT_EQ(Probe().m_pUnicastSocket->m_strSenderAddress, LoopbackQ(50));
        Tick(TIMER_IP_SEARCH);
        ASSERT_EQ(List().GetItemCount(), 1);
        EXPECT_EQ(List().GetItemText(0, 2), QStringLiteral("REAL"));
    }
}

TEST_F(DeviceRequestTest, AnAddressThatIsNoneSendsNothingAndTakesNothing) {
    // The dialog refuses such text before it gets here; the socket layer refuses it too.
    const QString typed[] = {QString(), QStringLiteral("device.local"), LoopbackQ(50) + " ",
                             QStringLiteral("127.1"), LoopbackQ(50).replace(".50", ".500")};
    for (const QString& text : typed) {
        SCOPED_TRACE(text.toStdString());
        Probe().m_dlgIPSearch.m_strIP = text;
        Dlg().DeviceIPSearchReq();
        Dlg().KillTimer(TIMER_IP_SEARCH);
        if (!Probe().m_pUnicastSocket->IsOpen())
            GTEST_SKIP() << Loopback(1) << ":25125 is in use";
        const unsigned nDroppedBefore = Probe().m_pUnicastSocket->Dropped();
        SendTo(m_fdDevice, ReplyAt(50).Bytes(), Loopback(1).c_str(), 25125);
        SendTo(m_fdStranger, ReplyAt(3).Bytes(), Loopback(1).c_str(), 25125);
        // Both were read and dropped: the socket's own count says so.
        QElapsedTimer waited;
        waited.start();
        while (Probe().m_pUnicastSocket->Dropped() < nDroppedBefore + 2 && waited.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(Probe().m_pUnicastSocket->Dropped(), nDroppedBefore + 2);
        EXPECT_EQ(Probe().m_pUnicastSocket->Received(), 0);
        Tick(TIMER_IP_SEARCH);
        EXPECT_EQ(List().GetItemCount(), 0);
        // Nothing went to the device.
        pollfd p{m_fdDevice, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0);
    }
}

TEST_F(DeviceRequestTest, ResetAndRebootCarryTheRowsNameAndStoredMac) {
    Reply reply = ReplyAt(50);
    reply.mac = {0x00, 0x0A, 0xFF, 0x10, 0x01, 0xB2};
    ListDevices({reply});
    List().SetItemText(0, 5, LoopbackQ(50));
    Dlg().DeviceResetReq(0);
    Dlg().KillTimer(TIMER_RESET_ACK);
    if (!Probe().m_pUnicastSocket->IsOpen())
        GTEST_SKIP() << Loopback(1) << ":25125 is in use";

    const std::vector<uint8_t> reset = ReceiveOne(m_fdDevice);
    ASSERT_EQ(reset.size(), 212u);
    EXPECT_EQ(std::memcmp(reset.data(), "QEV-CXXX", 8), 0);
    EXPECT_EQ(reset[8], 8);
    EXPECT_EQ(reset[9], 1);
    EXPECT_EQ(std::memcmp(reset.data() + 10, "DEV1", 4), 0);
    EXPECT_EQ(reset[14], 0);
    EXPECT_EQ(std::vector<uint8_t>(reset.begin() + 26, reset.begin() + 32),
              (std::vector<uint8_t>{0x00, 0x0A, 0xFF, 0x10, 0x01, 0xB2}));

    // A name cell longer than 16 bytes is cut to 16.
    List().SetItemText(0, 2, QStringLiteral("ABCDEFGHIJKLMNOPQRS"));
    Dlg().DeviceRebootReq(0);
    EXPECT_FALSE(Running(TIMER_RESET_ACK)); // the reboot starts no timer
    const std::vector<uint8_t> reboot = ReceiveOne(m_fdDevice);
    ASSERT_EQ(reboot.size(), 212u);
    EXPECT_EQ(reboot[8], 11);
    EXPECT_EQ(std::memcmp(reboot.data() + 10, "ABCDEFGHIJKLMNOP", 16), 0);
    EXPECT_EQ(reboot[26], 0x00);
    EXPECT_EQ(reboot[31], 0xB2);
}

TEST_F(DeviceRequestTest, StatusPollAndSetupRequestGoToTheIpCellReadWhenSending) {
    ListDevices({ReplyAt(9), ReplyAt(10)});
    List().SetItemText(1, 5, LoopbackQ(50));
    Dlg().DeviceStatusReq(1);
    Dlg().KillTimer(TIMER_STATUS_POLL);
    if (!Probe().m_pUnicastSocket->IsOpen())
        GTEST_SKIP() << Loopback(1) << ":25125 is in use";
    EXPECT_EQ(ReceiveOne(m_fdDevice).size(), 9u);

    // The prepared setup request goes out as it stands, all 212 bytes, to the selected row.
    for (int i = 0; i < 212; ++i)
        Probe().m_bySetupRequest[i] = uint8_t(i * 7 + 1);
    Probe().m_nSelectedRow = 1;
    Dlg().DeviceSetupReq();
    Dlg().KillTimer(TIMER_SETUP_REPLY);
    const std::vector<uint8_t> setup = ReceiveOne(m_fdDevice);
    ASSERT_EQ(setup.size(), 212u);
    EXPECT_EQ(std::memcmp(setup.data(), Probe().m_bySetupRequest, 212), 0);
}

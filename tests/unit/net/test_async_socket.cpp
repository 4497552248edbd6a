// CAsyncSocket on real sockets: loopback addresses, or the test's own network namespace.
#include "platform/async_socket.h"
#include "support/private_netns.h"
#include "unit/net/net_test_util.h"

#include <gtest/gtest.h>

using namespace nettest;

namespace {

// Runs CAsyncSocket and the address text helpers against real UDP sockets, in a private network
// namespace or, where that cannot be had, in loopback-only mode. The environment settles this
// before the first test, and the mode is process-wide state, so the test that changes it puts the
// old value back. Tests of the notification create a socket with FD_READ, send it a datagram and
// pump the Qt event loop until its handler has counted the call. Tests that create with 0 for the
// events poll ReceiveFrom or only send.
class CNamespaceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Without a namespace the process stays on the machine's real network, so sends are
        // confined to loopback instead.
        if (!EnterPrivateNetworkNamespace(nullptr))
            CAsyncSocket::SetLoopbackOnly(true);
    }
};
// GoogleTest takes ownership of the environment and deletes it, so nothing here may. The
// initializer of a global registers it before RUN_ALL_TESTS starts, and it then covers all tests
// linked into the same program.
const auto* g_pEnvironment = ::testing::AddGlobalTestEnvironment(new CNamespaceEnvironment);

TEST(InetTextTest, ConvertsLikeTheClassicCalls) {
    const struct {
        const char* text;
        bool valid;
        uint32_t hostOrder;
    } cases[] = {
        {"192.168.0.3", true, 0xC0A80003},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"0.0.0.0", true, 0},
        {"192.168.0.050", true, 0xC0A80032}, // leading zeros are decimal, never octal
        {"10.0.0.08", true, 0x0A000008},
        {"010.001.002.003", true, 0x0A010203},
        {"10.1", false, 0}, // no shorthand forms
        {"0x7f.0.0.1", false, 0},
        {"10.1.2.5 ", false, 0},
        {"192.168.0.256", false, 0},
        {"1.2.3.4.5", false, 0},
        {"host.example", false, 0},
        {"", false, 0},
        {" 1.2.3.4x", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t networkOrder = 0;
        EXPECT_EQ(InetAton(QString::fromLatin1(c.text), networkOrder), c.valid);
        EXPECT_EQ(InetAddr(QString::fromLatin1(c.text)),
                  c.valid ? htonl(c.hostOrder) : INADDR_NONE);
    }
    uint32_t networkOrder = 0;
    // The explicit length of 12 keeps the NUL and the four letters after it inside the QString; a
    // parser that stopped at the NUL would accept 1.2.3.4.
    EXPECT_FALSE(InetAton(QString::fromLatin1("1.2.3.4\0junk", 12), networkOrder));
    EXPECT_EQ(InetNtoa(htonl(0xC0A80003)), QStringLiteral("192.168.0.3"));
    EXPECT_EQ(InetNtoa(htonl(0xFFFFFFFF)), QStringLiteral("255.255.255.255"));
}

TEST(AsyncSocketTest, CreateBindsToTheGivenAddressAndRefusesBadOnes) {
    CAsyncSocket socket;
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM_TYPE, FD_READ, "127.0.0.9"));
    QString address;
    unsigned port = 0;
    ASSERT_TRUE(socket.GetSockName(address, port));
    EXPECT_EQ(address, QStringLiteral("127.0.0.9"));
    EXPECT_NE(port, 0u);
    EXPECT_FALSE(socket.Create(0)); // already open

    // No SO_REUSEADDR: a second socket on a port in use is refused.
    CAsyncSocket second;
    EXPECT_FALSE(second.Create(port, SOCK_DGRAM_TYPE, FD_READ, "127.0.0.9"));
    EXPECT_EQ(second.GetLastError(), EADDRINUSE);
    EXPECT_FALSE(second.Create(0, SOCK_DGRAM_TYPE, FD_READ, "127.0.0.256"));
    EXPECT_FALSE(second.Create(0, SOCK_DGRAM_TYPE, FD_READ, "not an address"));
    // Three failed attempts, one of them with a valid address but a taken port, must leave the
    // object closed.
    EXPECT_FALSE(second.IsOpen());

    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(socket.GetSockName(address, port));
    // Taking the same address and port again shows that Close released them at once.
    EXPECT_TRUE(socket.Create(port, SOCK_DGRAM_TYPE, FD_READ, "127.0.0.9"));
}

TEST(AsyncSocketTest, ReceiveBufferIsRaisedForAFleetOfReplies) {
    if (geteuid() != 0)
        GTEST_SKIP() << "past rmem_max only root can raise the buffer";
    CAsyncSocket socket;
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM_TYPE, FD_READ, "127.0.0.1"));
    int value = 0;
    socklen_t length = sizeof value;
    ASSERT_TRUE(socket.GetSockOpt(SO_RCVBUF, &value, &length));
    // Linux doubles the requested size for its own bookkeeping and reports the doubled figure, so
    // a request of 2 MiB already reads back as 4 MiB.
    EXPECT_GE(value, 4 * 1024 * 1024);
}

TEST(AsyncSocketTest, ReceiveReportsSenderAndRefusesOversizedDatagrams) {
    CAsyncSocket socket;
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM_TYPE, 0, "127.0.0.1"));
    const unsigned port = PortOf(socket);
    CPlainSender sender("127.0.0.4");
    // One byte more than the buffer holds, followed by an exact fit. The order matters: the second
    // read shows what became of the first datagram.
    ASSERT_TRUE(sender.Send(Tagged(2001, 1), port));
    ASSERT_TRUE(sender.Send(Tagged(2000, 2), port));

    uint8_t buffer[2000];
    QString from;
    unsigned fromPort = 0;
    auto receive = [&] {
        int n = SOCKET_ERROR;
        PumpUntil([&] {
            n = socket.ReceiveFrom(buffer, sizeof buffer, from, fromPort);
            // Only EAGAIN keeps the pump going; another error ends it and is left in GetLastError
            // for the checks. On a timeout EAGAIN remains, and those checks fail.
            return n != SOCKET_ERROR || socket.GetLastError() != EAGAIN;
        });
        return n;
    };
    EXPECT_EQ(receive(), SOCKET_ERROR);
    EXPECT_EQ(socket.GetLastError(), QVL_EMSGSIZE);
    EXPECT_EQ(from, QStringLiteral("127.0.0.4"));
    // Had the rest of the first datagram stayed queued, this read would return 1 byte, 2001 less
    // 2000.
    EXPECT_EQ(receive(), 2000); // the oversized one is gone, not split
    EXPECT_EQ(buffer[8], 2);
    EXPECT_EQ(fromPort, sender.Port());

    // Nothing left: an error that leaves the sender as it was.
    from = QStringLiteral("unchanged");
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, from, fromPort), SOCKET_ERROR);
    EXPECT_EQ(socket.GetLastError(), EAGAIN);
    EXPECT_EQ(from, QStringLiteral("unchanged"));
}

TEST(AsyncSocketTest, SendToTextTakesOnlyAddresses) {
    CAsyncSocket socket;
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM_TYPE, 0, "127.0.0.1"));
    CCounting<CAsyncSocket> receiver;
    ASSERT_TRUE(receiver.Create(0, SOCK_DGRAM_TYPE, FD_READ, "127.0.0.1"));
    const auto bytes = Tagged(9, 0);
    EXPECT_EQ(socket.SendTo(bytes.data(), 9, PortOf(receiver), "127.0.0.1"), 9);
    // Even localhost is refused, as SendTo does not look names up.
    for (const char* bad : {"localhost", "", "127.0.0.1x", "1.2.3.4.5"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(socket.SendTo(bytes.data(), 9, PortOf(receiver), bad), SOCKET_ERROR);
        EXPECT_EQ(socket.GetLastError(), EINVAL);
    }
    EXPECT_EQ(socket.SendTo(bytes.data(), 9, PortOf(receiver), nullptr), SOCKET_ERROR);
    // Cut to 16 bits, 70000 would become port 4464, so the range has to be checked before the
    // conversion.
    EXPECT_EQ(socket.SendTo(bytes.data(), 9, 70000, "127.0.0.1"), SOCKET_ERROR);
    EXPECT_TRUE(PumpUntil([&] { return receiver.m_nCalls == 1; }));

    CAsyncSocket closed;
    EXPECT_EQ(closed.SendTo(bytes.data(), 9, 25124, "127.0.0.1"), SOCKET_ERROR);
    EXPECT_EQ(closed.GetLastError(), EBADF);
}

// 0.0.0.0 means this host to the kernel: even a broken guard would send nothing away.
TEST(AsyncSocketTest, LoopbackOnlyModeRefusesEveryOtherDestination) {
    const bool bWas = CAsyncSocket::IsLoopbackOnly();
    CAsyncSocket::SetLoopbackOnly(true);
    CAsyncSocket socket;
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM_TYPE, 0, "127.0.0.1"));
    CCounting<CAsyncSocket> receiver;
    ASSERT_TRUE(receiver.Create(0, SOCK_DGRAM_TYPE, FD_READ));
    const auto refused = Tagged(9, 0);
    EXPECT_EQ(socket.SendTo(refused.data(), 9, PortOf(receiver), "0.0.0.0"), SOCKET_ERROR);
    EXPECT_EQ(socket.GetLastError(), ENETUNREACH);
    const auto allowed = Tagged(17, 1);
    EXPECT_EQ(socket.SendTo(allowed.data(), 17, PortOf(receiver), "127.1.2.3"), 17);
    ASSERT_TRUE(PumpUntil([&] { return receiver.m_nCalls == 1; }));
    // Loopback keeps the order: had the refused one gone out, it would be read first.
    uint8_t buffer[2000];
    QString from;
    unsigned fromPort = 0;
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, fromPort), 17);
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, fromPort), SOCKET_ERROR);
    CAsyncSocket::SetLoopbackOnly(bWas);
}

// A handler that does not read is told once, as with the classic notification; reading
// arms it again.
TEST(AsyncSocketTest, NotificationIsRearmedByTheNextReceive) {
    CCounting<CAsyncSocket> socket;
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM_TYPE, FD_READ, "127.0.0.1"));
    CPlainSender sender;
    ASSERT_TRUE(sender.Send(Tagged(20, 1), PortOf(socket)));
    ASSERT_TRUE(PumpUntil([&] { return socket.m_nCalls == 1; }));
    // More waits unread, and a second socket is sent to after it: by the time that one is
    // told, one poll of the event loop has seen both, so a re-armed first one would be too.
    ASSERT_TRUE(sender.Send(Tagged(20, 3), PortOf(socket)));
    CCounting<CAsyncSocket> witness;
    ASSERT_TRUE(witness.Create(0, SOCK_DGRAM_TYPE, FD_READ, "127.0.0.1"));
    ASSERT_TRUE(sender.Send(Tagged(20, 4), PortOf(witness)));
    ASSERT_TRUE(PumpUntil([&] { return witness.m_nCalls >= 1; }));
    // One more pass delivers anything still queued behind the witness's notification before the
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(socket.m_nCalls, 1);

    uint8_t buffer[2000];
    QString from;
    unsigned fromPort = 0;
    // This takes only the oldest of the two waiting datagrams. The next notification may therefore
    // come from the one still queued or from the one sent below; without another read the count
    // stops at 2.
    EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof buffer, from, fromPort), 20);
    ASSERT_TRUE(sender.Send(Tagged(20, 2), PortOf(socket)));
    EXPECT_TRUE(PumpUntil([&] { return socket.m_nCalls == 2; }));
}

// Closes itself inside its own notification and then still calls the base handler, which so runs
// on a socket that is already closed.
class CClosingSocket : public CAsyncSocket {
public:
    void OnReceive(int errorCode) override {
        ++m_nCalls;
        Close();
        CAsyncSocket::OnReceive(errorCode);
    }
    int m_nCalls = 0;
};

TEST(AsyncSocketTest, CloseFromInsideOnReceiveIsSafe) {
    CClosingSocket socket;
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM_TYPE, FD_READ, "127.0.0.1"));
    CPlainSender sender;
    ASSERT_TRUE(sender.Send(Tagged(20, 1), PortOf(socket)));
    ASSERT_TRUE(PumpUntil([&] { return socket.m_nCalls == 1; }));
    EXPECT_FALSE(socket.IsOpen());
    // Gives a notification left over from before the close time to show up, before the same object
    // is opened again.
    PumpFor(20);
    EXPECT_TRUE(socket.Create(0, SOCK_DGRAM_TYPE, FD_READ, "127.0.0.1"));
}

} // namespace

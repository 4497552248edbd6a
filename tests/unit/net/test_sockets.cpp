// The three device-protocol sockets on real sockets: loopback addresses everywhere, and
// multicast only inside a private network namespace.
#include "net/broadcast_socket.h"
#include "net/multicast_socket.h"
#include "net/unicast_socket.h"
#include "platform/host_address.h"
#include "platform/message_box.h"
#include "support/private_netns.h"
#include "unit/net/net_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <poll.h>

using namespace nettest;
using qvl::protocol::MAX_DATAGRAM;

namespace {

const QString RECEIVE_ERROR_TEXT = QStringLiteral("Error receiving data from the host group");

std::string g_strNoNamespace;

// Everything in this program runs in its own namespace where possible; elsewhere the
// loopback-only mode keeps any mistake off the LAN.
class CNamespaceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!EnterPrivateNetworkNamespace(&g_strNoNamespace))
            CAsyncSocket::SetLoopbackOnly(true);
    }
};
const auto* g_pEnvironment = ::testing::AddGlobalTestEnvironment(new CNamespaceEnvironment);

// Opens a ring socket on any address and an ephemeral port, without a group join.
bool OpenRing(CBroadcastSocket& socket) {
    return socket.CreateSocket(0);
}
bool OpenRing(CMulticastSocket& socket) {
    return socket.Create(0, SOCK_DGRAM_TYPE, FD_READ);
}

template <class TSocket> class RingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_socket.Reset(); // as the main dialog does before it first opens a ring
        ASSERT_TRUE(OpenRing(m_socket));
        m_nPort = PortOf(m_socket);
        ASSERT_NE(m_nPort, 0u);
        ASSERT_TRUE(m_sender.Bound());
    }
    bool SendAndWait(const std::vector<uint8_t>& bytes) {
        const int nWanted = m_socket.m_nCalls + 1;
        return m_sender.Send(bytes, m_nPort) &&
               PumpUntil([&] { return m_socket.m_nCalls >= nWanted; });
    }

    CMessageBoxRecorder m_boxes;
    CCounting<TSocket> m_socket;
    CPlainSender m_sender;
    unsigned m_nPort = 0;
};

using RingTypes = ::testing::Types<CBroadcastSocket, CMulticastSocket>;
TYPED_TEST_SUITE(RingTest, RingTypes);

TYPED_TEST(RingTest, ResetEmptiesEverySlot) {
    auto& s = this->m_socket;
    // Written as the socket writes: 17 datagrams taken, one refused.
    const auto reply = Tagged(40, 1);
    for (int i = 0; i < 17; ++i) {
        std::memcpy(s.WriteSlot(), reply.data(), reply.size());
        s.Store(int(reply.size()), 0);
    }
    std::memcpy(s.WriteSlot(), "junk", 4);
    s.Store(4, 0);
    ASSERT_EQ(s.WriteIndex(), 17);
    ASSERT_EQ(s.Accepted(), 17u);
    s.Reset();
    EXPECT_EQ(s.Accepted(), 0u);
    EXPECT_FALSE(s.Take(0));
    EXPECT_EQ(s.WriteIndex(), 0);
    for (int i = 0; i < RING_SLOTS; ++i)
        ASSERT_EQ(s.Length(i), -1) << i;
    EXPECT_TRUE(AllBytes(s.Slot(0), RING_SLOTS * int(MAX_DATAGRAM), 0xCC));
}

// Without that reset the slots are filled before the first datagram is stored.
TYPED_TEST(RingTest, AnUnresetSocketStoresIntoFilledSlots) {
    auto pFresh = std::make_unique<CCounting<TypeParam>>();
    auto& fresh = *pFresh;
    for (int i = 0; i < RING_SLOTS; ++i)
        ASSERT_EQ(fresh.Length(i), -1) << i;
    ASSERT_TRUE(OpenRing(fresh));
    const auto reply = Tagged(30, 1);
    ASSERT_TRUE(this->m_sender.Send(reply, PortOf(fresh)));
    ASSERT_TRUE(PumpUntil([&] { return fresh.m_nCalls == 1; }));
    EXPECT_EQ(fresh.Length(0), 30);
    EXPECT_EQ(std::memcmp(fresh.Slot(0), reply.data(), reply.size()), 0);
    EXPECT_TRUE(AllBytes(fresh.Slot(0) + 30, int(MAX_DATAGRAM) - 30, 0xCC));
    EXPECT_TRUE(AllBytes(fresh.Slot(1), (RING_SLOTS - 1) * int(MAX_DATAGRAM), 0xCC));
}

TYPED_TEST(RingTest, FillsAndWrapsAfter256Datagrams) {
    auto& s = this->m_socket;
    auto length = [](int i) { return static_cast<size_t>(20 + i % 37); };

    ASSERT_TRUE(this->SendAndWait(Tagged(length(0), 0)));
    EXPECT_EQ(s.WriteIndex(), 1);
    EXPECT_EQ(s.Length(0), static_cast<int>(length(0)));
    EXPECT_EQ(s.Received(), 1);
    EXPECT_EQ(s.m_strSenderAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.m_nSenderPort, this->m_sender.Port());
    // Beyond the datagram the slot keeps its reset bytes.
    EXPECT_TRUE(AllBytes(s.Slot(0) + length(0), int(MAX_DATAGRAM) - length(0), 0xCC));

    // 256 more arrive together, as a whole fleet answers at once; the 257th overwrites slot 0.
    for (int i = 1; i <= RING_SLOTS; ++i)
        ASSERT_TRUE(
            this->m_sender.Send(Tagged(length(i), static_cast<unsigned>(i)), this->m_nPort));
    ASSERT_TRUE(PumpUntil([&] { return s.m_nCalls == RING_SLOTS + 1; }))
        << "handled " << s.m_nCalls << " of 257";

    EXPECT_EQ(s.WriteIndex(), 1);
    const struct { int slot, datagram; } expected[] = {{0, 256}, {1, 1}, {128, 128}, {255, 255}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.slot);
        EXPECT_EQ(s.Length(e.slot), static_cast<int>(length(e.datagram)));
        EXPECT_EQ(s.Slot(e.slot)[8] | (s.Slot(e.slot)[9] << 8), e.datagram);
    }
}

TYPED_TEST(RingTest, RejectedDatagramKeepsTheSlotForTheNextOne) {
    auto& s = this->m_socket;
    const std::vector<uint8_t> rejected[] = {
        Bytes("HELLO-WORLD-NOT-A-REPLY"),    // another header
        Bytes(std::string("QEV-CXX\0X", 9)), // a zero byte inside the tag
        Bytes("QEV"),                        // shorter than the tag: the rest reads as 0xCC
        Bytes("QEV-CXX"),                    // one byte short
        Bytes("qev-cxxx-lower-case"),
    };
    for (const auto& bytes : rejected) {
        SCOPED_TRACE(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(this->SendAndWait(bytes));
        EXPECT_EQ(s.WriteIndex(), 0);
        EXPECT_EQ(s.Received(), 0);
        EXPECT_EQ(s.Length(0), static_cast<int>(bytes.size()));
        EXPECT_TRUE(AllBytes(s.Slot(0), int(MAX_DATAGRAM), 0xCC));
    }

    const auto reply = Tagged(40, 7);
    ASSERT_TRUE(this->SendAndWait(reply));
    EXPECT_EQ(s.WriteIndex(), 1);
    EXPECT_EQ(s.Length(0), 40);
    EXPECT_EQ(std::memcmp(s.Slot(0), reply.data(), reply.size()), 0);
    EXPECT_EQ(s.Received(), 1);
}

// After a wrap the slot being written still holds an old reply; a datagram shorter than the
// tag must not borrow the old reply's bytes to pass for one.
TYPED_TEST(RingTest, ShortDatagramNeverPassesOnTheBytesLeftInItsSlot) {
    auto& s = this->m_socket;
    const auto old = Tagged(212, 1);
    for (const auto& bytes : {Bytes("QEV"), Bytes("QEV-CXX"), Bytes("")}) {
        SCOPED_TRACE(bytes.size());
        std::memcpy(s.WriteSlot(), old.data(), old.size());
        ASSERT_TRUE(this->SendAndWait(bytes));
        EXPECT_EQ(s.WriteIndex(), 0);
        EXPECT_EQ(s.Received(), 0);
        EXPECT_EQ(s.Length(0), static_cast<int>(bytes.size()));
        EXPECT_TRUE(AllBytes(s.Slot(0), int(MAX_DATAGRAM), 0xCC));
    }
    // Exactly the tag is a (bare) datagram of the protocol.
    ASSERT_TRUE(this->SendAndWait(Bytes("QEV-CXXX")));
    EXPECT_EQ(s.WriteIndex(), 1);
    EXPECT_EQ(s.Length(0), 8);
}

TYPED_TEST(RingTest, OversizedDatagramIsAReceiveErrorAndIsConsumed) {
    auto& s = this->m_socket;
    ASSERT_TRUE(this->SendAndWait(Tagged(30, 1)));
    ASSERT_TRUE(this->SendAndWait(Tagged(int(MAX_DATAGRAM) + 1, 2)));
    EXPECT_EQ(s.Length(1), -1);
    EXPECT_EQ(s.WriteIndex(), 1);
    EXPECT_EQ(s.Length(0), 30);

    // The piece read of it is not taken for a datagram; the next one lands in the slot.
    ASSERT_TRUE(this->SendAndWait(Tagged(int(MAX_DATAGRAM), 3)));
    EXPECT_EQ(s.Length(1), int(MAX_DATAGRAM));
    EXPECT_EQ(s.WriteIndex(), 2);

    const int nBoxes = this->m_boxes.Count(RECEIVE_ERROR_TEXT);
    if constexpr (std::is_same_v<TypeParam, CMulticastSocket>)
        EXPECT_EQ(nBoxes, 1);
    else
        EXPECT_EQ(nBoxes, 0);
}

bool Readable(int fd) {
    pollfd pfd{fd, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0;
}

// The error box runs a nested event loop; more bad datagrams arriving meanwhile must not
// open a box each.
TEST(MulticastSocketTest, BurstOfReceiveErrorsShowsOneBoxAtATime) {
    CCounting<CMulticastSocket> socket;
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM_TYPE, FD_READ));
    const unsigned port = PortOf(socket);
    CPlainSender sender;
    constexpr int BURST = 5;

    std::vector<MessageBoxCall> calls;
    int nOpen = 0, nMostOpen = 0;
    SetMessageBoxResponder([&](const MessageBoxCall& call) {
        calls.push_back(call);
        nMostOpen = std::max(nMostOpen, ++nOpen);
        if (calls.size() == 1) {
            for (int i = 0; i < BURST; ++i)
                sender.Send(Tagged(2500, static_cast<unsigned>(i)), port);
            PumpUntil([&] {
                return socket.m_nCalls >= 1 + BURST && !Readable(socket.GetSocketHandle());
            });
        }
        --nOpen;
        return 1;
    });
    ASSERT_TRUE(sender.Send(Tagged(2001, 99), port));
    ASSERT_TRUE(PumpUntil([&] { return socket.m_nCalls == 1 + BURST; }));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(nMostOpen, 1);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].text, RECEIVE_ERROR_TEXT);
    EXPECT_EQ(calls[0].type & MB_TYPEMASK, MB_OK);

    // Once the box is closed, the next error is reported again.
    ASSERT_TRUE(sender.Send(Tagged(2001, 100), port));
    ASSERT_TRUE(PumpUntil([&] { return socket.m_nCalls == 2 + BURST; }));
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(socket.WriteIndex(), 0);
    EXPECT_EQ(socket.Length(0), -1);
    SetMessageBoxResponder({});
}

// The own-datagram filter drops exactly what came from this host's address and our port.
TEST(MulticastSocketTest, OwnDatagramFilterDropsOnlyOwnAddressAndPort) {
    CMessageBoxRecorder boxes;
    CCounting<CMulticastSocket> socket;
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM_TYPE, FD_READ, "127.0.0.1"));
    const unsigned port = PortOf(socket);
    socket.m_bFilterOwnDatagrams = 1;
    socket.m_strLocalAddress = QStringLiteral("127.0.0.5");
    socket.m_nLocalPort = port;

    const struct {
        const char* from;
        bool ownPort;
        bool accepted;
    } cases[] = {
        {"127.0.0.5", true, false}, // our own query looped back
        {"127.0.0.5", false, true}, // this host, another program
        {"127.0.0.6", true, true},  // another host that happens to use our port
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.ownPort ? " own port" : " other port"));
        CPlainSender sender(c.from, c.ownPort ? port : 0);
        ASSERT_TRUE(sender.Bound());
        const int nIndex = socket.WriteIndex();
        const int nCalls = socket.m_nCalls;
        ASSERT_TRUE(sender.Send(Tagged(25, 1), port));
        ASSERT_TRUE(PumpUntil([&] { return socket.m_nCalls == nCalls + 1; }));
        EXPECT_EQ(socket.WriteIndex(), c.accepted ? nIndex + 1 : nIndex);
        EXPECT_EQ(socket.Length(nIndex), 25);
    }
}

TEST(MulticastSocketTest, LoopbackRefusalArmsTheFilterOnlyWhenAskedOffAndHostKnown) {
    const struct {
        int loopback;
        const char* host;
        int armed;
    } cases[] = {{0, "127.0.0.5", 1}, {1, "127.0.0.5", 0}, {0, "", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.loopback) + " " + c.host);
        SetHostAddressHooks(
            {[&] {
                 return HostAddress{QString::fromLatin1(c.host), QStringLiteral("255.0.0.0")};
             },
             {}});
        CMulticastSocket socket; // never opened: the system refuses every option
        socket.SetMulticastLoopback(c.loopback);
        EXPECT_EQ(socket.m_bFilterOwnDatagrams, c.armed);
        EXPECT_EQ(socket.m_strLocalAddress, c.armed ? QString::fromLatin1(c.host) : QString());
    }
    SetHostAddressHooks({});

    // An accepted option arms nothing.
    CMulticastSocket socket;
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM_TYPE, FD_READ));
    socket.SetMulticastLoopback(0);
    EXPECT_EQ(socket.m_bFilterOwnDatagrams, 0);
}

int IntOption(CAsyncSocket& socket, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    socket.GetSockOpt(name, &value, &length, IPPROTO_IP);
    return value;
}

// The kernel refuses a membership of a non-group address before anything is sent, so this
// is safe in any namespace; the loopback-only guard is lifted to reach the real system.
TEST(MulticastSocketTest, JoinOfANonGroupAddressFailsSilentlyWithDefaults) {
    const bool bWasLoopbackOnly = CAsyncSocket::IsLoopbackOnly();
    CAsyncSocket::SetLoopbackOnly(false);
    for (const char* group : {"127.0.0.1", "10.1.2.3", "255.255.255.255", "not-an-address"}) {
        SCOPED_TRACE(group);
        CMessageBoxRecorder boxes;
        CMulticastSocket socket;
        EXPECT_FALSE(socket.JoinMulticastGroup(5, 0, QString::fromLatin1(group), 0));
        EXPECT_TRUE(boxes.Calls().empty());
        EXPECT_EQ(IntOption(socket, IP_MULTICAST_TTL), 1);
        EXPECT_EQ(IntOption(socket, IP_MULTICAST_LOOP), 1);
        EXPECT_EQ(socket.m_bFilterOwnDatagrams, 0);
    }
    CAsyncSocket::SetLoopbackOnly(bWasLoopbackOnly);
}

TEST(MulticastSocketTest, JoinFailsWhenThePortIsTaken) {
    CPlainSender holder("0.0.0.0", 0);
    CMulticastSocket socket;
    EXPECT_FALSE(socket.JoinMulticastGroup(1, 1, QStringLiteral("225.1.2.3"), holder.Port()));
    EXPECT_FALSE(socket.IsOpen());
}

TEST(MulticastSocketTest, SendDatagramFillsTheDestinationAndRefusesNonAddresses) {
    CMulticastSocket socket;
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM_TYPE, FD_READ));
    CCounting<CAsyncSocket> receiver;
    ASSERT_TRUE(receiver.Create(0, SOCK_DGRAM_TYPE, FD_READ, "127.0.0.1"));
    const auto query = Tagged(9, 0);

    socket.m_addrDest.sin_zero[3] = 0x77;
    EXPECT_TRUE(
        socket.SendDatagram(query.data(), 9, QStringLiteral("127.0.0.1"), PortOf(receiver)));
    EXPECT_EQ(socket.m_addrDest.sin_family, AF_INET);
    EXPECT_EQ(ntohs(socket.m_addrDest.sin_port), PortOf(receiver));
    EXPECT_EQ(socket.m_addrDest.sin_addr.s_addr, htonl(0x7F000001));
    EXPECT_EQ(socket.m_addrDest.sin_zero[3], 0);
    EXPECT_TRUE(PumpUntil([&] { return receiver.m_nCalls == 1; }));

    // inet_addr reads a typo as 255.255.255.255; that must not become a broadcast.
    EXPECT_FALSE(socket.SendDatagram(query.data(), 9, QStringLiteral("225.1.2.x"), 25123));
    EXPECT_EQ(socket.m_addrDest.sin_addr.s_addr, INADDR_NONE);
}

TEST(BroadcastSocketTest, CreateSetsBroadcastAndSendsToTheLoopbackBroadcast) {
    CBroadcastSocket socket;
    ASSERT_TRUE(socket.CreateSocket(0));
    int value = 0;
    socklen_t length = sizeof value;
    ASSERT_TRUE(socket.GetSockOpt(SO_BROADCAST, &value, &length, SOL_SOCKET));
    EXPECT_EQ(value, 1);

    CCounting<CBroadcastSocket> receiver;
    ASSERT_TRUE(receiver.CreateSocket(0));
    const auto query = Tagged(9, 0);
    EXPECT_TRUE(
        socket.SendDatagram(query.data(), 9, QStringLiteral("127.255.255.255"), PortOf(receiver)));
    EXPECT_EQ(socket.m_addrDest.sin_addr.s_addr, htonl(0x7FFFFFFF));
    EXPECT_EQ(ntohs(socket.m_addrDest.sin_port), PortOf(receiver));
    ASSERT_TRUE(PumpUntil([&] { return receiver.m_nCalls == 1; }));
    EXPECT_EQ(receiver.Length(0), 9);
    EXPECT_EQ(receiver.WriteIndex(), 1);

    EXPECT_FALSE(socket.SendDatagram(query.data(), 9, QStringLiteral("bad text"), 25122));
}

TEST(BroadcastSocketTest, CreateFailsWhenThePortIsTaken) {
    CPlainSender holder("0.0.0.0", 0);
    CBroadcastSocket socket;
    EXPECT_FALSE(socket.CreateSocket(holder.Port()));
}

class UnicastTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            m_socket.Create(0, SOCK_DGRAM_TYPE, FD_READ | FD_WRITE | FD_CLOSE, "127.0.0.1"));
        m_nPort = PortOf(m_socket);
        m_socket.ResetSlot();
    }
    bool SendAndWait(CPlainSender& sender, const std::vector<uint8_t>& bytes) {
        const int nWanted = m_socket.m_nCalls + 1;
        return sender.Send(bytes, m_nPort) &&
               PumpUntil([&] { return m_socket.m_nCalls >= nWanted; });
    }

    CMessageBoxRecorder m_boxes;
    CCounting<CUnicastSocket> m_socket;
    unsigned m_nPort = 0;
};

TEST_F(UnicastTest, AWaitingReplyIsKeptUntilConsumed) {
    CPlainSender device("127.0.0.2");
    const auto first = Tagged(300, 1);
    ASSERT_TRUE(device.Send(first, m_nPort));
    for (const auto& later : {Tagged(120, 2), Bytes("junk"), Tagged(int(MAX_DATAGRAM) + 1, 1)})
        ASSERT_TRUE(device.Send(later, m_nPort));
    ASSERT_TRUE(PumpUntil([&] { return m_socket.m_nCalls == 4; }));
    EXPECT_EQ(m_socket.Length(), 300);
    EXPECT_EQ(std::memcmp(m_socket.Buffer(), first.data(), first.size()), 0);
    EXPECT_EQ(m_socket.Received(), 1);
    EXPECT_EQ(m_socket.Dropped(), 3u);
    EXPECT_EQ(m_socket.m_strSenderAddress, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(m_socket.m_nSenderPort, device.Port());

    // Consumed: the next reply is taken.
    m_socket.Consume();
    const auto next = Tagged(120, 2);
    ASSERT_TRUE(SendAndWait(device, next));
    EXPECT_EQ(m_socket.Length(), 120);
    EXPECT_EQ(std::memcmp(m_socket.Buffer(), next.data(), next.size()), 0);
    EXPECT_EQ(m_socket.Received(), 1);
}

TEST_F(UnicastTest, UntaggedAndOversizedDatagramsAreNotTaken) {
    CPlainSender device("127.0.0.2");
    ASSERT_TRUE(SendAndWait(device, Bytes("NOT-A-REPLY-AT-ALL")));
    ASSERT_TRUE(SendAndWait(device, Tagged(int(MAX_DATAGRAM) + 1, 1)));
    EXPECT_EQ(m_socket.Length(), -1);
    EXPECT_TRUE(AllBytes(m_socket.Buffer(), int(MAX_DATAGRAM), 0xCC));
    EXPECT_EQ(m_socket.Received(), 0);
    EXPECT_EQ(m_socket.Dropped(), 2u);
    EXPECT_TRUE(m_boxes.Calls().empty());

    // The slot was free all along: a reply of the right size that comes after is taken.
    ASSERT_TRUE(SendAndWait(device, Tagged(int(MAX_DATAGRAM), 1)));
    EXPECT_EQ(m_socket.Length(), int(MAX_DATAGRAM));
    EXPECT_EQ(m_socket.Received(), 1);
}

TEST_F(UnicastTest, ShortDatagramNeverPassesOnTheBytesOfTheReplyBefore) {
    CPlainSender device("127.0.0.2");
    ASSERT_TRUE(SendAndWait(device, Tagged(212, 1)));
    m_socket.ClearReceived(); // consumed, but the slot not reset yet
    ASSERT_TRUE(SendAndWait(device, Bytes("QEV-C")));
    EXPECT_EQ(m_socket.Received(), 0);
    EXPECT_EQ(m_socket.Dropped(), 1u);
}

TEST_F(UnicastTest, ExpectedPeerFilterKeepsTheWaitingReply) {
    CPlainSender device("127.0.0.2");
    CPlainSender otherPort("127.0.0.2");
    CPlainSender otherHost("127.0.0.3", device.Port());
    ASSERT_TRUE(otherHost.Bound());
    m_socket.SetExpectedPeer(QStringLiteral("127.0.0.2"), device.Port());

    const auto reply = Tagged(212, 1);
    ASSERT_TRUE(SendAndWait(device, reply));
    ASSERT_EQ(m_socket.Received(), 1);

    for (CPlainSender* stray : {&otherPort, &otherHost}) {
        for (const auto& bytes : {Tagged(100, 9), Bytes("junk"), Tagged(2600, 9)}) {
            ASSERT_TRUE(SendAndWait(*stray, bytes));
            EXPECT_EQ(m_socket.Length(), 212);
            EXPECT_EQ(std::memcmp(m_socket.Buffer(), reply.data(), reply.size()), 0);
            EXPECT_EQ(m_socket.m_nSenderPort, device.Port());
            EXPECT_EQ(m_socket.Received(), 1);
        }
    }

    // From the peer itself too, while the reply waits.
    ASSERT_TRUE(SendAndWait(device, Tagged(100, 2)));
    EXPECT_EQ(m_socket.Length(), 212);
    EXPECT_EQ(m_socket.Dropped(), 7u);

    m_socket.ClearExpectedPeer();
    m_socket.ClearReceived();
    ASSERT_TRUE(SendAndWait(otherHost, Tagged(50, 3)));
    EXPECT_EQ(m_socket.Length(), 50);
    EXPECT_EQ(m_socket.m_strSenderAddress, QStringLiteral("127.0.0.3"));
    EXPECT_EQ(m_socket.Received(), 1);
}

// Multicast for real: only inside the test's own network namespace.
class MulticastNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InPrivateNetworkNamespace())
            GTEST_SKIP() << "no private network namespace: " << g_strNoNamespace;
    }
    static constexpr const char* GROUP = "225.1.2.3";
};

TEST_F(MulticastNamespaceTest, JoinedSocketHearsItsOwnQueryOnlyWithLoopback) {
    for (int loopback : {1, 0}) {
        SCOPED_TRACE(loopback);
        CMessageBoxRecorder boxes;
        CCounting<CMulticastSocket> socket;
        ASSERT_TRUE(socket.JoinMulticastGroup(3, loopback, QString::fromLatin1(GROUP), 0));
        EXPECT_TRUE(boxes.Calls().empty());
        EXPECT_EQ(socket.m_mreq.imr_multiaddr.s_addr, InetAddr(QString::fromLatin1(GROUP)));
        EXPECT_EQ(socket.m_mreq.imr_interface.s_addr, 0u);
        EXPECT_EQ(IntOption(socket, IP_MULTICAST_TTL), 3);
        EXPECT_EQ(IntOption(socket, IP_MULTICAST_LOOP), loopback);
        const unsigned port = PortOf(socket);

        const auto query = Tagged(9, 0);
        ASSERT_TRUE(socket.SendDatagram(query.data(), 9, QString::fromLatin1(GROUP), port));
        // A second member of the group on this host, as a device would be, always answers.
        CPlainSender device(PRIVATE_NETNS_ADDRESS);
        ASSERT_TRUE(device.Send(Tagged(212, 1), port, GROUP));
        ASSERT_TRUE(PumpUntil([&] { return socket.m_nCalls == (loopback ? 2 : 1); }));
        // The query went out before the reply and loopback keeps the order: looped back, it
        // would hold slot 0.
        EXPECT_EQ(socket.Length(0), loopback ? 9 : 212);
        EXPECT_EQ(socket.WriteIndex(), loopback ? 2 : 1);
        EXPECT_EQ(socket.Length(loopback ? 1 : 0), 212);
    }
}

// Called again on the open socket: a failed join is repeated, another group replaces the one
// joined (whose traffic then stops), and the options follow each call.
TEST_F(MulticastNamespaceTest, JoinAgainRetriesAFailureAndMovesToAnotherGroup) {
    CMessageBoxRecorder boxes;
    CCounting<CMulticastSocket> socket;
    EXPECT_FALSE(socket.JoinMulticastGroup(1, 0, QStringLiteral("10.1.2.3"), 0));
    ASSERT_TRUE(socket.IsOpen());
    EXPECT_EQ(socket.m_mreq.imr_multiaddr.s_addr, 0u);
    const unsigned port = PortOf(socket);

    ASSERT_TRUE(socket.JoinMulticastGroup(4, 0, QStringLiteral("239.1.1.1"), 0));
    EXPECT_EQ(PortOf(socket), port); // the same socket
    EXPECT_EQ(IntOption(socket, IP_MULTICAST_TTL), 4);
    ASSERT_TRUE(socket.JoinMulticastGroup(6, 1, QStringLiteral("239.2.2.2"), 0));
    EXPECT_EQ(socket.m_mreq.imr_multiaddr.s_addr, InetAddr(QStringLiteral("239.2.2.2")));
    EXPECT_EQ(IntOption(socket, IP_MULTICAST_TTL), 6);
    EXPECT_EQ(IntOption(socket, IP_MULTICAST_LOOP), 1);

    // To the group left, then to the group joined: only the second arrives, and first.
    CPlainSender device(PRIVATE_NETNS_ADDRESS);
    ASSERT_TRUE(device.Send(Tagged(100, 1), port, "239.1.1.1"));
    ASSERT_TRUE(device.Send(Tagged(212, 2), port, "239.2.2.2"));
    ASSERT_TRUE(PumpUntil([&] { return socket.m_nCalls >= 1; }));
    EXPECT_EQ(socket.Length(0), 212);
    EXPECT_EQ(socket.Accepted(), 1u);
    EXPECT_TRUE(boxes.Calls().empty());
}

TEST_F(MulticastNamespaceTest, RefusedTtlWarnsAndTheJoinStillSucceeds) {
    CMessageBoxRecorder boxes;
    CMulticastSocket socket;
    EXPECT_TRUE(socket.JoinMulticastGroup(300, 1, QString::fromLatin1(GROUP), 0));
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, QStringLiteral("Warning! Error Setting TTL"));
    EXPECT_EQ(boxes.Calls()[0].type & MB_TYPEMASK, MB_OK);
}

// The guard itself: a real group join would report membership on the link.
TEST_F(MulticastNamespaceTest, LoopbackOnlyModeRefusesJoinsAndForeignSends) {
    const bool bWas = CAsyncSocket::IsLoopbackOnly();
    CAsyncSocket::SetLoopbackOnly(true);
    CMessageBoxRecorder boxes;
    CMulticastSocket socket;
    EXPECT_FALSE(socket.JoinMulticastGroup(1, 1, QString::fromLatin1(GROUP), 0));
    EXPECT_EQ(socket.GetLastError(), EPERM);

    CCounting<CAsyncSocket> receiver;
    ASSERT_TRUE(receiver.Create(0, SOCK_DGRAM_TYPE, FD_READ, PRIVATE_NETNS_ADDRESS));
    const auto query = Tagged(9, 0);
    EXPECT_FALSE(socket.SendDatagram(query.data(), 9, QString::fromLatin1(PRIVATE_NETNS_ADDRESS),
                                     PortOf(receiver)));
    EXPECT_EQ(socket.GetLastError(), ENETUNREACH);
    // The multicast search itself: the query to the group fails as any refused send does.
    EXPECT_FALSE(socket.SendDatagram(query.data(), 9, QString::fromLatin1(GROUP), 25123));
    EXPECT_EQ(socket.GetLastError(), ENETUNREACH);
    // A datagram sent after the refused ones is the first the receiver gets.
    CPlainSender after(PRIVATE_NETNS_ADDRESS);
    ASSERT_TRUE(after.Send(Tagged(30, 5), PortOf(receiver), PRIVATE_NETNS_ADDRESS));
    ASSERT_TRUE(PumpUntil([&] { return receiver.m_nCalls == 1; }));
    uint8_t buffer[2000];
    QString from;
    unsigned fromPort = 0;
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, fromPort), 30);
    EXPECT_EQ(socket.WriteIndex(), 0);
    EXPECT_EQ(socket.Received(), 0);
    EXPECT_TRUE(boxes.Calls().empty());
    CAsyncSocket::SetLoopbackOnly(bWas);
}

} // namespace

// Several devices' firmware runs at once on an in-memory transport and a fake clock: requests
// routed by MAC and by answered address, a transfer port and lock-step per device, a lost
// device ending alone, the limit of devices in flight; and three of devsim's boot loaders
// served together through loss.

#include "upgrade/engine/firmware_file.h"
#include "upgrade/engine/fleet_run.h"
#include "upgrade/engine/tftp_packet.h"

#include "boot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace qvl::firmware;

namespace {

uint32_t Ip(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

const uint32_t SERVER = Ip("10.77.0.1");
const uint32_t FOREIGN = Ip("10.77.9.9");
MacAddress MacOf(int i) {
    return {0x02, 0x00, 0x00, 0x00, 0x00, uint8_t(0x10 + i)};
}
uint32_t IpOf(int i) {
    return htonl(ntohl(Ip("10.77.1.1")) + uint32_t(i));
}
constexpr uint16_t CLIENT_PORT = 2001;

struct Sent {
    ESocket socket;
    int client;
    std::vector<uint8_t> bytes;
    uint32_t ip;
    uint16_t port;
};

class CMemoryFleetTransport : public IFleetTransport {
public:
    BindResult Open(ESocket s, int client) override {
        if (failOn.count({s, client}))
            return BindResult{EBindError::InUse, "Port in use."};
        open.insert({s, client});
        return {};
    }
    void Close(ESocket s, int client) override { open.erase({s, client}); }
    void Send(ESocket s, int client, const uint8_t* data, std::size_t length, uint32_t ip,
              uint16_t port) override {
        EXPECT_TRUE(open.count({s, client})) << "send on a closed socket";
        sent.push_back({s, client, std::vector<uint8_t>(data, data + length), ip, port});
    }
    std::set<std::pair<ESocket, int>> open;
    std::set<std::pair<ESocket, int>> failOn;
    std::deque<Sent> sent;
};

std::vector<uint8_t> BootpRequest(const MacAddress& mac) {
    std::vector<uint8_t> p(300, 0);
    p[0] = 1;
    p[1] = 1;
    p[2] = 6;
    std::memcpy(&p[28], mac.data(), 6);
    const uint8_t cookie[] = {0x63, 0x82, 0x53, 0x63, 255};
    std::memcpy(&p[236], cookie, sizeof cookie);
    return p;
}
std::vector<uint8_t> Rrq() {
    return {0, 1, 'f', 0, 'o', 'c', 't', 'e', 't', 0};
}
std::vector<uint8_t> Ack(uint16_t block) {
    return {0, 4, uint8_t(block >> 8), uint8_t(block)};
}
uint16_t Code(const Sent& s) {
    return uint16_t(s.bytes[0] << 8 | s.bytes[1]);
}
uint16_t BlockOf(const Sent& s) {
    return uint16_t(s.bytes[2] << 8 | s.bytes[3]);
}
uint32_t Yiaddr(const Sent& s) {
    uint32_t a = 0;
    std::memcpy(&a, s.bytes.data() + 16, 4);
    return a;
}

ServedImage Served(std::size_t length, uint8_t seed) {
    ServedImage s;
    s.match = EMatch::AsStored;
    s.bytes.resize(length);
    for (std::size_t i = 0; i < length; ++i)
        s.bytes[i] = uint8_t(i * 7 + seed);
    return s;
}

FleetJob Job(int i, std::size_t imageLength) {
    FleetJob job;
    job.image = std::make_shared<const ServedImage>(Served(imageLength, uint8_t(i)));
    job.bootFile = "/srv/fw/image.bin";
    job.addresses = {IpOf(i), SERVER};
    job.mac = MacOf(i);
    return job;
}

class FleetRun : public ::testing::Test {
protected:
    void Start(int devices, int inFlight, std::size_t imageLength = 1000) {
        std::vector<FleetJob> jobs;
        for (int i = 0; i < devices; ++i)
            jobs.push_back(Job(i, imageLength));
        Keep(m_fleet.Start(m_now, std::move(jobs), inFlight));
    }
    void Keep(const FleetUpdate& u) {
        for (int c : u.launch)
            m_launched.push_back(c);
        for (const FleetClientUpdate& c : u.clients)
            if (c.update.ended)
                m_ends.push_back(c);
        m_bEnded = m_bEnded || u.ended;
        if (u.message)
            m_message = u.message->text;
    }
    void Deliver(ESocket s, int client, const std::vector<uint8_t>& bytes, uint32_t ip,
                 uint16_t port = CLIENT_PORT) {
        Keep(m_fleet.OnDatagram(m_now, s, client, ip, port, bytes.data(), bytes.size()));
    }
    void At(int64_t ms) {
        m_now = ms;
        Keep(m_fleet.OnTick(m_now));
    }
    // Device i asks by BOOTP and reads: its block 1 is out on its own transfer port.
    void ToTransfer(int i) {
        Deliver(ESocket::Bootp, -1, BootpRequest(MacOf(i)), 0, 68);
        Deliver(ESocket::Tftp, -1, Rrq(), IpOf(i));
        ASSERT_EQ(m_fleet.Phase(i), EPhase::Transfer);
    }
    std::vector<Sent> Take() {
        std::vector<Sent> s(m_t.sent.begin(), m_t.sent.end());
        m_t.sent.clear();
        return s;
    }
    const FleetClientUpdate* EndOf(int client) const {
        for (const FleetClientUpdate& e : m_ends)
            if (e.client == client)
                return &e;
        return nullptr;
    }

    CMemoryFleetTransport m_t;
    CFleetRun m_fleet{m_t};
    int64_t m_now = 1000;
    std::vector<int> m_launched;
    std::vector<FleetClientUpdate> m_ends;
    bool m_bEnded = false;
    std::string m_message;
};

TEST_F(FleetRun, TwoDevicesInterleavedEachWithItsAddressPortAndLockStep) {
    Start(2, 2, 1000); // two blocks each
    EXPECT_EQ(m_launched, (std::vector<int>{0, 1}));
    // Shared 67 and 69, one transfer port each, all bound before any request would go out.
    EXPECT_EQ(m_t.open, (std::set<std::pair<ESocket, int>>{{ESocket::Bootp, -1},
                                                           {ESocket::Tftp, -1},
                                                           {ESocket::Transfer, 0},
                                                           {ESocket::Transfer, 1}}));
    // A MAC that is not listed gets no answer; each listed one gets its own device's address.
    Deliver(ESocket::Bootp, -1, BootpRequest(MacOf(7)), 0, 68);
    EXPECT_TRUE(Take().empty());
    Deliver(ESocket::Bootp, -1, BootpRequest(MacOf(1)), 0, 68);
    Deliver(ESocket::Bootp, -1, BootpRequest(MacOf(0)), 0, 68);
    std::vector<Sent> s = Take();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(Yiaddr(s[0]), IpOf(1));
    EXPECT_EQ(Yiaddr(s[1]), IpOf(0));

    // Device 1 reads first; each read is answered from the reader's own transfer port.
    Deliver(ESocket::Tftp, -1, Rrq(), IpOf(1));
    Deliver(ESocket::Tftp, -1, Rrq(), IpOf(0));
    s = Take();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].socket, ESocket::Transfer);
    EXPECT_EQ(s[0].client, 1);
    EXPECT_EQ(s[0].ip, IpOf(1));
    EXPECT_EQ(s[1].client, 0);
    EXPECT_EQ(s[1].ip, IpOf(0));
    // Device 0's image is not device 1's.
    EXPECT_EQ(s[0].bytes[4], uint8_t(1));
    EXPECT_EQ(s[1].bytes[4], uint8_t(0));

    // Device 0's ACK on device 1's port is another TID: error 5 there, nothing moves.
    Deliver(ESocket::Transfer, 1, Ack(1), IpOf(0));
    s = Take();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].client, 1);
    EXPECT_EQ(Code(s[0]), TFTP_ERROR);
    EXPECT_EQ(BlockOf(s[0]), TFTP_ERR_UNKNOWN_TID);
    EXPECT_EQ(m_fleet.BlocksAcked(1), 0);

    // Interleaved ACKs: each moves only its own device on.
    Deliver(ESocket::Transfer, 0, Ack(1), IpOf(0));
    Deliver(ESocket::Transfer, 1, Ack(1), IpOf(1));
    s = Take();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].client, 0);
    EXPECT_EQ(BlockOf(s[0]), 2);
    EXPECT_EQ(s[1].client, 1);
    EXPECT_EQ(BlockOf(s[1]), 2);
    Deliver(ESocket::Transfer, 1, Ack(2), IpOf(1));
    ASSERT_NE(EndOf(1), nullptr);
    EXPECT_TRUE(EndOf(1)->update.succeeded);
    EXPECT_EQ(EndOf(0), nullptr);
    EXPECT_FALSE(m_bEnded);
    EXPECT_FALSE(m_t.open.count({ESocket::Transfer, 1}));
    Deliver(ESocket::Transfer, 0, Ack(2), IpOf(0));
    ASSERT_NE(EndOf(0), nullptr);
    EXPECT_TRUE(EndOf(0)->update.succeeded);
    EXPECT_TRUE(m_bEnded);
    EXPECT_TRUE(m_t.open.empty());
}

TEST_F(FleetRun, ALostDeviceResendsAndTimesOutAloneWhileTheOtherFinishes) {
    Start(2, 2, 2000); // four blocks each
    ToTransfer(0);
    ToTransfer(1);
    Take();
    // Device 0 falls silent after block 1; device 1 goes on, answering at once.
    std::vector<int64_t> resentAt;
    for (int64_t t = 1000; t <= 21000 && !EndOf(0); t += 100) {
        At(t);
        for (const Sent& s : Take()) {
            if (s.client == 0) {
                EXPECT_EQ(BlockOf(s), 1);
                resentAt.push_back(t - 1000);
            } else if (s.client == 1) {
                ADD_FAILURE() << "device 1 resent block " << BlockOf(s);
            }
        }
        if (t == 1500) {
            for (uint16_t b = 1; b <= 4; ++b)
                Deliver(ESocket::Transfer, 1, Ack(b), IpOf(1));
            Take(); // its next blocks, each sent once
        }
    }
    ASSERT_NE(EndOf(1), nullptr);
    EXPECT_TRUE(EndOf(1)->update.succeeded);
    EXPECT_EQ(resentAt, (std::vector<int64_t>{1000, 3000, 7000, 15000}));
    ASSERT_NE(EndOf(0), nullptr);
    EXPECT_FALSE(EndOf(0)->update.succeeded);
    ASSERT_TRUE(EndOf(0)->update.message);
    EXPECT_EQ(EndOf(0)->update.message->text, MSG_TFTP_TIMEOUT);
    EXPECT_EQ(m_now, 21000);
    EXPECT_TRUE(m_bEnded);
    EXPECT_TRUE(m_t.open.empty());
}

TEST_F(FleetRun, OnlyAnAnsweredClientsReadIsTaken) {
    Start(2, 2);
    Deliver(ESocket::Bootp, -1, BootpRequest(MacOf(0)), 0, 68);
    Take();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t from;
        uint16_t code;
    };
    const Case cases[] = {
        {"a host that was never answered", Rrq(), FOREIGN, TFTP_ERR_ACCESS},
        {"a listed device not answered yet", Rrq(), IpOf(1), TFTP_ERR_ACCESS},
        {"a write request", {0, 2, 'f', 0, 'o', 'c', 't', 'e', 't', 0}, IpOf(0), TFTP_ERR_ILLEGAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deliver(ESocket::Tftp, -1, c.bytes, c.from);
        std::vector<Sent> s = Take();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].socket, ESocket::Tftp);
        EXPECT_EQ(s[0].ip, c.from);
        EXPECT_EQ(Code(s[0]), TFTP_ERROR);
        EXPECT_EQ(BlockOf(s[0]), c.code);
        EXPECT_EQ(m_fleet.Phase(0), EPhase::ReadWait);
        EXPECT_EQ(m_fleet.Phase(1), EPhase::Bootp);
    }
    // The answered one is served.
    Deliver(ESocket::Tftp, -1, Rrq(), IpOf(0));
    std::vector<Sent> s = Take();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].client, 0);
    EXPECT_EQ(Code(s[0]), TFTP_DATA);
}

// A job without its MAC or its image ends failed at launch, saying which, and the next runs.
TEST(FleetRunJobs, AJobWithoutMacOrImageEndsSayingWhich) {
    CMemoryFleetTransport t;
    CFleetRun fleet(t);
    std::vector<FleetJob> jobs{Job(0, 100), Job(1, 100), Job(2, 100)};
    jobs[0].mac.reset();
    jobs[1].image.reset();
    const FleetUpdate u = fleet.Start(0, std::move(jobs), 1);
    EXPECT_EQ(u.launch, (std::vector<int>{2}));
    std::map<int, std::string> said;
    for (const FleetClientUpdate& c : u.clients)
        if (c.update.ended && c.update.message)
            said[c.client] = c.update.message->text;
    EXPECT_EQ(said[0], "No MAC address to answer");
    EXPECT_EQ(said[1], "No image to serve");
    EXPECT_EQ(fleet.Phase(1), EPhase::Failed);
}

// Two devices given one address (a conflict) read from it on their own ports: a read from
// the first's transfer peer stays the first's, the other starts the second's transfer.
TEST(FleetRunSharedAddress, EachDevicesReadGoesToItsOwnRun) {
    CMemoryFleetTransport t;
    CFleetRun fleet(t);
    std::vector<FleetJob> jobs{Job(0, 1000), Job(1, 1000)};
    jobs[1].addresses.clientIp = jobs[0].addresses.clientIp;
    const uint32_t shared = jobs[0].addresses.clientIp;
    fleet.Start(0, std::move(jobs), 2);
    const auto deliver = [&](ESocket s, const std::vector<uint8_t>& bytes, uint32_t ip,
                             uint16_t port) {
        fleet.OnDatagram(0, s, -1, ip, port, bytes.data(), bytes.size());
    };
    deliver(ESocket::Bootp, BootpRequest(MacOf(0)), 0, 68);
    deliver(ESocket::Tftp, Rrq(), shared, 2001);
    ASSERT_EQ(fleet.Phase(0), EPhase::Transfer);
    deliver(ESocket::Bootp, BootpRequest(MacOf(1)), 0, 68);
    ASSERT_EQ(fleet.Phase(1), EPhase::ReadWait);
    t.sent.clear();

    deliver(ESocket::Tftp, Rrq(), shared, 2001); // the first's block 1 went missing
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].client, 0);
    EXPECT_EQ(fleet.Phase(1), EPhase::ReadWait);
    t.sent.clear();

    deliver(ESocket::Tftp, Rrq(), shared, 2002);
    EXPECT_EQ(fleet.Phase(1), EPhase::Transfer);
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].client, 1);
    EXPECT_EQ(t.sent[0].port, 2002);
    EXPECT_EQ(Code(t.sent[0]), TFTP_DATA);
}

TEST_F(FleetRun, AtMostNInFlightTheNextLaunchedWhenOneEnds) {
    m_t.failOn.insert({ESocket::Transfer, 1});
    Start(4, 2);
    EXPECT_EQ(m_launched, (std::vector<int>{0, 2}))
        << "device 1's port cannot be bound: it ends at once and device 2 takes its place";
    ASSERT_NE(EndOf(1), nullptr);
    ASSERT_TRUE(EndOf(1)->update.message);
    EXPECT_EQ(EndOf(1)->update.message->text.rfind(MSG_PORT69_IN_USE, 0), 0u);
    EXPECT_EQ(m_fleet.InFlight(), 2);
    // A queued device's request is not answered before it is launched.
    Deliver(ESocket::Bootp, -1, BootpRequest(MacOf(3)), 0, 68);
    EXPECT_TRUE(Take().empty());
    // Device 0's request could not be sent: it ends with that reason, device 3 is launched.
    Keep(m_fleet.Abandon(m_now, 0, "upgrade request not sent"));
    EXPECT_EQ(m_launched.back(), 3);
    ASSERT_NE(EndOf(0), nullptr);
    EXPECT_EQ(EndOf(0)->update.message->text, "upgrade request not sent");
    EXPECT_FALSE(m_t.open.count({ESocket::Transfer, 0}));
    ToTransfer(3);
    ToTransfer(2);
    Take();
    Deliver(ESocket::Transfer, 3, Ack(1), IpOf(3));
    Deliver(ESocket::Transfer, 3, Ack(2), IpOf(3));
    Deliver(ESocket::Transfer, 2, Ack(1), IpOf(2));
    EXPECT_FALSE(m_bEnded);
    Deliver(ESocket::Transfer, 2, Ack(2), IpOf(2));
    EXPECT_TRUE(m_bEnded);
    EXPECT_EQ(m_ends.size(), 4u);
    EXPECT_TRUE(m_t.open.empty());
}

TEST_F(FleetRun, ASharedPortThatCannotBeBoundLaunchesNothing) {
    for (ESocket s : {ESocket::Bootp, ESocket::Tftp}) {
        CMemoryFleetTransport t;
        t.failOn.insert({s, -1});
        CFleetRun fleet(t);
        std::vector<FleetJob> jobs{Job(0, 100), Job(1, 100)};
        const FleetUpdate u = fleet.Start(0, std::move(jobs), 2);
        EXPECT_TRUE(u.launch.empty());
        EXPECT_TRUE(u.ended);
        ASSERT_TRUE(u.message);
        EXPECT_EQ(
            u.message->text.rfind(s == ESocket::Bootp ? MSG_PORT67_IN_USE : MSG_PORT69_IN_USE, 0),
            0u);
        EXPECT_TRUE(t.open.empty());
        EXPECT_TRUE(t.sent.empty());
    }
}

// Three of devsim's boot loaders (TFTP receivers) read at once through 5 % loss both ways:
// every image arrives whole at its own device.
TEST(FleetRunWithBootLoaders, ServesEachItsImageThroughLoss) {
    using namespace qvl::devsim;
    constexpr int N = 3;
    CMemoryFleetTransport t;
    CFleetRun fleet(t);
    std::vector<FleetJob> jobs;
    for (int i = 0; i < N; ++i)
        jobs.push_back(Job(i, 30000 + std::size_t(i) * 700));
    std::vector<std::vector<uint8_t>> images;
    for (const FleetJob& j : jobs)
        images.push_back(j.image->bytes);
    std::map<int, FleetClientUpdate> ends;
    auto Keep = [&](const FleetUpdate& u) {
        for (const FleetClientUpdate& c : u.clients)
            if (c.update.ended)
                ends[c.client] = c;
    };
    int64_t now = 0;
    Keep(fleet.Start(now, std::move(jobs), N));
    std::mt19937 lose(5);
    auto Lost = [&] { return lose() % 20 == 0; };
    CTftpReceiver receivers[N];
    CTftpReceiver::Settings rs;
    rs.timeoutMs = 700;
    rs.maxRetries = 8;
    struct ToServer {
        int device;
        CTftpReceiver::Output o;
    };
    std::deque<ToServer> toServer;
    for (int i = 0; i < N; ++i) {
        const auto request = BootpRequest(MacOf(i));
        Keep(fleet.OnDatagram(now, ESocket::Bootp, -1, 0, 68, request.data(), request.size()));
    }
    for (const Sent& s : t.sent) {
        MacAddress mac;
        std::memcpy(mac.data(), s.bytes.data() + 28, 6);
        const int i = mac[5] - 0x10;
        BootpReply reply;
        ASSERT_TRUE(ParseBootpReply(s.bytes.data(), s.bytes.size(), 0, mac, reply));
        toServer.push_back({i, receivers[i].Start(now, reply.siaddr, 69, reply.file, rs)});
    }
    t.sent.clear();
    for (int step = 0; step < 400000 && fleet.Running(); ++step) {
        while (!toServer.empty()) {
            ToServer d = toServer.front();
            toServer.pop_front();
            if (d.o.bytes.empty() || Lost())
                continue;
            const ESocket s = d.o.port == 69 ? ESocket::Tftp : ESocket::Transfer;
            Keep(fleet.OnDatagram(now, s, s == ESocket::Transfer ? d.device : -1, IpOf(d.device),
                                  CLIENT_PORT, d.o.bytes.data(), d.o.bytes.size()));
        }
        while (!t.sent.empty()) {
            Sent d = t.sent.front();
            t.sent.pop_front();
            if (Lost())
                continue;
            int i = 0;
            while (i < N && IpOf(i) != d.ip)
                ++i;
            ASSERT_LT(i, N);
            ASSERT_EQ(d.client, i) << "a block left by another device's port";
            toServer.push_back({i, receivers[i].OnDatagram(now, ntohl(SERVER), uint16_t(40000 + i),
                                                           d.bytes.data(), d.bytes.size())});
        }
        if (!toServer.empty())
            continue;
        now += 10;
        Keep(fleet.OnTick(now));
        for (int i = 0; i < N; ++i)
            toServer.push_back({i, receivers[i].OnTimer(now)});
    }
    for (int i = 0; i < N; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(ends.count(i));
        EXPECT_TRUE(ends[i].update.succeeded);
        EXPECT_EQ(receivers[i].Image(), images[std::size_t(i)]) << receivers[i].FailureReason();
        EXPECT_GT(fleet.Retransmissions(i), 0) << "the loss reached every device";
    }
    EXPECT_FALSE(fleet.Running());
}

} // namespace

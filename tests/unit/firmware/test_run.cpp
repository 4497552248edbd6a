// The firmware run on an in-memory transport and a fake clock: BOOTP phase, TFTP transfer,
// its time limits and failures; and a whole run against devsim's boot loader with loss.

#include "upgrade/engine/firmware_file.h"
#include "upgrade/engine/firmware_run.h"
#include "upgrade/engine/tftp_packet.h"

#include "boot.h"
#include "sha256.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace qvl::firmware;

namespace {

// Returns network byte order, so the constants below can be compared with packet bytes by memcmp.
uint32_t Ip(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

const uint32_t CLIENT = Ip("192.168.0.50");
const uint32_t SERVER = Ip("192.168.0.2");
const MacAddress MAC{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const MacAddress OTHER{0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
// The port the client reads from. Together with its address it identifies the transfer, while
// BOOTP requests in these tests come from port 68.
constexpr uint16_t CLIENT_PORT = 2001;

struct Sent {
    ESocket socket;
    std::vector<uint8_t> bytes;
    uint32_t ip;
    uint16_t port;
};

// Stands in for the network: it notes which sockets are open and queues each datagram instead of
// sending it. A test sets failOn to make a bind fail, and reads sent to see what the run did. A
// send on a socket that is not open fails the test.
class CMemoryTransport : public ITransport {
public:
    BindResult Open(ESocket s) override {
        // A refused socket is not added to open, so an empty set at the end means that each socket
        // opened was closed again.
        if (failOn.count(s))
            return BindResult{EBindError::InUse, "Port in use."};
        open.insert(s);
        return {};
    }
    void Close(ESocket s) override { open.erase(s); }
    void Send(ESocket s, const uint8_t* data, std::size_t length, uint32_t ip,
              uint16_t port) override {
        EXPECT_TRUE(open.count(s)) << "send on a closed socket";
        sent.push_back({s, std::vector<uint8_t>(data, data + length), ip, port});
    }
    std::set<ESocket> open;
    std::set<ESocket> failOn;
    std::deque<Sent> sent;
};

std::vector<uint8_t> BootpRequest(const MacAddress& mac, uint8_t htype = 1, uint32_t ciaddr = 0,
                                  uint32_t giaddr = 0, uint8_t xid = 0) {
    std::vector<uint8_t> p(300, 0);
    p[0] = 1;
    p[1] = htype;
    p[2] = 6;
    p[4] = xid;
    std::memcpy(&p[12], &ciaddr, 4);
    std::memcpy(&p[24], &giaddr, 4);
    std::memcpy(&p[28], mac.data(), 6);
    const uint8_t cookie[] = {0x63, 0x82, 0x53, 0x63, 255};
    std::memcpy(&p[236], cookie, sizeof cookie);
    return p;
}

// Asks for a file named "f" although the job's boot file has another name; the run serves its
// image all the same.
std::vector<uint8_t> Rrq() {
    return {0, 1, 'f', 0, 'o', 'c', 't', 'e', 't', 0};
}
std::vector<uint8_t> Ack(uint16_t block) {
    return {0, 4, uint8_t(block >> 8), uint8_t(block)};
}
// Reads the block number of a DATA packet, high byte first; the packet must have its 4 byte
// header.
uint16_t BlockOf(const Sent& s) {
    return uint16_t(s.bytes[2] << 8 | s.bytes[3]);
}

// A ready image with a computable pattern, byte i being i * 7 + 3 cut to 8 bits (3, 10, 17 and so
// on). A test can call it again with the same length to get the bytes it expects to receive.
ServedImage Served(std::size_t length) {
    ServedImage s;
    s.match = EMatch::AsStored;
    s.bytes.resize(length);
    for (std::size_t i = 0; i < length; ++i)
        s.bytes[i] = uint8_t(i * 7 + 3);
    return s;
}

// Drives the run by hand through its three inputs: Start, a datagram, and a tick of the clock.
// Time is just m_now, which the tests set themselves, so limits of many seconds are checked
// without waiting. The outcome is read from the returned RunUpdate, the phase and the transport's
// queue.
class FirmwareRun : public ::testing::Test {
protected:
    // Without a MAC the first valid request of any client is answered. The run can be started
    // again after it has ended, which several tests do.
    RunUpdate Start(std::size_t imageLength, std::optional<MacAddress> mac = std::nullopt) {
        RunJob job;
        job.image = Served(imageLength);
        job.bootFile = "/srv/fw/image.bin";
        job.addresses = {CLIENT, SERVER};
        job.mac = mac;
        return m_run.Start(m_now, job);
    }
    // The defaults are those of the TFTP client; BOOTP requests must name port 68, and a test that
    // plays a stranger gives another address or port.
    RunUpdate Deliver(ESocket s, const std::vector<uint8_t>& bytes, uint32_t ip = CLIENT,
                      uint16_t port = CLIENT_PORT) {
        return m_run.OnDatagram(m_now, s, ip, port, bytes.data(), bytes.size());
    }
    // Takes a point in time, not a step: the clock is set to ms and then one tick is given.
    RunUpdate At(int64_t ms) {
        m_now = ms;
        return m_run.OnTick(m_now);
    }
    // BOOTP answered and the read request taken: block 1 is out.
    void ToTransfer(std::size_t imageLength) {
        Start(imageLength);
        Deliver(ESocket::Bootp, BootpRequest(MAC), CLIENT, 68);
        Deliver(ESocket::Tftp, Rrq());
        ASSERT_EQ(m_run.Phase(), EPhase::Transfer);
        // Drops the BOOTP reply and the first copy of block 1, so that the queue afterwards holds
        // just what the test itself causes.
        m_t.sent.clear();
    }
    Sent Take() {
        // Reports an empty queue as a failure and then returns an empty entry, because calling
        // front on an empty deque is undefined.
        EXPECT_FALSE(m_t.sent.empty());
        if (m_t.sent.empty())
            return {};
        Sent s = m_t.sent.front();
        m_t.sent.pop_front();
        return s;
    }

    // Declared before m_run, so the transport exists when the run is given it and is destroyed
    // after the run.
    CMemoryTransport m_t;
    CFirmwareRun m_run{m_t};
    int64_t m_now = 1000;
};

TEST_F(FirmwareRun, AnswersTheFirstValidRequestAndMovesToPort69) {
    Start(1000);
    // Every port is bound before the upgrade request goes out.
    EXPECT_EQ(m_t.open, (std::set<ESocket>{ESocket::Bootp, ESocket::Tftp, ESocket::Transfer}));
    Deliver(ESocket::Bootp, BootpRequest(MAC, 6), CLIENT, 68); // htype 6: ignored
    EXPECT_TRUE(m_t.sent.empty());
    EXPECT_EQ(m_run.Phase(), EPhase::Bootp);

    const RunUpdate u = Deliver(ESocket::Bootp, BootpRequest(OTHER), Ip("192.168.0.9"), 68);
    ASSERT_EQ(m_t.sent.size(), 1u);
    const Sent reply = Take();
    EXPECT_EQ(reply.socket, ESocket::Bootp);
    EXPECT_EQ(reply.ip, IP_BROADCAST); // ciaddr 0: whatever address it was sent from
    EXPECT_EQ(reply.port, 68);
    ASSERT_EQ(reply.bytes.size(), 516u);
    EXPECT_EQ(reply.bytes[0], 2);
    EXPECT_EQ(0, std::memcmp(&reply.bytes[16], &CLIENT, 4));
    EXPECT_EQ(0, std::memcmp(&reply.bytes[20], &SERVER, 4));
    EXPECT_EQ(0, std::memcmp(&reply.bytes[245], &SERVER, 4));
    EXPECT_EQ(reply.bytes[264], 2); // 1000 bytes: 2 blocks
    EXPECT_EQ(std::string(&reply.bytes[108], &reply.bytes[125]), "/srv/fw/image.bin");
    EXPECT_EQ(m_run.Phase(), EPhase::ReadWait);
    EXPECT_TRUE(m_t.open.count(ESocket::Tftp));
    ASSERT_TRUE(u.status);
}

TEST_F(FirmwareRun, WithAMacOnlyThatMacIsAnswered) {
    Start(512, MAC);
    const RunUpdate u = Deliver(ESocket::Bootp, BootpRequest(OTHER), Ip("192.168.0.9"), 68);
    EXPECT_TRUE(m_t.sent.empty());
    EXPECT_EQ(m_run.Phase(), EPhase::Bootp);
    ASSERT_TRUE(u.status);
    // The request is not answered, but the status names the MAC seen, so the user can tell that a
    // different device is asking.
    EXPECT_NE(u.status->find("02-00-00-00-00-09"), std::string::npos) << *u.status;

    Deliver(ESocket::Bootp, BootpRequest(MAC), CLIENT, 68);
    ASSERT_EQ(m_t.sent.size(), 1u);
    // 512 bytes fill one block exactly, so an empty second block has to follow to mark the end.
    EXPECT_EQ(Take().bytes[264], 2); // 512 bytes: 2 blocks
    EXPECT_EQ(m_run.Phase(), EPhase::ReadWait);
}

TEST_F(FirmwareRun, AClientWithoutAddressGetsABroadcastToPort68) {
    Start(511);
    // A sender address of 0 means the client has no address yet, so a reply to a single address
    // could not reach it.
    Deliver(ESocket::Bootp, BootpRequest(MAC), 0, 68);
    const Sent reply = Take();
    EXPECT_EQ(reply.ip, IP_BROADCAST);
    EXPECT_EQ(reply.port, 68);
    EXPECT_EQ(reply.bytes[264], 1); // 511 bytes: 1 block
}

TEST_F(FirmwareRun, ALongRequestIsAnsweredOverItsFirst516Bytes) {
    // DHCP clients pad their requests to 548 bytes or more.
    Start(1000);
    std::vector<uint8_t> request = BootpRequest(MAC);
    request.resize(548, 0);
    // Byte 300 lies within the 516 bytes of the reply and must be kept; byte 547 lies beyond them
    // and is dropped.
    request[300] = 0x11;
    request[547] = 0x22;
    Deliver(ESocket::Bootp, request, CLIENT, 68);
    const Sent reply = Take();
    ASSERT_EQ(reply.bytes.size(), 516u);
    EXPECT_EQ(reply.bytes[300], 0x11);
    // 265 is the end mark of the 26 option bytes that start at 240.
    EXPECT_EQ(reply.bytes[265], 255);
}

TEST_F(FirmwareRun, ALostBootpReplyIsSentAgainToTheSameClientOnly) {
    Start(1000, MAC);
    Deliver(ESocket::Bootp, BootpRequest(MAC), 0, 68);
    const Sent first = Take();
    // Once a client has been answered, the run belongs to it; another client's request gets no
    // reply in this phase.
    Deliver(ESocket::Bootp, BootpRequest(OTHER), 0, 68);
    EXPECT_TRUE(m_t.sent.empty());
    Deliver(ESocket::Bootp, BootpRequest(MAC), 0, 68);
    // The repeat is byte for byte the first reply, as the client may have missed that one.
    EXPECT_EQ(Take().bytes, first.bytes);
    Deliver(ESocket::Tftp, Rrq());
    EXPECT_FALSE(m_t.open.count(ESocket::Bootp)); // the read request closes port 67
}

TEST_F(FirmwareRun, BootpStrikes) {
    // Datagrams keep coming on port 67, none a request: the third span of more than 5 s ends it.
    Start(1000);
    const std::vector<uint8_t> junk(300, 0x55);
    // The run starts at 1000. At 7000 and at 13000, 6000 ms have passed since the start or the
    // last strike, so each is a strike. 18999 is 5999 ms after the second and does not count yet;
    // 19000 is the full 6000 and brings the third. More than 5 s thus means 6 whole seconds.
    for (int64_t t : {2000, 7000, 13000, 18999}) {
        m_now = t;
        Deliver(ESocket::Bootp, junk);
    }
    EXPECT_EQ(m_run.Phase(), EPhase::Bootp); // strikes at 7 and 13 s
    m_now = 19000;
    const RunUpdate u = Deliver(ESocket::Bootp, junk);
    ASSERT_TRUE(u.ended);
    EXPECT_FALSE(u.succeeded);
    ASSERT_TRUE(u.message);
    // A different text from the one for silence, so the two ways of timing out can be told apart.
    EXPECT_EQ(u.message->text, "TFTP timeout 2 !!");
    EXPECT_TRUE(m_t.open.empty());
}

TEST_F(FirmwareRun, AValidRequestAfterTwoStrikesIsStillAnswered) {
    Start(1000);
    const std::vector<uint8_t> junk(300, 0x55);
    for (int64_t t : {7000, 13000}) {
        m_now = t;
        Deliver(ESocket::Bootp, junk);
    }
    // 6500 ms after the second strike this datagram would bring the third, but a valid request is
    // answered instead of being counted.
    m_now = 19500;
    Deliver(ESocket::Bootp, BootpRequest(MAC), CLIENT, 68);
    EXPECT_EQ(m_run.Phase(), EPhase::ReadWait);
}

TEST_F(FirmwareRun, TwentySecondsOfSilenceInEveryPhase) {
    // Phase 0 waits for BOOTP, phase 1 for the read request, and phase 2 has block 1 sent and
    // waits for its ACK. All input arrives at 1000, so in each phase the limit is reached at
    // 21000.
    for (int phase = 0; phase < 3; ++phase) {
        m_now = 1000;
        m_t.sent.clear();
        Start(1000);
        if (phase >= 1)
            Deliver(ESocket::Bootp, BootpRequest(MAC), CLIENT, 68);
        if (phase >= 2)
            Deliver(ESocket::Tftp, Rrq());
        EXPECT_EQ(m_run.NextDeadlineMs(), phase < 2 ? 21000 : 2000); // the resend comes first
        RunUpdate u;
        // The ticks run up to 20900 without an end, and the one at exactly 21000 ends the run.
        for (int64_t t = 1000; t < 21000 && !u.ended; t += 100)
            u = At(t);
        EXPECT_FALSE(u.ended) << phase;
        u = At(21000);
        ASSERT_TRUE(u.ended) << phase;
        ASSERT_TRUE(u.message);
        EXPECT_EQ(u.message->text, "TFTP timeout !!");
        EXPECT_TRUE(m_t.open.empty());
    }
}

struct TransferCase {
    std::size_t length;
    // The lengths include the 4 header bytes: 1024 bytes of image give 516, 516 and a bare header
    // of 4.
    std::vector<std::size_t> wire; // length of each DATA packet
};

TEST_F(FirmwareRun, TransfersBlocksAndTheFinalShortOne) {
    const TransferCase cases[] = {
        {1024, {516, 516, 4}}, {1000, {516, 492}}, {511, {515}}, {0, {4}}};
    for (const TransferCase& c : cases) {
        m_t.sent.clear();
        Start(c.length);
        Deliver(ESocket::Bootp, BootpRequest(MAC), CLIENT, 68);
        // The block count announced in the BOOTP reply must equal the number of DATA packets, the
        // empty one included. The low byte suffices for these small counts.
        EXPECT_EQ(Take().bytes[264], c.wire.size());
        Deliver(ESocket::Tftp, Rrq());
        std::vector<uint8_t> received;
        RunUpdate u;
        for (std::size_t i = 0; i < c.wire.size(); ++i) {
            const Sent d = Take();
            EXPECT_EQ(d.socket, ESocket::Transfer);
            EXPECT_EQ(d.ip, CLIENT);
            EXPECT_EQ(d.port, CLIENT_PORT);
            EXPECT_EQ(BlockOf(d), i + 1);
            EXPECT_EQ(d.bytes.size(), c.wire[i]) << c.length << " block " << i + 1;
            received.insert(received.end(), d.bytes.begin() + 4, d.bytes.end());
            // Checked before each ACK, so the run may end with the ACK of the last block but not
            // before it.
            EXPECT_FALSE(u.ended);
            u = Deliver(ESocket::Transfer, Ack(uint16_t(i + 1)));
        }
        EXPECT_TRUE(m_t.sent.empty());
        ASSERT_TRUE(u.ended) << c.length;
        EXPECT_TRUE(u.succeeded);
        EXPECT_FALSE(u.message);
        EXPECT_EQ(u.blocksAcked, int(c.wire.size()));
        EXPECT_EQ(received, Served(c.length).bytes);
        EXPECT_TRUE(m_t.open.empty());
    }
}

TEST_F(FirmwareRun, ALostBlockIsSentAgainWithAGrowingWait) {
    ToTransfer(1024);
    const int64_t t = m_now;
    std::vector<int64_t> resentAt;
    // Stops 100 ms short of the 20 second limit, so the run is still alive for the late ACK below.
    for (int64_t ms = t; ms <= t + 19900; ms += 100) {
        At(ms);
        while (!m_t.sent.empty()) {
            EXPECT_EQ(BlockOf(Take()), 1);
            resentAt.push_back(ms - t);
        }
    }
    // The wait doubles after each copy: 1000, 2000, 4000 and 8000 ms add up to these times. The
    // next copy would be due at 31000, after the time limit.
    EXPECT_EQ(resentAt, (std::vector<int64_t>{1000, 3000, 7000, 15000}));
    EXPECT_EQ(m_run.Retransmissions(), 4);
    // The client answers the fourth copy: the transfer goes on.
    Deliver(ESocket::Transfer, Ack(1));
    EXPECT_EQ(BlockOf(Take()), 2);
}

TEST_F(FirmwareRun, ResendsGiveUpWithTheTimeout) {
    ToTransfer(1024);
    const int64_t start = m_now;
    RunUpdate u;
    // Here the client stays silent to the end. Sending copies does not count as a sign of life, so
    // the run ends 20000 ms after the client's last datagram.
    for (int64_t ms = start; ms <= start + 20000 && !u.ended; ms += 50)
        u = At(ms);
    ASSERT_TRUE(u.ended);
    EXPECT_EQ(m_now - start, 20000);
    EXPECT_EQ(u.message->text, "TFTP timeout !!");
}

TEST_F(FirmwareRun, OnlyTheAckOfTheBlockJustSentAdvances) {
    // 2048 bytes are four full blocks and an empty fifth.
    ToTransfer(2048); // 5 blocks
    Deliver(ESocket::Transfer, Ack(1));
    EXPECT_EQ(BlockOf(Take()), 2);
    // A repeated ACK of block 1 must not cause block 2 to be sent again: each duplicate would
    // otherwise produce another, and the packets would double for the rest of the transfer.
    for (uint16_t stale : {1, 0, 3, 9, 0xFFFF}) { // duplicate, older, and numbers not sent
        Deliver(ESocket::Transfer, Ack(stale));
        EXPECT_TRUE(m_t.sent.empty()) << stale;
    }
    EXPECT_EQ(m_run.BlocksAcked(), 1);
    Deliver(ESocket::Transfer, Ack(2));
    EXPECT_EQ(BlockOf(Take()), 3);
}

TEST_F(FirmwareRun, AForeignTransferIdGetsError5AndChangesNothing) {
    ToTransfer(1024);
    const struct {
        uint32_t ip;
        uint16_t port;
    } strangers[] = {{CLIENT, CLIENT_PORT + 1}, {Ip("192.168.0.77"), CLIENT_PORT}};
    for (const auto& s : strangers) {
        Deliver(ESocket::Transfer, Ack(1), s.ip, s.port);
        const Sent e = Take();
        EXPECT_EQ(e.socket, ESocket::Transfer);
        EXPECT_EQ(e.ip, s.ip);
        EXPECT_EQ(e.port, s.port);
        EXPECT_EQ(e.bytes, BuildTftpError(5, "Unknown transfer ID"));
    }
    EXPECT_EQ(m_run.BlocksAcked(), 0);
    // Nor does it keep a silent client's run alive.
    m_now += 10000;
    Deliver(ESocket::Transfer, Ack(1), Ip("192.168.0.77"), CLIENT_PORT);
    // Removes the error packet sent to the stranger, so that the next packet taken is the DATA
    // caused by the real client's ACK.
    m_t.sent.clear();
    Deliver(ESocket::Transfer, Ack(1));
    EXPECT_EQ(BlockOf(Take()), 2);
}

TEST_F(FirmwareRun, AClientErrorEndsTheRunAtOnce) {
    ToTransfer(1024);
    const std::vector<uint8_t> error = BuildTftpError(3, "Flash write failed");
    const RunUpdate u = Deliver(ESocket::Transfer, error);
    ASSERT_TRUE(u.ended);
    EXPECT_FALSE(u.succeeded);
    ASSERT_TRUE(u.message);
    EXPECT_EQ(u.message->text,
              "The device ended the transfer with TFTP error 3: Flash write failed !!");
    EXPECT_TRUE(m_t.open.empty());
    // -1 means that there is no deadline, as the run has ended and nothing is left to wait for.
    EXPECT_EQ(m_run.NextDeadlineMs(), -1);
}

TEST_F(FirmwareRun, ARepeatedReadRequestResendsBlock1) {
    ToTransfer(1024);
    Deliver(ESocket::Tftp, Rrq());
    EXPECT_EQ(BlockOf(Take()), 1);
    Deliver(ESocket::Tftp, Rrq(), CLIENT, 3000); // the client's second session: not served
    EXPECT_TRUE(m_t.sent.empty());
}

TEST_F(FirmwareRun, BindFailuresEndTheRunWithTheReason) {
    struct Case {
        ESocket fail;
        const char* text;
    } cases[] = {{ESocket::Bootp, "Invalid IP or Port 67 already in use"},
                 {ESocket::Tftp, "Invalid IP or Port 69 already in use"},
                 {ESocket::Transfer, "Invalid IP or Port 69 already in use"}};
    for (const Case& c : cases) {
        m_t.failOn = {c.fail};
        m_t.sent.clear();
        const RunUpdate u = Start(1000);
        EXPECT_TRUE(m_t.sent.empty());
        ASSERT_TRUE(u.ended);
        ASSERT_TRUE(u.message);
        EXPECT_EQ(u.message->text, std::string(c.text) + "\nPort in use.");
        EXPECT_TRUE(m_t.open.empty());
    }
    // Nothing is left held: the next run opens its sockets.
    m_t.failOn.clear();
    EXPECT_FALSE(Start(1000).ended);
    EXPECT_TRUE(m_t.open.count(ESocket::Bootp));
}

// Each request is answered where RFC 951 says for that request, never where an earlier one
// came from.
TEST_F(FirmwareRun, EachRequestIsAnsweredWhereItAsks) {
    const uint32_t relay = Ip("192.168.7.1"), known = Ip("192.168.0.60");
    const struct {
        const char* name;
        uint32_t fromIp, ciaddr, giaddr;
        uint32_t to;
        uint16_t port;
    } cases[] = {
        {"no address", 0, 0, 0, IP_BROADCAST, 68},
        {"from an address, ciaddr 0", known, 0, 0, IP_BROADCAST, 68},
        {"ciaddr", known, known, 0, known, 68},
        {"through a relay agent", relay, 0, relay, relay, 67},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_t.sent.clear();
        Start(1000, MAC);
        Deliver(ESocket::Bootp, BootpRequest(MAC, 1, c.ciaddr, c.giaddr), c.fromIp, 2068);
        const Sent reply = Take();
        EXPECT_EQ(reply.ip, c.to);
        EXPECT_EQ(reply.port, c.port);
    }

    // A spoofed request with the target's MAC first, from another host that names itself:
    // the boot loader's own request later gets its own reply, with its own xid, broadcast.
    const uint32_t spoofer = Ip("192.168.0.66");
    m_t.sent.clear();
    Start(1000, MAC);
    Deliver(ESocket::Bootp, BootpRequest(MAC, 1, spoofer, 0, 0x66), spoofer, 68);
    EXPECT_EQ(Take().ip, spoofer);
    for (int repeat = 0; repeat < 2; ++repeat) {
        Deliver(ESocket::Bootp, BootpRequest(MAC, 1, 0, 0, 0x42), 0, 68);
        const Sent reply = Take();
        EXPECT_EQ(reply.ip, IP_BROADCAST);
        EXPECT_EQ(reply.port, 68);
        EXPECT_EQ(reply.bytes[4], 0x42) << "the reply carries the other request's xid";
    }
    Deliver(ESocket::Tftp, Rrq(), CLIENT, CLIENT_PORT);
    EXPECT_EQ(m_run.Phase(), EPhase::Transfer);
    EXPECT_EQ(Take().ip, CLIENT);
}

// Only the answered client starts the transfer: the address given to it, or the one its
// request came from. Any other host gets error 2 and moves nothing.
TEST_F(FirmwareRun, OnlyTheAnsweredClientIsServed) {
    const uint32_t third = Ip("192.168.0.77"), own = Ip("192.168.0.60");
    const std::vector<uint8_t> refused = BuildTftpError(TFTP_ERR_ACCESS, "Access violation");
    auto ExpectRefused = [&](uint32_t ip, uint16_t port) {
        const Sent e = Take();
        EXPECT_EQ(e.socket, ESocket::Tftp);
        EXPECT_EQ(e.ip, ip);
        EXPECT_EQ(e.port, port);
        EXPECT_EQ(e.bytes, refused);
        EXPECT_TRUE(m_t.sent.empty());
    };

    // Before any reply nobody is served.
    Start(1024, MAC);
    Deliver(ESocket::Tftp, Rrq(), CLIENT, CLIENT_PORT);
    ExpectRefused(CLIENT, CLIENT_PORT);
    EXPECT_EQ(m_run.Phase(), EPhase::Bootp);

    // The third host asks as soon as the reply is out, and again and again: refused each time,
    // and its requests do not hold the run open.
    Deliver(ESocket::Bootp, BootpRequest(MAC), 0, 68);
    Take();
    for (int i = 0; i < 3; ++i) {
        m_now += 1000;
        const RunUpdate u = Deliver(ESocket::Tftp, Rrq(), third, 4000);
        ExpectRefused(third, 4000);
        ASSERT_TRUE(u.status);
        EXPECT_NE(u.status->find("192.168.0.77"), std::string::npos) << *u.status;
        EXPECT_EQ(m_run.Phase(), EPhase::ReadWait);
    }
    EXPECT_EQ(m_run.NextDeadlineMs(), 1000 + 20000);

    // The client at the address it was given: its transfer, to it alone.
    Deliver(ESocket::Tftp, Rrq(), CLIENT, CLIENT_PORT);
    ASSERT_EQ(m_run.Phase(), EPhase::Transfer);
    EXPECT_EQ(Take().ip, CLIENT);
    Deliver(ESocket::Tftp, Rrq(), third, 4000); // while block 1 is out
    ExpectRefused(third, 4000);
    Deliver(ESocket::Transfer, Ack(1), third, 4000);
    EXPECT_EQ(Take().bytes, BuildTftpError(5, "Unknown transfer ID"));
    EXPECT_EQ(m_run.BlocksAcked(), 0);
    RunUpdate u;
    for (uint16_t b = 1; b <= 3 && !u.ended; ++b) {
        u = Deliver(ESocket::Transfer, Ack(b));
        m_t.sent.clear();
    }
    EXPECT_TRUE(u.ended);
    EXPECT_TRUE(u.succeeded);

    // A client that already had an address reads from it: served.
    m_t.sent.clear();
    Start(1024, MAC);
    Deliver(ESocket::Bootp, BootpRequest(MAC), own, 68);
    Take();
    Deliver(ESocket::Tftp, Rrq(), own, CLIENT_PORT);
    EXPECT_EQ(m_run.Phase(), EPhase::Transfer);
    EXPECT_EQ(Take().ip, own);
}

TEST_F(FirmwareRun, AWriteRequestGetsError4InEveryPhase) {
    const std::vector<uint8_t> wrq = {0, 2, 'f', 0, 'o', 'c', 't', 'e', 't', 0};
    const std::vector<uint8_t> illegal =
        BuildTftpError(TFTP_ERR_ILLEGAL, "Only read requests are served");
    Start(1024);
    for (int phase = 0; phase < 3; ++phase) {
        if (phase == 1) {
            Deliver(ESocket::Bootp, BootpRequest(MAC), CLIENT, 68);
            m_t.sent.clear();
        } else if (phase == 2) {
            Deliver(ESocket::Tftp, Rrq());
            m_t.sent.clear();
        }
        const EPhase before = m_run.Phase();
        for (const uint32_t from : {CLIENT, Ip("192.168.0.77")}) {
            Deliver(ESocket::Tftp, wrq, from, 5000);
            const Sent e = Take();
            EXPECT_EQ(e.socket, ESocket::Tftp);
            EXPECT_EQ(e.ip, from);
            EXPECT_EQ(e.bytes, illegal);
            EXPECT_TRUE(m_t.sent.empty());
        }
        EXPECT_EQ(m_run.Phase(), before) << phase;
    }
    EXPECT_EQ(m_run.BlocksAcked(), 0);
}

// A client that keeps repeating the ACK before the block that is lost, or its read request
// while block 1 is lost, does not hold the run open: it ends when the resends give up.
TEST_F(FirmwareRun, RepeatedAcksAfterTheLastResendEndTheRunOnTime) {
    for (const bool readRequest : {false, true}) {
        SCOPED_TRACE(readRequest ? "read request" : "ACK");
        m_now = 1000;
        ToTransfer(2048);
        if (!readRequest) {
            Deliver(ESocket::Transfer, Ack(1));
            EXPECT_EQ(BlockOf(Take()), 2);
        }
        const int64_t sent = m_now;
        std::vector<int64_t> resentAt;
        RunUpdate u;
        for (int64_t ms = sent; ms <= sent + 60000 && !u.ended; ms += 250) {
            u = At(ms);
            while (!m_t.sent.empty()) {
                EXPECT_EQ(BlockOf(Take()), readRequest ? 1 : 2);
                resentAt.push_back(ms - sent);
            }
            if (!u.ended)
                u = readRequest ? Deliver(ESocket::Tftp, Rrq())
                                : Deliver(ESocket::Transfer, Ack(1));
            m_t.sent.clear(); // block 1 again for each read request
        }
        ASSERT_TRUE(u.ended);
        EXPECT_FALSE(u.succeeded);
        EXPECT_EQ(m_now - sent, 20000);
        ASSERT_TRUE(u.message);
        EXPECT_EQ(u.message->text, "TFTP timeout !!");
        if (!readRequest) {
            EXPECT_EQ(resentAt, (std::vector<int64_t>{1000, 3000, 7000, 15000}));
        }
        EXPECT_TRUE(m_t.open.empty());
    }
}

// devsim's boot loader as the client, over an in-memory network that loses datagrams.
TEST(FirmwareRunWithBootLoader, ServesTheImageThroughLoss) {
    using namespace qvl::devsim;
    char dir[] = "/tmp/qvl-firmware-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/image.bin";
    const std::string name = "QEV-C3210";
    // Runs the whole path for both stored forms. In each case the receiver must end up with the
    // plain image, so the swapped file shows that the swap takes effect up to the client.
    for (EMatch want : {EMatch::AsStored, EMatch::Swapped}) {
        // An image of 70000 bytes with its code at 5000, stored plain or with its first 10240
        // bytes swapped.
        std::vector<uint8_t> plain(70000);
        // A fixed seed, so the image is the same on each run of the test. The bytes are made odd
        // and so cannot be a NUL.
        std::mt19937 gen(7);
        for (auto& b : plain)
            b = uint8_t(gen() | 1);
        // The length of size() + 1 copies the terminating NUL as well, without which the code
        // would not be found.
        std::memcpy(&plain[5000], name.c_str(), name.size() + 1);
        std::vector<uint8_t> stored = plain;
        if (want == EMatch::Swapped)
            for (std::size_t i = 0; i < IMAGE_SWAP_LENGTH; i += 2)
                std::swap(stored[i], stored[i + 1]);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(stored.data()), std::streamsize(stored.size()));
        // Taken from the bytes written to the file and compared at the end with what the file then
        // holds.
        const std::string before = CSha256::HexDigest(stored.data(), stored.size());

        RunJob job;
        ASSERT_EQ(LoadServedImage(path, name, job.image), EImageCheck::Ok);
        EXPECT_EQ(job.image.match, want);
        job.bootFile = path;
        job.addresses = {CLIENT, SERVER};
        job.mac = MAC;

        CMemoryTransport t;
        CFirmwareRun run(t);
        int64_t now = 0;
        RunUpdate end;
        // Keeps just the update that ends the run; other updates are dropped, so end stays empty
        // until then.
        auto Keep = [&end](RunUpdate u) {
            if (u.ended)
                end = u;
        };
        Keep(run.Start(now, job));
        CTftpReceiver receiver;
        CTftpReceiver::Settings rs;
        // Shorter than the server's first wait of 1000 ms, so the client's own repeats are
        // exercised along with the server's.
        rs.timeoutMs = 700;
        rs.maxRetries = 8;
        // A generator of its own with a fixed seed keeps the pattern of losses repeatable and
        // independent of the image bytes.
        std::mt19937 lose(11);
        int lost = 0;
        auto Lost = [&] {
            const bool l = lose() % 20 == 0; // 5 %
            lost += l;
            return l;
        };
        // Boot loader: BOOTP request; the reply's siaddr and file start its read.
        const auto request = BootpRequest(MAC);
        // The BOOTP exchange is passed on directly and without loss; datagrams are dropped from
        // the read request onward, in both directions.
        Keep(run.OnDatagram(now, ESocket::Bootp, 0, 68, request.data(), request.size()));
        ASSERT_EQ(t.sent.size(), 1u);
        BootpReply reply;
        ASSERT_TRUE(ParseBootpReply(t.sent[0].bytes.data(), t.sent[0].bytes.size(), 0, MAC, reply));
        t.sent.clear();
        EXPECT_EQ(reply.file, path);
        EXPECT_EQ(reply.bootFileBlocks, 70000 / 512 + 1);
        // The run works with addresses in network byte order, while devsim's reply and receiver
        // use host order.
        const uint32_t serverHost = ntohl(SERVER);
        ASSERT_EQ(reply.siaddr, serverHost);
        // The sender port the receiver sees on DATA packets. It must differ from 69, because the
        // loop tells the two server sockets apart by that port.
        constexpr uint16_t transferPort = 40000;
        std::deque<CTftpReceiver::Output> toServer;
        toServer.push_back(receiver.Start(now, reply.siaddr, 69, reply.file, rs));
        // The step limit keeps a transfer that no longer makes progress from looping forever; the
        // checks after the loop then fail.
        for (int step = 0; step < 200000 && run.Running(); ++step) {
            while (!toServer.empty()) {
                CTftpReceiver::Output o = toServer.front();
                toServer.pop_front();
                // An empty output means the receiver had nothing to send. It is tested first, so
                // it neither uses up a random number nor counts as a loss.
                if (o.bytes.empty() || Lost())
                    continue;
                const ESocket s = o.port == 69 ? ESocket::Tftp : ESocket::Transfer;
                Keep(run.OnDatagram(now, s, CLIENT, CLIENT_PORT, o.bytes.data(), o.bytes.size()));
            }
            while (!t.sent.empty()) {
                Sent d = t.sent.front();
                t.sent.pop_front();
                if (Lost())
                    continue;
                toServer.push_back(receiver.OnDatagram(now, serverHost, transferPort,
                                                       d.bytes.data(), d.bytes.size()));
            }
            // The clock stands still while datagrams are being passed on. It moves by 10 ms just
            // when both queues are empty, and then both sides get a tick so that their timeouts
            // can bring the transfer back to life.
            if (!toServer.empty())
                continue;
            now += 10;
            Keep(run.OnTick(now));
            toServer.push_back(receiver.OnTimer(now));
        }
        EXPECT_TRUE(end.ended);
        EXPECT_TRUE(end.succeeded) << (end.message ? end.message->text : "");
        EXPECT_EQ(receiver.State(), CTftpReceiver::EState::Done) << receiver.FailureReason();
        EXPECT_EQ(receiver.Image(), plain);
        // Guards the test itself: without a real loss and a real resend, a success would say
        // nothing about recovery.
        EXPECT_GT(lost, 0);
        EXPECT_GT(run.Retransmissions(), 0);
        // The file on disk is only read.
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> after((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        EXPECT_EQ(CSha256::HexDigest(after.data(), after.size()), before);
    }
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

} // namespace

// The BOOTP reply built over the request, and the TFTP packets of the read server.

#include "upgrade/engine/bootp_packet.h"
#include "upgrade/engine/tftp_packet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

using namespace qvl::firmware;

namespace {

// The result is in network byte order, so its bytes lie in memory in the order of the dotted text,
// as they do in a packet.
uint32_t Ip(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// A boot loader's request as devsim and most DHCP clients send it: 300 bytes, the cookie and
// one option.
std::vector<uint8_t> Request(uint8_t htype = 1, uint8_t hlen = 6) {
    // The buffer has the size of the reply and not of the 300 byte request, because
    // BuildBootpReply writes over the request in place and the reply is longer.
    std::vector<uint8_t> p(PACKET_SIZE, 0);
    p[0] = 1;
    p[1] = htype;
    p[2] = hlen;
    p[3] = 1; // hops
    // Transaction id, seconds and flags are not zero, so the test of the reply notices if one of
    // them is cleared.
    const uint8_t xidSecsFlags[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x05, 0x80, 0x00};
    std::memcpy(&p[4], xidSecsFlags, sizeof xidSecsFlags);
    const uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(&p[28], mac, 6);
    std::memcpy(&p[44], "sname", 5);
    const uint8_t cookie[] = {0x63, 0x82, 0x53, 0x63, 53, 1, 1, 255};
    std::memcpy(&p[236], cookie, sizeof cookie);
    return p;
}

// 236 bytes are the fixed BOOTP header, so a request without cookie or options still counts and
// one byte less does not. A foreign hardware type has a result of its own, while a wrong address
// length is simply not BOOTP.
TEST(BootpPacket, ClassifiesRequests) {
    MacAddress mac{};
    std::vector<uint8_t> r = Request();
    EXPECT_EQ(ClassifyBootpRequest(r.data(), 300, mac), EBootpRequest::Request);
    EXPECT_EQ(mac, (MacAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(ClassifyBootpRequest(r.data(), 236, mac), EBootpRequest::Request);
    EXPECT_EQ(ClassifyBootpRequest(r.data(), 235, mac), EBootpRequest::NotBootp);
    EXPECT_EQ(ClassifyBootpRequest(Request(6).data(), 300, mac), EBootpRequest::NotEthernet);
    EXPECT_EQ(ClassifyBootpRequest(Request(1, 16).data(), 300, mac), EBootpRequest::NotBootp);
    r[0] = 2; // a reply (another server's) is no request
    EXPECT_EQ(ClassifyBootpRequest(r.data(), 300, mac), EBootpRequest::NotBootp);
}

TEST(BootpPacket, ReplyBytesOverTheRequest) {
    const std::vector<uint8_t> request = Request();
    std::vector<uint8_t> p = request;
    const std::string path = "/srv/fw/qev-c3210.bi"; // 20 characters
    ASSERT_EQ(path.size(), 20u);
    ASSERT_EQ(BuildBootpReply(p.data(), Ip("192.168.0.50"), Ip("192.168.0.2"), path, 2), 516u);

    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(std::vector<uint8_t>(&p[16], &p[20]), (std::vector<uint8_t>{0xC0, 0xA8, 0x00, 0x32}));
    EXPECT_EQ(std::vector<uint8_t>(&p[20], &p[24]), (std::vector<uint8_t>{0xC0, 0xA8, 0x00, 0x02}));
    EXPECT_EQ(std::string(&p[108], &p[128]), path);
    EXPECT_EQ(p[128], 0);
    const std::vector<uint8_t> options = {53,  1, 2, 54, 4, 0xC0, 0xA8, 0x00, 0x02, 1, 4, 255, 255,
                                          255, 0, 3, 4,  0, 0,    0,    0,    13,   2, 0, 2,   255};
    EXPECT_EQ(std::vector<uint8_t>(&p[240], &p[266]), options);
    // Every other byte as received: htype .. flags, ciaddr, giaddr, chaddr, sname, the rest of
    // the file field, the cookie and what follows the options.
    for (std::size_t i = 1; i < PACKET_SIZE; ++i) {
        // The bytes a reply may change: both addresses at 16 to 23, the 20 characters of the path
        // from 108, and the options. Byte 0 changes as well and is left out by starting at 1.
        const bool set = (i >= 16 && i < 24) || (i >= 108 && i < 128) || (i >= 240 && i < 266);
        if (!set) {
            EXPECT_EQ(p[i], request[i]) << "byte " << i;
        }
    }
}

TEST(BootpPacket, FileFieldKeepsTheRequestsBytesAfterThePath) {
    std::vector<uint8_t> p = Request();
    // Position 128 is the first byte after a 20 character path at 108. It must survive, which
    // shows that no NUL is written behind the path.
    p[128] = 0x77;
    BuildBootpReply(p.data(), 0, 0, std::string(20, 'a'), 1);
    EXPECT_EQ(p[127], 'a');
    EXPECT_EQ(p[128], 0x77);
    // A path of the field's full size fills it; a longer one never runs past it.
    p = Request();
    BuildBootpReply(p.data(), 0, 0, std::string(140, 'b'), 1);
    // The file field covers 128 bytes, 108 to 235, so a path of 140 characters loses its last 12.
    // Byte 236 is the first of the cookie and must be untouched.
    EXPECT_EQ(p[235], 'b');
    EXPECT_EQ(p[236], 0x63);
}

TEST(BootpPacket, BootFileSizeInBlocks) {
    struct Case {
        uint16_t blocks;
        uint8_t hi, lo;
    } cases[] = {{2, 0, 2}, {1, 0, 1}, {391, 1, 135}};
    for (const Case& c : cases) {
        std::vector<uint8_t> p = Request();
        BuildBootpReply(p.data(), 0, 0, "f", c.blocks);
        // The size option starts at 261 with its number and length, so its value is at 263 and
        // 264, high byte first: 391 is 1 * 256 + 135.
        EXPECT_EQ(p[263], c.hi) << c.blocks;
        EXPECT_EQ(p[264], c.lo) << c.blocks;
    }
}

std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b)
        v.push_back(uint8_t(x));
    return v;
}

TEST(TftpPacket, ParsesRequests) {
    // A packet and the fields expected from it. Opcode and numbers are two bytes each, high byte
    // first, so 1, 2 is block 258, and a packet that starts with 1, 4 is not an ACK although its
    // second byte is 4.
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        uint16_t opcode, block, error;
        std::string text, mode;
    } cases[] = {
        {Bytes({0, 1, 'a', '.', 'b', 0, 'o', 'c', 't', 'e', 't', 0}), true, 1, 0, 0, "a.b",
         "octet"},
        {Bytes({0, 1, 'a', 0, 'o', 'c'}), false, 0, 0, 0, "", ""}, // mode without its NUL
        {Bytes({0, 1, 'a', 'b', 'c', 'd'}), false, 0, 0, 0, "", ""},
        {Bytes({0, 4, 0x01, 0x02}), true, 4, 0x0102, 0, "", ""},
        {Bytes({0, 4, 0x01}), false, 0, 0, 0, "", ""},
        {Bytes({0, 5, 0, 3, 'f', 'u', 'l', 'l', 0}), true, 5, 0, 3, "full", ""},
        {Bytes({0, 5, 0, 2, 'n', 'o'}), true, 5, 0, 2, "no", ""}, // NUL missing: taken anyway
        {Bytes({0, 2, 'a', 0, 'o', 0}), false, 0, 0, 0, "", ""},  // write request
        {Bytes({0, 3, 0, 1, 'x'}), false, 0, 0, 0, "", ""},       // DATA
        {Bytes({1, 4, 0, 1}), false, 0, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        TftpPacket p;
        ASSERT_EQ(ParseTftpPacket(c.bytes.data(), c.bytes.size(), p), c.ok) << c.bytes.size();
        // The fields mean nothing after a refusal, so they are not compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(p.opcode, c.opcode);
        EXPECT_EQ(p.block, c.block);
        EXPECT_EQ(p.errorCode, c.error);
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.mode, c.mode);
    }
}

TEST(TftpPacket, BuildsDataAndError) {
    uint8_t out[TFTP_DATA_HEADER + TFTP_BLOCK_SIZE];
    const std::vector<uint8_t> data(600, 0xAB);
    // 600 bytes are offered but a block carries at most 512, which with the 4 header bytes makes
    // 516. Position 515 is therefore the last one written.
    EXPECT_EQ(BuildTftpData(out, 0x0203, data.data(), 600), 516u);
    EXPECT_EQ(Bytes({out[0], out[1], out[2], out[3], out[4], out[515]}),
              Bytes({0, 3, 2, 3, 0xAB, 0xAB}));
    // An image that fills its last block exactly is ended by an empty one. That packet is the bare
    // header, and no data pointer is needed for it.
    EXPECT_EQ(BuildTftpData(out, 3, nullptr, 0), 4u);
    EXPECT_EQ(BuildTftpError(5, "Unknown transfer ID"),
              Bytes({0,   5,   0,   5,   'U', 'n', 'k', 'n', 'o', 'w', 'n', ' ',
                     't', 'r', 'a', 'n', 's', 'f', 'e', 'r', ' ', 'I', 'D', 0}));
}

} // namespace

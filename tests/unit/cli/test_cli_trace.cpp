// --trace: the bytes a trace keeps (never the device password), the pcap records Wireshark
// reads, and the decoded lines of "--trace -".
#include "cli/cli_trace.h"

#include "protocol/config_record.h"
#include "protocol/message.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace qvl::protocol;
using qvlctl::TraceEndpoint;

namespace {

constexpr uint16_t PASSWORD = 4321;

std::vector<uint8_t> Configuration(uint8_t type, std::size_t length = REQUEST_LENGTH) {
    std::vector<uint8_t> d(REQUEST_LENGTH, 0);
    std::memcpy(d.data(), PROTOCOL_TAG, TAG_LENGTH);
    d[OFFSET_TYPE] = type;
    std::memcpy(d.data() + 10, "LINE-3", 6);
    SetDevicePassword(d.data(), PASSWORD);
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x00, 0x00, 0x05};
    std::memcpy(d.data() + ID_MAC_OFFSET, mac, 6);
    d.resize(length);
    return d;
}

// The password bytes of the trace's copy.
uint16_t TracedPassword(const std::vector<uint8_t>& d) {
    return GetDevicePassword(qvlctl::TraceBytes(d.data(), d.size()).data());
}

} // namespace

TEST(CliTrace, ThePasswordIsZeroInEveryDatagramThatCarriesIt) {
    // The setup request and every reply that carries the configuration, high bits of the type
    // byte set or not.
    for (const uint8_t type : {MSG_SETUP_REQUEST, MSG_DEVICE_INFO, MSG_SETUP_ACK, MSG_RESET_ACK,
                               MSG_REBOOT_ACK, uint8_t(0x31), uint8_t(0xF3)}) {
        const std::vector<uint8_t> d = Configuration(type);
        EXPECT_EQ(TracedPassword(d), 0) << "type " << int(type);
        std::vector<uint8_t> traced = qvlctl::TraceBytes(d.data(), d.size());
        traced[22] = d[22];
        traced[23] = d[23];
        EXPECT_EQ(traced, d) << "type " << int(type) << ": only the password bytes change";
    }
    // A short reply that still reaches the password's bytes, or only the first of them.
    EXPECT_EQ(TracedPassword(Configuration(MSG_DEVICE_INFO, 24)), 0);
    const std::vector<uint8_t> cut = Configuration(MSG_DEVICE_INFO, 23);
    std::vector<uint8_t> tracedCut = qvlctl::TraceBytes(cut.data(), cut.size());
    EXPECT_EQ(tracedCut[22], 0);
    tracedCut[22] = cut[22];
    EXPECT_EQ(tracedCut, cut);
}

TEST(CliTrace, OtherDatagramsAreKeptAsTheyAre) {
    // Identification requests carry the name there; other bytes at 22..23 are not a password.
    for (const uint8_t type : {MSG_RESET_REQUEST, MSG_REBOOT_REQUEST, MSG_UPGRADE_REQUEST}) {
        const std::vector<uint8_t> d = Configuration(type);
        EXPECT_EQ(qvlctl::TraceBytes(d.data(), d.size()), d) << "type " << int(type);
    }
    std::vector<uint8_t> untagged = Configuration(MSG_SETUP_REQUEST);
    untagged[0] = 'X'; // a TFTP data block, say
    EXPECT_EQ(qvlctl::TraceBytes(untagged.data(), untagged.size()), untagged);
    const std::vector<uint8_t> tooShort = Configuration(MSG_DEVICE_INFO, 22);
    EXPECT_EQ(qvlctl::TraceBytes(tooShort.data(), tooShort.size()), tooShort);
}

TEST(CliTrace, PcapRecordIsAnIpv4UdpPacket) {
    const std::vector<uint8_t> header = qvlctl::PcapFileHeader();
    ASSERT_EQ(header.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.begin() + 4),
              (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(header[20], 101); // raw IPv4

    const std::vector<uint8_t> payload = {'Q', 'E', 'V', '-', 'C', 'X', 'X', 'X', 0};
    const TraceEndpoint from{0x0A4D0001, 25125}, to{0x0A4D0101, 25124};
    const std::vector<uint8_t> r = qvlctl::PcapRecord(1'700'000'000'123'456, from, to, payload);
    ASSERT_EQ(r.size(), 16u + 20 + 8 + payload.size());
    EXPECT_EQ(r[0] | r[1] << 8 | r[2] << 16 | uint32_t(r[3]) << 24, 1'700'000'000u);
    EXPECT_EQ(r[4] | r[5] << 8 | r[6] << 16, 123'456);
    EXPECT_EQ(r[8], 37); // captured and original length
    EXPECT_EQ(r[12], 37);
    const uint8_t* ip = r.data() + 16;
    EXPECT_EQ(ip[0], 0x45);
    EXPECT_EQ(ip[2] << 8 | ip[3], 37);
    EXPECT_EQ(ip[9], 17);
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += uint32_t(ip[i] << 8 | ip[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu) << "the IPv4 header checksum";
    EXPECT_EQ(std::vector<uint8_t>(ip + 12, ip + 20),
              (std::vector<uint8_t>{10, 77, 0, 1, 10, 77, 1, 1}));
    const uint8_t* udp = ip + 20;
    EXPECT_EQ(udp[0] << 8 | udp[1], 25125);
    EXPECT_EQ(udp[2] << 8 | udp[3], 25124);
    EXPECT_EQ(udp[4] << 8 | udp[5], 17);
    EXPECT_EQ(std::vector<uint8_t>(udp + 8, udp + 8 + payload.size()), payload);
}

TEST(CliTrace, LinesNameTheMessageAndTheDevice) {
    const TraceEndpoint pc{0x0A4D0001, 25125}, dev{0x0A4D0101, 25124};
    std::vector<uint8_t> reply = Configuration(MSG_DEVICE_INFO);
    reply[12] = 0x1B; // a control character from the device is not written as it is
    struct Case {
        bool bSent;
        std::vector<uint8_t> bytes;
        TraceEndpoint from, to;
        std::string line;
    };
    const std::vector<uint8_t> query = {'Q', 'E', 'V', '-', 'C', 'X', 'X', 'X', 0};
    const std::vector<uint8_t> tftpData = {0, 3, 0, 7, 1, 2, 3};
    const std::vector<uint8_t> bootp(300, 1);
    const Case cases[] = {
        {true, query, pc, dev, "sent 10.77.0.1:25125 > 10.77.1.1:25124 9 bytes: query"},
        {false, reply, dev, pc,
         "received 10.77.1.1:25124 > 10.77.0.1:25125 212 bytes: device information "
         "'LI\\x1BE-3' 00-1A-2B-00-00-05"},
        {true, Configuration(MSG_REBOOT_REQUEST), pc, dev,
         "sent 10.77.0.1:25125 > 10.77.1.1:25124 212 bytes: reboot request 'LINE-3' "
         "00-1A-2B-00-00-05"},
        {false,
         {'Q', 'E', 'V', '-', 'C', 'X', 'X', 'X', 7},
         dev,
         pc,
         "received 10.77.1.1:25124 > 10.77.0.1:25125 9 bytes: device protocol, unknown type 7"},
        {false,
         bootp,
         {0, 68},
         {0xFFFFFFFF, 67},
         "received 0.0.0.0:68 > 255.255.255.255:67 300 bytes: BOOTP request"},
        {true,
         tftpData,
         pc,
         {0x0A4D0101, 2049},
         "sent 10.77.0.1:25125 > 10.77.1.1:2049 7 bytes: TFTP data block 7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvlctl::TraceLine(c.bSent, c.from, c.to, c.bytes), c.line);
}

TEST(CliTrace, AFileTraceHoldsTheRecordsWithoutThePassword) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.pcap"));
    const std::vector<uint8_t> setup = Configuration(MSG_SETUP_REQUEST);
    {
        qvlctl::CDatagramTrace trace;
        QString error;
        ASSERT_TRUE(trace.Open(path, error)) << error.toStdString();
        trace.Record(true, {0x0A4D0001, 25125}, {0x0A4D0101, 25124}, setup.data(), setup.size());
    }
    std::ifstream in(path.toStdString(), std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 24u + 16 + 28 + REQUEST_LENGTH);
    const uint8_t* payload = file.data() + 24 + 16 + 28;
    EXPECT_EQ(GetDevicePassword(payload), 0);
    EXPECT_EQ(std::memcmp(payload, setup.data(), 22), 0);

    qvlctl::CDatagramTrace unwritable;
    QString error;
    EXPECT_FALSE(unwritable.Open(dir.filePath(QStringLiteral("no/such/folder/run.pcap")), error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("--trace: cannot write "))) << error.toStdString();
}

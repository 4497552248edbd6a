/*
 * Checks the fixed-length byte record that devsim and the program exchange, from both ends.
 * Sample() supplies the settings, BuildRecord turns them and a message type into bytes, and
 * ParseRecord turns bytes back into settings. The tests pin the byte positions, then the round
 * trip, then how a setup request merges into the current settings through ApplySetup and
 * KeepSetupKey. The last test crosses over: the protocol accessors read what BuildRecord wrote and
 * ParseRecord reads what the protocol setters wrote, so a layout error shared by devsim's own two
 * functions still shows.
 */
#include "protocol/config_record.h"
#include "protocol/message.h"
#include "record.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qvl::devsim;

namespace {

// The flags mix true and false, and numbers such as 1234 (0x04D2) have unequal high and low bytes,
// so that a swapped field or a wrong byte order shows up in the tests. Changing a value here means
// changing the literal bytes expected in FieldsStandAtTheirOffsets.
DeviceSettings Sample() {
    DeviceSettings s;
    s.name = "LINE-7";
    s.mac = {0x00, 0x0A, 0xFF, 0x10, 0x01, 0xB2};
    s.ip = 0xAC1F0105;       // 172.31.1.5
    s.staticIp = 0xC0A80032; // 192.168.0.50
    s.netmask = 0xFFFFFF00;
    s.gateway = 0xC0A80001;
    s.dns = 0x08080808;
    s.clientMode = true;
    s.dhcp = true;
    s.udp = true;
    s.tcp = false;
    s.multicast = false;
    s.broadcast = true;
    s.autoConnect = true;
    s.dataPort = 4001;
    s.clientIp = 0x0A000001;
    s.clientPort = 502;
    s.keepAlive = 3;
    s.maxConnection = 5;
    s.heartBeat = true;
    s.password = 1234;
    s.firmware = 1105;
    s.baudIndex = 5;     // 9600
    s.dataBitsIndex = 3; // 8 bits
    s.parityIndex = 2;   // none
    s.flowIndex = 2;     // none
    s.stopBitsIndex = 0; // 1 bit
    s.transmitTime = 1000;
    // Start and end differ by 10 in each of the eight rows, so reading one table for the other is
    // noticed.
    s.uidStart = {1, 2, 3, 4, 5, 6, 7, 8};
    s.uidEnd = {11, 12, 13, 14, 15, 16, 17, 18};
    // These two tables are indexed 0 to 6, because row 0 of the protocol's eight rows is the
    // client IP and client port. Setting the first address and the last port fixes both ends of
    // the block.
    s.uidIp[0] = 0x0A000002;
    s.uidPort[6] = 65535;
    s.module = "QEV-M4100";
    s.deviceType = 5;
    s.systemMode = 2;
    s.polling = 1;
    s.checksum = true;
    s.slaveId = 17;
    s.diStatus = 0x00F0;
    s.doStatus = 0x000F;
    s.powerOnOutput = 0x1234;
    s.safeOnOutput = 0;
    s.channels[0] = 0x0102;
    s.channels[15] = 0xFFFE;
    s.connectionState = 1;
    return s;
}

// The offsets are plain numbers rather than the OFF_ constants, so a constant moved by mistake
// fails here instead of moving the expectation with it. Multi-byte numbers stand high byte first.
TEST(Record, FieldsStandAtTheirOffsets) {
    const Record r = BuildRecord(Sample(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()), 8), "QEV-CXXX");
    EXPECT_EQ(r[8], 1);
    EXPECT_EQ(r[9], 0x02); // auto connect
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[10]), 6), "LINE-7");
    EXPECT_EQ(r[16], 0); // rest of the name field
    // keep-alive 3, maximum connection 5, heart beat on
    EXPECT_EQ(r[21], 0xAB);
    // Password 1234 is 0x04D2 and firmware 1105 is 0x0451, each split over two bytes.
    EXPECT_EQ(r[22], 0x04);
    EXPECT_EQ(r[23], 0xD2);
    EXPECT_EQ(r[24], 0x04);
    EXPECT_EQ(r[25], 0x51);
    EXPECT_EQ(r[26], 0x00);
    EXPECT_EQ(r[28], 0xFF);
    EXPECT_EQ(r[31], 0xB2);
    // client, DHCP, UDP and broadcast on; TCP and multicast off
    EXPECT_EQ(r[32], 0xC9);
    EXPECT_EQ(r[33], 0);
    const uint8_t ip[] = {172, 31, 1, 5}, staticIp[] = {192, 168, 0, 50};
    EXPECT_TRUE(std::equal(ip, ip + 4, &r[34]));
    EXPECT_TRUE(std::equal(staticIp, staticIp + 4, &r[38]));
    EXPECT_EQ((r[42] << 8) | r[43], 4001);
    EXPECT_EQ((r[44] << 8) | r[45], 25122);
    EXPECT_EQ((r[46] << 8) | r[47], 25123);
    EXPECT_EQ(r[48], 10);
    EXPECT_EQ(r[51], 1);
    EXPECT_EQ((r[52] << 8) | r[53], 502);
    EXPECT_EQ(r[56], 255);
    EXPECT_EQ(r[57], 0);
    EXPECT_EQ(r[61], 1);
    EXPECT_EQ(r[62], 8);
    // The data bits index fills the low bits and the baud index starts at bit 3: 5 * 8 + 3 = 0x2B.
    EXPECT_EQ(r[66], 0x2B); // 9600, 8 data bits
    EXPECT_EQ(r[67], 0x48); // parity none, flow none, 1 stop bit
    EXPECT_EQ(r[68], 0);
    EXPECT_EQ(r[69], 1); // a client is connected
    EXPECT_EQ((r[70] << 8) | r[71], 1000);
    EXPECT_EQ(r[72], 1);
    EXPECT_EQ(r[79], 8);
    EXPECT_EQ(r[80], 11);
    EXPECT_EQ(r[87], 18);
    EXPECT_EQ(r[88], 10);
    EXPECT_EQ(r[91], 2);
    // Seven four-byte addresses from 88 reach up to 115, so the ports start at 116 and port index
    // 6 stands at 116 + 6 * 2 = 128.
    EXPECT_EQ((r[128] << 8) | r[129], 65535);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[130])), "QEV-M4100");
    // type 5, system mode 2, polling 1, checksum on
    EXPECT_EQ(r[142], 0x05 | 0x10 | 0x20 | 0x80);
    EXPECT_EQ(r[143], 17);
    // Output words are stored inverted, with the two hex digits of each byte swapped: 0x1234
    // inverted is 0xEDCB, which becomes DE BC.
    EXPECT_EQ(r[148], 0xDE); // output word 0x1234
    EXPECT_EQ(r[149], 0xBC);
    EXPECT_EQ(r[152], 0xFF); // output word 0
    EXPECT_EQ(r[153], 0xFF);
    EXPECT_EQ(r[156], 0x01);
    EXPECT_EQ(r[157], 0x02);
    // Sixteen two-byte channels start at 156, so channel 15 is at 156 + 15 * 2 = 186. What follows
    // in the record must be zero.
    EXPECT_EQ((r[186] << 8) | r[187], 0xFFFE);
    for (std::size_t i = 188; i < RECORD_LENGTH; ++i)
        EXPECT_EQ(r[i], 0) << "byte " << i;
}

TEST(Record, ParseReadsBackWhatBuildWrote) {
    const Record r = BuildRecord(Sample(), 3);
    // The message type is not part of the settings, so it is passed again. Comparing whole records
    // covers every byte: a field that ParseRecord skipped would come back with its default and
    // differ wherever the sample holds another value.
    const Record again = BuildRecord(ParseRecord(r.data()), 3);
    EXPECT_EQ(r, again);
    EXPECT_EQ(LoadOutputWord(&r[OFF_DI_STATUS]), 0x00F0);
}

// The name field runs from byte 10 to byte 20. A name of eleven characters leaves no room for a
// terminating zero, so 'K' is directly followed by the packed keep-alive byte, and ParseRecord
// must stop by length instead of looking for a zero.
TEST(Record, AnElevenByteNameFillsItsFieldAndNoMore) {
    DeviceSettings s = Sample();
    s.name = "ABCDEFGHIJK";
    const Record r = BuildRecord(s, 1);
    EXPECT_EQ(r[20], 'K');
    EXPECT_EQ(r[21], 0xAB);
    EXPECT_EQ(ParseRecord(r.data()).name, "ABCDEFGHIJK");
}

TEST(Record, SetupChangesSettingsButNotWhatTheDeviceOwns) {
    DeviceSettings current = Sample();
    // Starts from the defaults, not from a copy of current, so what the device owns differs
    // between the two and a value wrongly taken from the request is visible.
    DeviceSettings requested;
    requested.name = "NEW";
    requested.mac = {9, 9, 9, 9, 9, 9};
    requested.ip = 0x01020304;
    requested.staticIp = 0xAC1F0909;
    requested.dataPort = 5000;
    requested.password = 4321;
    requested.firmware = 1;
    requested.module = "";
    requested.deviceType = 0;
    requested.connectionState = 0;
    requested.baudIndex = 1;

    // The name, static IP, data port and baud rate come from the request. The MAC, current IP,
    // password, firmware, module, device type, connection state and input status stay as they
    // were, whatever the request carries.
    const DeviceSettings next = ApplySetup(current, requested);
    EXPECT_EQ(next.name, "NEW");
    EXPECT_EQ(next.staticIp, 0xAC1F0909u);
    EXPECT_EQ(next.dataPort, 5000);
    EXPECT_EQ(next.baudIndex, 1);
    EXPECT_EQ(next.mac, current.mac);
    EXPECT_EQ(next.ip, current.ip);
    EXPECT_EQ(next.password, current.password);
    EXPECT_EQ(next.firmware, current.firmware);
    EXPECT_EQ(next.module, current.module);
    EXPECT_EQ(next.deviceType, current.deviceType);
    EXPECT_EQ(next.connectionState, current.connectionState);
    EXPECT_EQ(next.diStatus, current.diStatus);
}

// The ignore-setup fault: the one key keeps its value, the rest of the setup applies.
TEST(Record, AnIgnoredSetupKeyKeepsItsValueAlone) {
    const DeviceSettings current = Sample();
    DeviceSettings requested = current;
    requested.gateway = 0x0A000001;
    requested.dns = 0x0A000002;
    DeviceSettings next = ApplySetup(current, requested);
    KeepSetupKey(next, current, "gw");
    EXPECT_EQ(next.gateway, current.gateway);
    EXPECT_EQ(next.dns, 0x0A000002u);
    // Only keys that a setup can change make sense here; "ip" is refused, and ApplySetup keeps the
    // current IP anyway.
    EXPECT_TRUE(IsKeptSetupKey("client-port"));
    EXPECT_FALSE(IsKeptSetupKey("ip"));
}

// The other end's reading: the program's own accessors take from devsim's reply what devsim
// put in, and devsim takes from a request built with the program's setters what they wrote.
TEST(Record, TheProgramAndDevsimReadEachOthersFields) {
    namespace p = qvl::protocol;
    using F = p::ConfigDatagram;
    const DeviceSettings s = Sample();
    const Record r = BuildRecord(s, p::MSG_DEVICE_INFO);
    const uint8_t* d = r.data();
    EXPECT_TRUE(p::HasProtocolTag(d));
    EXPECT_EQ(p::MessageType(d), p::MSG_DEVICE_INFO);
    EXPECT_EQ(p::DeviceNameText(d, 0), s.name);
    // MacText takes a pointer to the field itself, unlike the accessors around it, which take the
    // start of the record.
    EXPECT_EQ(p::MacText(d + F::MAC.m_nOffset), FormatMac(s.mac));
    EXPECT_EQ(p::GetMode(d), s.clientMode);
    EXPECT_EQ(p::GetDhcp(d), s.dhcp);
    EXPECT_EQ(p::GetUdp(d), s.udp);
    EXPECT_EQ(p::GetTcp(d), s.tcp);
    EXPECT_EQ(p::GetMulticast(d), s.multicast);
    EXPECT_EQ(p::GetBroadcast(d), s.broadcast);
    EXPECT_EQ(p::GetAutoConnect(d), s.autoConnect);
    EXPECT_EQ(p::Ipv4Text(d, F::DYNAMIC_IP), FormatIpv4(s.ip));
    EXPECT_EQ(p::Ipv4Text(d, F::STATIC_IP), FormatIpv4(s.staticIp));
    EXPECT_EQ(p::Ipv4Text(d, F::NETMASK), FormatIpv4(s.netmask));
    EXPECT_EQ(p::Ipv4Text(d, F::GATEWAY), FormatIpv4(s.gateway));
    EXPECT_EQ(p::Ipv4Text(d, F::DNS), FormatIpv4(s.dns));
    EXPECT_EQ(p::Ipv4Text(d, F::CLIENT_IP), FormatIpv4(s.clientIp));
    EXPECT_EQ(p::GetDataPort(d), s.dataPort);
    EXPECT_EQ(p::GetClientPort(d), s.clientPort);
    EXPECT_EQ(p::GetListPort(d), s.clientPort); // a client lists its client port
    EXPECT_EQ(p::GetKeepAlive(d), s.keepAlive);
    EXPECT_EQ(p::GetMaxConnection(d), s.maxConnection);
    EXPECT_EQ(p::GetHeartBeat(d), s.heartBeat);
    EXPECT_EQ(p::GetDevicePassword(d), s.password);
    EXPECT_EQ(p::GetFirmwareVersion(d), s.firmware);
    EXPECT_EQ(p::GetBaudRate(d), s.baudIndex);
    EXPECT_EQ(p::GetDataBits(d), s.dataBitsIndex);
    EXPECT_EQ(p::GetParity(d), s.parityIndex);
    EXPECT_EQ(p::GetStopBits(d), s.stopBitsIndex);
    EXPECT_EQ(p::GetFlowControl(d), s.flowIndex);
    EXPECT_EQ(p::GetConnectionState(d), s.connectionState);
    EXPECT_EQ(p::GetTransmitTime(d), s.transmitTime);
    // Row 0 has its own start and end but shares the client's address and port. Later rows are
    // shifted by one in the settings: row 7 reads uidIp[6] and uidPort[6], which is 65535.
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(p::GetUidStart(d, row), s.uidStart[row]) << row;
        EXPECT_EQ(p::GetUidEnd(d, row), s.uidEnd[row]) << row;
        EXPECT_EQ(p::Ipv4Text(d, F::UidIp(row)),
                  FormatIpv4(row == 0 ? s.clientIp : s.uidIp[row - 1]))
            << row;
        EXPECT_EQ(p::GetUidPort(d, row), row == 0 ? s.clientPort : s.uidPort[row - 1]) << row;
    }
    EXPECT_EQ(p::ModuleNameText(d), s.module);
    EXPECT_EQ(p::GetDeviceType(d), s.deviceType);
    EXPECT_EQ(p::GetSystemMode(d), s.systemMode);
    EXPECT_EQ(p::GetPolling(d), s.polling);
    EXPECT_EQ(p::GetChecksum(d), s.checksum);
    EXPECT_EQ(p::GetSlaveId(d), s.slaveId);
    EXPECT_EQ(p::GetOutputWord(d, F::DI_STATUS), s.diStatus);
    EXPECT_EQ(p::GetOutputWord(d, F::DO_STATUS), s.doStatus);
    EXPECT_EQ(p::GetOutputWord(d, F::POWER_ON_OUTPUT), s.powerOnOutput);
    EXPECT_EQ(p::GetOutputWord(d, F::SAFE_ON_OUTPUT), s.safeOnOutput);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(p::GetChannel(d, c), s.channels[c]) << c;

    // A setup request as the program builds it, every field unlike devsim's defaults.
    uint8_t q[RECORD_LENGTH] = {};
    std::memcpy(q, p::PROTOCOL_TAG, p::TAG_LENGTH);
    q[8] = p::MSG_SETUP_REQUEST;
    // The auto-connect flag lives in this same byte (0x02 in the first test), so this assignment
    // has to come before SetAutoConnect or it would erase the flag.
    q[9] = 1;
    // Exactly eleven bytes, without the terminating zero, fill the name field to its end.
    std::memcpy(q + 10, "DOCK-PRN-B1", 11);
    // The MAC is copied from the reply, so the parsed request must give back the sample's MAC.
    std::memcpy(q + 26, d + 26, 6);
    p::SetAutoConnect(q, true);
    p::SetMode(q, true);
    p::SetDhcp(q, true);
    p::SetUdp(q, true);
    p::SetTcp(q, false);
    p::SetMulticast(q, false);
    p::SetBroadcast(q, false);
    p::SetIpv4(q, F::STATIC_IP, 0x0A4D0909);
    p::SetIpv4(q, F::NETMASK, 0xFFFFFFF0);
    p::SetIpv4(q, F::GATEWAY, 0x0A4D0001);
    p::SetIpv4(q, F::DNS, 0x0A4D0002);
    p::SetDataPort(q, 9100);
    p::SetIpv4(q, F::CLIENT_IP, 0x0A4D0003);
    p::SetClientPort(q, 5000);
    // These three share byte 21. Both numbers are at the top of their bit ranges, 7 in three bits
    // and 15 in four, so a setter that spills over or clears its neighbours is caught.
    p::SetKeepAlive(q, 7);
    p::SetMaxConnection(q, 15);
    p::SetHeartBeat(q, true);
    p::SetDevicePassword(q, 4321);
    p::SetBaudRate(q, 8);
    p::SetDataBits(q, 0);
    p::SetParity(q, 1);
    p::SetStopBits(q, 2);
    p::SetFlowControl(q, 0);
    p::SetTransmitTime(q, 999);
    // The last row by protocol numbering: start and end come back at index 7, address and port at
    // index 6.
    p::SetUidStart(q, 7, 200);
    p::SetUidEnd(q, 7, 201);
    p::SetIpv4(q, F::UidIp(7), 0x0A4D0708);
    p::SetUidPort(q, 7, 7007);
    p::SetSystemMode(q, 3);
    p::SetPolling(q, 1);
    p::SetChecksum(q, 1);
    p::SetSlaveId(q, 247);
    p::SetOutputWord(q, F::POWER_ON_OUTPUT, 0xBEEF);
    p::SetOutputWord(q, F::SAFE_ON_OUTPUT, 0x0F0F);
    p::SetChannel(q, 15, 4242);

    const DeviceSettings t = ParseRecord(q);
    EXPECT_EQ(t.name, "DOCK-PRN-B1");
    EXPECT_EQ(t.mac, s.mac);
    EXPECT_TRUE(t.autoConnect);
    EXPECT_TRUE(t.clientMode);
    EXPECT_TRUE(t.dhcp);
    EXPECT_TRUE(t.udp);
    EXPECT_FALSE(t.tcp);
    EXPECT_FALSE(t.multicast);
    EXPECT_FALSE(t.broadcast);
    EXPECT_EQ(t.staticIp, 0x0A4D0909u);
    EXPECT_EQ(t.netmask, 0xFFFFFFF0u);
    EXPECT_EQ(t.gateway, 0x0A4D0001u);
    EXPECT_EQ(t.dns, 0x0A4D0002u);
    EXPECT_EQ(t.dataPort, 9100);
    EXPECT_EQ(t.clientIp, 0x0A4D0003u);
    EXPECT_EQ(t.clientPort, 5000);
    EXPECT_EQ(t.keepAlive, 7);
    EXPECT_EQ(t.maxConnection, 15);
    EXPECT_TRUE(t.heartBeat);
    EXPECT_EQ(t.password, 4321);
    EXPECT_EQ(t.baudIndex, 8);
    EXPECT_EQ(t.dataBitsIndex, 0);
    EXPECT_EQ(t.parityIndex, 1);
    EXPECT_EQ(t.stopBitsIndex, 2);
    EXPECT_EQ(t.flowIndex, 0);
    EXPECT_EQ(t.transmitTime, 999);
    EXPECT_EQ(t.uidStart[7], 200);
    EXPECT_EQ(t.uidEnd[7], 201);
    EXPECT_EQ(t.uidIp[6], 0x0A4D0708u);
    EXPECT_EQ(t.uidPort[6], 7007);
    EXPECT_EQ(t.systemMode, 3);
    EXPECT_EQ(t.polling, 1);
    EXPECT_TRUE(t.checksum);
    EXPECT_EQ(t.slaveId, 247);
    EXPECT_EQ(t.powerOnOutput, 0xBEEF);
    EXPECT_EQ(t.safeOnOutput, 0x0F0F);
    EXPECT_EQ(t.channels[15], 4242);
}

} // namespace

#include "record.h"

#include <gtest/gtest.h>

using namespace qvl::devsim;

namespace {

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
    s.uidStart = {1, 2, 3, 4, 5, 6, 7, 8};
    s.uidEnd = {11, 12, 13, 14, 15, 16, 17, 18};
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

TEST(Record, FieldsStandAtTheirOffsets) {
    const Record r = BuildRecord(Sample(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()), 8), "QEV-CXXX");
    EXPECT_EQ(r[8], 1);
    EXPECT_EQ(r[9], 0x02); // auto connect
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[10]), 6), "LINE-7");
    EXPECT_EQ(r[16], 0); // rest of the name field
    // keep-alive 3, maximum connection 5, heart beat on
    EXPECT_EQ(r[21], 0xAB);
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
    EXPECT_EQ((r[128] << 8) | r[129], 65535);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[130])), "QEV-M4100");
    // type 5, system mode 2, polling 1, checksum on
    EXPECT_EQ(r[142], 0x05 | 0x10 | 0x20 | 0x80);
    EXPECT_EQ(r[143], 17);
    EXPECT_EQ(r[148], 0xDE); // output word 0x1234
    EXPECT_EQ(r[149], 0xBC);
    EXPECT_EQ(r[152], 0xFF); // output word 0
    EXPECT_EQ(r[153], 0xFF);
    EXPECT_EQ(r[156], 0x01);
    EXPECT_EQ(r[157], 0x02);
    EXPECT_EQ((r[186] << 8) | r[187], 0xFFFE);
    for (std::size_t i = 188; i < RECORD_LENGTH; ++i)
        EXPECT_EQ(r[i], 0) << "byte " << i;
}

TEST(Record, ParseReadsBackWhatBuildWrote) {
    const Record r = BuildRecord(Sample(), 3);
    const Record again = BuildRecord(ParseRecord(r.data()), 3);
    EXPECT_EQ(r, again);
    EXPECT_EQ(LoadOutputWord(&r[OFF_DI_STATUS]), 0x00F0);
}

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

} // namespace

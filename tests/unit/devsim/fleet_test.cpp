// devsim's fleet: fleet-file lines, the flags that build a fleet, and the checks that keep a
// fleet from naming one address or MAC twice or leaving loopback.

#include "fleet.h"
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qvl::devsim;

namespace {

// The address given to the device at place 0. Expected addresses below are this value plus the
// place, so place 1 gives 0x0A4D0102 as long as the last byte stays below 255.
constexpr uint32_t BASE_IP = 0x0A4D0101; // 10.77.1.1
const MacAddress BASE_MAC{0x00, 0x1A, 0x2B, 0x00, 0x00, 0x01};

// Runs the fleet-file parser with a default-constructed DeviceEntry as the template, so a field
// that a line leaves out can only come from DeviceEntry's own defaults or from counting up from
// the two bases.
bool ParseLines(const std::string& text, std::vector<DeviceEntry>& fleet, std::string& error) {
    return ParseFleetText(text, DeviceEntry{}, BASE_IP, BASE_MAC, fleet, error);
}

// The text mixes comment lines, an empty line, a line of blanks before a comment and a CRLF
// ending. Only the two lines with keys may become devices, and the carriage return must not spoil
// the state=1 in front of it.
TEST(FleetFile, GoodLinesSetTheirFields) {
    std::vector<DeviceEntry> fleet;
    std::string error;
    ASSERT_TRUE(ParseLines(
        "# a commented fleet\n"
        "\n"
        "name=PUMP-1 mac=00:0a:ff:10:01:b2 ip=10.77.2.9 mask=255.255.255.0 gw=10.77.2.1 "
        "mode=client dhcp=1 port=502 baud=115200 data=7 parity=even stop=2 flow=hardware "
        "type=5 module=QEV-M4100 password=1234 firmware=1201 state=1\r\n"
        "   \t # only a comment\n"
        "state=7 loss=2.5 delay=40 jitter=10 dup=2 short=9 wrong-type=3 junk=1 mute=1 "
        "boot-fault=stall boot-fault-block=4 reboot-ms=100 password-check=strict boot=1\n",
        fleet, error))
        << error;
    // Must be an ASSERT: fleet[0] and fleet[1] are read below, and a shorter vector would make
    // those reads undefined.
    ASSERT_EQ(fleet.size(), 2u);

    const DeviceSettings& a = fleet[0].factory;
    EXPECT_EQ(a.name, "PUMP-1");
    EXPECT_EQ(a.mac, (MacAddress{0x00, 0x0A, 0xFF, 0x10, 0x01, 0xB2}));
    EXPECT_EQ(a.ip, 0x0A4D0209u);
    // The single ip= key fills both address fields, so a device starts with its static address
    // equal to its current one.
    EXPECT_EQ(a.staticIp, 0x0A4D0209u);
    EXPECT_EQ(a.netmask, 0xFFFFFF00u);
    EXPECT_EQ(a.gateway, 0x0A4D0201u);
    EXPECT_TRUE(a.clientMode);
    EXPECT_TRUE(a.dhcp);
    EXPECT_EQ(a.dataPort, 502);
    // Serial settings are stored as indexes, not as the values written in the file: baud=115200
    // becomes 1 and data=7 becomes 2.
    EXPECT_EQ(a.baudIndex, 1);     // 115200
    EXPECT_EQ(a.dataBitsIndex, 2); // 7 bits
    EXPECT_EQ(a.parityIndex, 1);
    EXPECT_EQ(a.stopBitsIndex, 2);
    EXPECT_EQ(a.flowIndex, 1);
    EXPECT_EQ(a.deviceType, 5);
    EXPECT_EQ(a.module, "QEV-M4100");
    EXPECT_EQ(a.password, 1234);
    EXPECT_EQ(a.firmware, 1201);
    EXPECT_EQ(a.connectionState, 1);

    // The second line names no address, MAC or name: they count up by its place in the fleet.
    const DeviceEntry& b = fleet[1];
    EXPECT_EQ(b.factory.ip, 0x0A4D0102u);
    EXPECT_EQ(b.factory.mac, (MacAddress{0x00, 0x1A, 0x2B, 0x00, 0x00, 0x02}));
    EXPECT_EQ(b.factory.name, "SIM-0002");
    // With no password= key the field holds the NO_PASSWORD marker, which keeps "none set" apart
    // from a password given in the file.
    EXPECT_EQ(b.factory.password, NO_PASSWORD);
    EXPECT_EQ(b.factory.connectionState, 7);
    EXPECT_DOUBLE_EQ(b.faults.lossPercent, 2.5);
    EXPECT_EQ(b.faults.delayMs, 40);
    EXPECT_EQ(b.faults.jitterMs, 10);
    EXPECT_EQ(b.faults.duplicates, 2);
    EXPECT_EQ(b.faults.shortLength, 9);
    EXPECT_EQ(b.faults.wrongType, 3);
    EXPECT_EQ(b.faults.junk, 1);
    EXPECT_TRUE(b.faults.mute);
    EXPECT_EQ(b.faults.bootFault, BootFault::Stall);
    EXPECT_EQ(b.faults.bootFaultBlock, 4);
    EXPECT_EQ(b.rebootMs, 100);
    EXPECT_EQ(b.passwordCheck, PasswordCheck::Strict);
    EXPECT_TRUE(b.startInBootLoader);
}

// Several values sit just past a limit: a 12-character name against 11, a 13-character module
// against 12, port 65536 against 16 bits. The two-line case shows that the reported line number is
// that of the faulty line, not of the first one.
TEST(FleetFile, BadLinesAreRefusedWithTheirLineAndKey) {
    struct Case {
        const char* text;
        const char* message; // part of the error
    } cases[] = {
        {"type=8", "line 1: type=8"},
        {"type=-1", "type=-1"},
        {"module=ABC-1", "must begin with QEV"},
        {"module=QEV-123456789", "at most 12"},
        {"name=ABCDEFGHIJKL", "at most 11"},
        {"mac=00-11-22-33-44", "mac="},
        {"mac=00-11-22-33-44-GG", "mac="},
        {"ip=10.77.1", "ip=10.77.1"},
        {"ip=10.77.1.256", "ip="},
        {"port=65536", "port=65536"},
        {"password=65536", "password="},
        {"baud=9601", "baud=9601"},
        {"data=9", "data=9"},
        {"parity=mark", "parity="},
        {"stop=3", "stop="},
        {"mode=bridge", "mode="},
        {"dhcp=maybe", "dhcp="},
        {"loss=101", "loss="},
        {"dup=17", "dup="},
        {"boot-fault=crash", "boot-fault="},
        {"ignore-setup=ip", "ignore-setup="},
        {"colour=red", "unknown key: colour"},
        {"ip", "expected key=value"},
        {"=5", "expected key=value"},
        {"name=OK\nname=A port=12x", "line 2: port=12x"},
        {"# nothing but comments\n\n", "names no device"},
    };
    for (const auto& c : cases) {
        std::vector<DeviceEntry> fleet;
        std::string error;
        // The parser itself must refuse these. Faults that only show when devices are compared, or
        // when an address is judged as a whole, are left to CheckFleet in the next test.
        EXPECT_FALSE(ParseLines(c.text, fleet, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos)
            << c.text << " gave: " << error << " (expected: " << c.message << ")";
    }
}

// Each name a key with named values takes, and the value it stands for.
TEST(FleetFile, EveryNamedValueSetsItsField) {
    struct Case {
        const char* text;
        int (*field)(const DeviceEntry&);
        int want;
    } cases[] = {
        {"mode=server", [](const DeviceEntry& e) { return int(e.factory.clientMode); }, 0},
        {"mode=master", [](const DeviceEntry& e) { return int(e.factory.clientMode); }, 0},
        {"mode=0", [](const DeviceEntry& e) { return int(e.factory.clientMode); }, 0},
        {"mode=slave", [](const DeviceEntry& e) { return int(e.factory.clientMode); }, 1},
        {"mode=1", [](const DeviceEntry& e) { return int(e.factory.clientMode); }, 1},
        {"parity=odd", [](const DeviceEntry& e) { return int(e.factory.parityIndex); }, 0},
        {"parity=none", [](const DeviceEntry& e) { return int(e.factory.parityIndex); }, 2},
        {"stop=1.5", [](const DeviceEntry& e) { return int(e.factory.stopBitsIndex); }, 1},
        {"stop=1 parity=even", [](const DeviceEntry& e) { return int(e.factory.stopBitsIndex); },
         0},
        {"flow=xon", [](const DeviceEntry& e) { return int(e.factory.flowIndex); }, 0},
        {"flow=none", [](const DeviceEntry& e) { return int(e.factory.flowIndex); }, 2},
        {"password-check=accept", [](const DeviceEntry& e) { return int(e.passwordCheck); },
         int(PasswordCheck::Accept)},
        {"boot-fault=none", [](const DeviceEntry& e) { return int(e.faults.bootFault); },
         int(BootFault::None)},
        {"boot-fault=silent", [](const DeviceEntry& e) { return int(e.faults.bootFault); },
         int(BootFault::Silent)},
        {"boot-fault=error", [](const DeviceEntry& e) { return int(e.faults.bootFault); },
         int(BootFault::Error)},
    };
    for (const auto& c : cases) {
        std::vector<DeviceEntry> fleet;
        std::string error;
        ASSERT_TRUE(ParseLines(c.text, fleet, error)) << c.text << ": " << error;
        EXPECT_EQ(c.field(fleet.at(0)), c.want) << c.text;
    }
}

TEST(FleetFile, AFleetNamesEveryAddressAndMacOnce) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"ip=10.77.1.2\nname=B", "address 10.77.1.2 used twice"}, // line 2 counts up to .2
        {"mac=00-1A-2B-00-00-02\nname=B", "MAC 00-1A-2B-00-00-02 used twice"},
        {"ip=225.1.2.3", "cannot be a device address"},
        {"ip=255.255.255.255", "cannot be a device address"},
        {"ip=0.0.0.0", "cannot be a device address"},
    };
    for (const auto& c : cases) {
        std::vector<DeviceEntry> fleet;
        std::string error;
        ASSERT_TRUE(ParseLines(c.text, fleet, error)) << error;
        EXPECT_FALSE(CheckFleet(fleet, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
    // --shared-ips: an address twice is the conflict asked for; a MAC twice never is.
    std::vector<DeviceEntry> fleet;
    std::string error;
    ASSERT_TRUE(ParseLines("ip=10.77.1.2\nname=B", fleet, error)) << error;
    EXPECT_TRUE(CheckFleet(fleet, error, true)) << error;
    fleet.clear();
    ASSERT_TRUE(ParseLines("mac=00-1A-2B-00-00-02\nname=B", fleet, error)) << error;
    EXPECT_FALSE(CheckFleet(fleet, error, true));
}

TEST(FleetAddresses, CountingSkipsNetworkAndBroadcastLookingHosts) {
    EXPECT_EQ(NthAddress(0x0A4D0101, 0), 0x0A4D0101u);
    EXPECT_EQ(NthAddress(0x0A4D01FE, 1), 0x0A4D0201u); // .254, then past .255 and .0
    // A base ending in .0 is itself skipped, so even place 0 moves on to .1.
    EXPECT_EQ(NthAddress(0x0A4D0100, 0), 0x0A4D0101u);
    // 256 devices from 10.77.1.1: 254 per third byte.
    EXPECT_EQ(NthAddress(0x0A4D0101, 255), 0x0A4D0202u);
    // Adding 1 to a last byte of FF carries into the byte before it. Unlike addresses, MACs may
    // end in 00.
    EXPECT_EQ(NthMac({0, 0x1A, 0x2B, 0, 0, 0xFF}, 1), (MacAddress{0, 0x1A, 0x2B, 0, 1, 0}));
    // Places count from 0 but names from 1, padded to four digits.
    EXPECT_EQ(DefaultName(0), "SIM-0001");
    EXPECT_EQ(DefaultName(255), "SIM-0256");
}

// ---------------------------------------------------------------- flags

struct Parsed {
    EParse result;
    SimOptions options;
    std::vector<DeviceEntry> fleet;
    std::string error;
};

// Takes the flags through both stages: ParseOptions fills the options, then BuildFleet makes the
// devices from them. A failure in either ends as EParse::Error with its text in error, so tests
// need not know which stage refused. A null fleetText means no fleet file was supplied.
Parsed Parse(std::vector<std::string> args, const std::string* fleetText = nullptr) {
    Parsed r;
    r.result = ParseOptions(args, r.options, r.error);
    // BuildFleet runs only on a Run result, so --help keeps its Help result and an earlier error
    // is not overwritten.
    if (r.result == EParse::Run && !BuildFleet(r.options, fleetText, r.fleet, r.error))
        r.result = EParse::Error;
    return r;
}

// Device flags such as --loss apply to the whole fleet, then --set changes one device by its
// zero-based index, with commas between its keys. Index 1 therefore ends with state 1 while index
// 0 keeps the 2 from --connection-state.
TEST(FleetFlags, CountBasesDeviceKeysAndOverrides) {
    Parsed r = Parse({"--count", "3", "--base-ip", "10.77.1.1", "--mask", "255.255.0.0", "--module",
                      "QEV-M4100", "--connection-state", "2", "--loss", "5", "--set",
                      "1:state=1,password=4321,type=7", "--set", "2:mute=1"});
    ASSERT_EQ(r.result, EParse::Run) << r.error;
    ASSERT_EQ(r.fleet.size(), 3u);
    for (const DeviceEntry& d : r.fleet) {
        EXPECT_EQ(d.factory.module, "QEV-M4100");
        EXPECT_EQ(d.factory.netmask, 0xFFFF0000u);
        EXPECT_DOUBLE_EQ(d.faults.lossPercent, 5);
    }
    EXPECT_EQ(r.fleet[0].factory.connectionState, 2);
    EXPECT_EQ(r.fleet[1].factory.connectionState, 1);
    EXPECT_EQ(r.fleet[1].factory.password, 4321);
    EXPECT_EQ(r.fleet[1].factory.deviceType, 7);
    EXPECT_EQ(r.fleet[2].factory.ip, 0x0A4D0103u);
    EXPECT_TRUE(r.fleet[2].faults.mute);
    EXPECT_FALSE(r.fleet[0].faults.mute);
}

TEST(FleetFlags, FleetFileReplacesTheCountAndTakesFlagDefaults) {
    const std::string text = "name=A\nname=B ip=10.77.3.3 reboot-ms=50\n";
    Parsed r = Parse({"--fleet", "f.txt", "--count", "9", "--base-ip", "10.77.1.1", "--reboot-ms",
                      "700", "--set", "0:dup=1"},
                     &text);
    ASSERT_EQ(r.result, EParse::Run) << r.error;
    // Two lines in the file give two devices, despite --count 9.
    ASSERT_EQ(r.fleet.size(), 2u);
    EXPECT_EQ(r.fleet[0].factory.ip, 0x0A4D0101u);
    // Precedence runs from flag to file line to --set: A takes 700 from --reboot-ms, B's own line
    // overrides that with 50, and --set still reaches A after the file is read.
    EXPECT_EQ(r.fleet[0].rebootMs, 700);
    EXPECT_EQ(r.fleet[0].faults.duplicates, 1);
    EXPECT_EQ(r.fleet[1].factory.ip, 0x0A4D0303u);
    EXPECT_EQ(r.fleet[1].rebootMs, 50);
}

TEST(FleetFlags, LoopbackDefaultsStayOnLoopback) {
    Parsed r = Parse({"--loopback", "--count", "2"});
    ASSERT_EQ(r.result, EParse::Run) << r.error;
    EXPECT_TRUE(r.options.loopback);
    EXPECT_EQ(r.fleet[0].factory.ip, 0x7F000101u); // 127.0.1.1
    EXPECT_EQ(r.options.bootpServer, 0x7FFFFFFFu);
}

TEST(FleetFlags, BadFlagsAreRefused) {
    const std::string outside = "ip=10.77.1.1\n";
    struct Case {
        std::vector<std::string> args;
        const char* message;
        // Stays null except in the last case, where the refused address comes from the fleet text
        // and not from a flag.
        const std::string* fleet = nullptr;
    } cases[] = {
        {{"--count", "0"}, "--count"},
        {{"--count", "4097"}, "--count"},
        {{"--count"}, "needs a value"},
        {{"--base-ip", "10.77.1"}, "--base-ip"},
        {{"--base-mac", "00-1A"}, "--base-mac"},
        {{"--group", "10.1.2.3"}, "not a multicast address"},
        {{"--iface", "-lab1"}, "not an interface name"},
        {{"--iface", "lab1 dev lo"}, "not an interface name"},
        {{"--iface", "averyveryverylongname"}, "not an interface name"},
        {{"--loopback", "--iface", "lab1"}, "drop --iface"},
        {{"--loopback", "--bootp-server", "10.0.0.1"}, "loopback address"},
        {{"--set", "1"}, "INDEX:key=value"},
        {{"--set", "x:loss=1"}, "INDEX:key=value"},
        {{"--set", "0:loss"}, "expected key=value"},
        {{"--count", "2", "--set", "2:mute=1"}, "the fleet has 2 devices"},
        {{"--set", "0:type=9"}, "type=9"},
        {{"--type", "8"}, "type=8"},
        {{"--frobnicate", "1"}, "unknown flag"},
        {{"extra"}, "unexpected argument"},
        {{"--loopback", "--fleet", "f"}, "not a loopback address", &outside},
    };
    // With --count 2 the valid indexes are 0 and 1, so --set 2 is the first one out of range.
    for (const auto& c : cases) {
        Parsed r = Parse(c.args, c.fleet);
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        EXPECT_EQ(r.result, EParse::Error) << joined;
        EXPECT_NE(r.error.find(c.message), std::string::npos)
            << joined << "gave: " << r.error << " (expected: " << c.message << ")";
    }
    // Help is a result of its own, neither Run nor Error.
    EXPECT_EQ(Parse({"--help"}).result, EParse::Help);
}

} // namespace

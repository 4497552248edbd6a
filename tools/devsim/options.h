#pragma once
// devsim's command line: the fleet template, the fleet, the network side and the report.

#include "fleet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvl::devsim {

struct DeviceOverride {
    int index = 0;
    std::string key;
    std::string value;
};

struct SimOptions {
    // Fleet
    int count = 8;
    uint32_t baseIp = 0;
    MacAddress baseMac{0x00, 0x1A, 0x2B, 0x00, 0x00, 0x01};
    std::string fleetPath;
    DeviceEntry templ;
    std::vector<DeviceOverride> overrides;
    // Network
    bool loopback = false;
    bool allowHostNetwork = false;
    // Devices may share an address (a conflict to find): their unicast sockets share the port.
    bool sharedIps = false;
    std::string iface;
    uint32_t group = 0xE1010203; // 225.1.2.3
    bool manageAddresses = false;
    // A setup that turns DHCP on moves the device this far from its address, as a DHCP server
    // handing out another one would; 0 keeps the address.
    uint32_t dhcpOffset = 0;
    uint32_t bootpServer = 0xFFFFFFFF;
    int groupSpreadMs = 0;
    // Boot loader
    int bootDelayMs = 500;
    int bootpRetries = 6;
    int tftpTimeoutMs = 1000;
    int tftpRetries = 5;
    int maxImageBytes = 4 << 20;
    // Report and limits
    std::string statePath;
    int stateIntervalMs = 200;
    std::string readyPath;
    bool quiet = false;
    uint64_t seed = 1;
    int maxRuntimeS = 0;
    long long maxSends = 1000000;
    int history = 8;
};

enum class EParse { Run, Help, Error };

EParse ParseOptions(const std::vector<std::string>& args, SimOptions& out, std::string& error);
// The fleet from the options (and the fleet file's text when --fleet was given), with the
// --set overrides applied and checked.
bool BuildFleet(const SimOptions& options, const std::string* fleetText,
                std::vector<DeviceEntry>& out, std::string& error);
const char* UsageText();

} // namespace qvl::devsim

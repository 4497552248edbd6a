#include "options.h"

namespace qvl::devsim {

namespace {

// Bounds --count, the --set index and the size of a fleet file. The usage text repeats the number
// and has to change with it.
constexpr int MAX_DEVICES = 4096;

bool NeedValue(const std::vector<std::string>& args, std::size_t& i, std::string& value,
               std::string& error) {
    if (i + 1 >= args.size()) {
        error = args[i] + " needs a value";
        return false;
    }
    // Moves the caller's index onto the value, so the loop's own increment then steps past it. The
    // next argument is taken as it stands, even if it starts with dashes.
    value = args[++i];
    return true;
}

// The range is checked as long long before the cast, so each caller must pass limits that fit the
// type of its field. On failure the field keeps its value.
template <typename T>
bool IntFlag(const std::string& flag, const std::string& value, long long min, long long max,
             T& out, std::string& error) {
    long long v = 0;
    if (!ParseInt(value, min, max, v)) {
        error =
            flag + ": expected a number from " + std::to_string(min) + " to " + std::to_string(max);
        return false;
    }
    out = static_cast<T>(v);
    return true;
}

bool AddressFlag(const std::string& flag, const std::string& value, uint32_t& out,
                 std::string& error) {
    if (!ParseIpv4(value, out)) {
        error = flag + ": expected a dotted IPv4 address";
        return false;
    }
    return true;
}

// --set 3:state=1,loss=5
bool ParseOverride(const std::string& text, std::vector<DeviceOverride>& out, std::string& error) {
    // For 3:state=1,loss=5 the colon is at 1, so the index is 3 and pairs start at 2. The comma at
    // 9 ends state=1, and the next pair starts at 10. With no further comma the pair runs to the
    // end, 16, and pos becomes 17, which stops the loop.
    auto colon = text.find(':');
    long long index = 0;
    // The index is held to the general limit here; BuildFleet compares it with the real fleet
    // size.
    if (colon == std::string::npos || !ParseInt(text.substr(0, colon), 0, MAX_DEVICES - 1, index)) {
        error = "--set " + text + ": expected INDEX:key=value[,key=value...]";
        return false;
    }
    std::size_t pos = colon + 1;
    // The test includes pos equal to the size, so an empty list (3:) or a trailing comma gives one
    // more, empty pair and is reported as an error.
    while (pos <= text.size()) {
        auto comma = text.find(',', pos);
        if (comma == std::string::npos)
            comma = text.size();
        std::string pair = text.substr(pos, comma - pos);
        // The first equals sign splits the pair, so a value may contain more of them, or be empty,
        // but cannot contain a comma.
        auto eq = pair.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "--set " + text + ": expected key=value, got " + pair;
            return false;
        }
        out.push_back({static_cast<int>(index), pair.substr(0, eq), pair.substr(eq + 1)});
        pos = comma + 1;
    }
    return true;
}

} // namespace

EParse ParseOptions(const std::vector<std::string>& args, SimOptions& out, std::string& error) {
    SimOptions o;
    for (const auto& a : args)
        if (a == "--loopback")
            o.loopback = true;
    // Defaults that depend on the mode; flags below override them.
    if (o.loopback) {
        o.baseIp = 0x7F000101; // 127.0.1.1
        o.templ.factory.netmask = 0xFF000000;
        o.bootpServer = 0x7FFFFFFF; // 127.255.255.255
    } else {
        o.baseIp = 0xAC1F0101; // 172.31.1.1
        o.templ.factory.netmask = 0xFFFF0000;
        o.templ.factory.gateway = 0xAC1F0001;
    }

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        std::string v;
        if (flag == "-h" || flag == "--help")
            return EParse::Help;
        if (flag == "--loopback")
            continue;
        if (flag == "--allow-host-network") {
            o.allowHostNetwork = true;
            continue;
        }
        if (flag == "--shared-ips") {
            o.sharedIps = true;
            continue;
        }
        if (flag == "--manage-addresses") {
            o.manageAddresses = true;
            continue;
        }
        if (flag == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (flag.rfind("--", 0) != 0) {
            error = "unexpected argument: " + flag;
            return EParse::Error;
        }
        if (!NeedValue(args, i, v, error))
            return EParse::Error;
        bool ok = true;
        const std::string key = flag.substr(2);
        if (flag == "--count")
            ok = IntFlag(flag, v, 1, MAX_DEVICES, o.count, error);
        else if (flag == "--base-ip")
            ok = AddressFlag(flag, v, o.baseIp, error);
        else if (flag == "--base-mac") {
            ok = ParseMac(v, o.baseMac);
            if (!ok)
                error = flag + ": expected six hex pairs like 00-1A-2B-00-00-01";
        } else if (flag == "--fleet")
            o.fleetPath = v;
        else if (flag == "--set")
            ok = ParseOverride(v, o.overrides, error);
        else if (flag == "--iface") {
            // Passed to ip(8) as one argument; keep it an interface name and not an option.
            ok = !v.empty() && v.size() <= 15 && v[0] != '-' &&
                 v.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "0123456789._-@") == std::string::npos;
            if (!ok)
                error = flag + ": not an interface name";
            o.iface = v;
        } else if (flag == "--group") {
            ok = AddressFlag(flag, v, o.group, error);
            if (ok && !IsMulticast(o.group)) {
                error = flag + ": " + v + " is not a multicast address";
                ok = false;
            }
        } else if (flag == "--bootp-server")
            ok = AddressFlag(flag, v, o.bootpServer, error);
        else if (flag == "--dhcp-offset")
            ok = IntFlag(flag, v, 0, 65535, o.dhcpOffset, error);
        else if (flag == "--group-spread-ms")
            ok = IntFlag(flag, v, 0, 10000, o.groupSpreadMs, error);
        else if (flag == "--boot-delay-ms")
            ok = IntFlag(flag, v, 0, 60000, o.bootDelayMs, error);
        else if (flag == "--bootp-retries")
            ok = IntFlag(flag, v, 0, 50, o.bootpRetries, error);
        else if (flag == "--tftp-timeout-ms")
            ok = IntFlag(flag, v, 10, 60000, o.tftpTimeoutMs, error);
        else if (flag == "--tftp-retries")
            ok = IntFlag(flag, v, 0, 50, o.tftpRetries, error);
        else if (flag == "--max-image")
            ok = IntFlag(flag, v, 1, 64 << 20, o.maxImageBytes, error);
        else if (flag == "--state")
            o.statePath = v;
        else if (flag == "--state-interval-ms")
            ok = IntFlag(flag, v, 10, 60000, o.stateIntervalMs, error);
        else if (flag == "--ready-file")
            o.readyPath = v;
        else if (flag == "--seed")
            ok = IntFlag(flag, v, 0, 0x7FFFFFFFFFFFFFFFLL, o.seed, error);
        else if (flag == "--max-runtime")
            ok = IntFlag(flag, v, 0, 7 * 24 * 3600, o.maxRuntimeS, error);
        else if (flag == "--max-sends")
            ok = IntFlag(flag, v, 1, 1000000000LL, o.maxSends, error);
        else if (flag == "--history")
            ok = IntFlag(flag, v, 0, 1000, o.history, error);
        else if (flag == "--connection-state")
            ok = ApplyDeviceKey(o.templ, "state", v, error);
        else if (IsDeviceKey(key))
            ok = ApplyDeviceKey(o.templ, key, v, error);
        else {
            error = "unknown flag: " + flag;
            ok = false;
        }
        if (!ok)
            return EParse::Error;
    }
    if (o.loopback && !o.iface.empty()) {
        error = "--loopback uses lo only; drop --iface";
        return EParse::Error;
    }
    if (o.loopback && !IsLoopback(o.bootpServer)) {
        error = "--bootp-server must be a loopback address with --loopback";
        return EParse::Error;
    }
    out = o;
    return EParse::Run;
}

bool BuildFleet(const SimOptions& o, const std::string* fleetText, std::vector<DeviceEntry>& out,
                std::string& error) {
    std::vector<DeviceEntry> fleet;
    if (fleetText) {
        if (!ParseFleetText(*fleetText, o.templ, o.baseIp, o.baseMac, fleet, error))
            return false;
    } else {
        fleet = GenerateFleet(o.templ, o.count, o.baseIp, o.baseMac);
    }
    if (fleet.size() > static_cast<std::size_t>(MAX_DEVICES)) {
        error = "at most " + std::to_string(MAX_DEVICES) + " devices";
        return false;
    }
    for (const auto& ov : o.overrides) {
        if (ov.index >= static_cast<int>(fleet.size())) {
            error = "--set " + std::to_string(ov.index) + ": the fleet has " +
                    std::to_string(fleet.size()) + " devices";
            return false;
        }
        if (!ApplyDeviceKey(fleet[ov.index], ov.key, ov.value, error))
            return false;
    }
    if (!CheckFleet(fleet, error, o.sharedIps))
        return false;
    if (o.loopback)
        for (std::size_t i = 0; i < fleet.size(); ++i)
            if (!IsLoopback(fleet[i].factory.ip)) {
                error = "device " + std::to_string(i) + ": " + FormatIpv4(fleet[i].factory.ip) +
                        " is not a loopback address (--loopback)";
                return false;
            }
    out = std::move(fleet);
    return true;
}

// The text is a literal, so the pointer stays valid for the whole run. Defaults and limits in it
// are typed by hand and must be kept in step with the option fields and the ranges in
// ParseOptions.
const char* UsageText() {
    return R"(usage: devsim [options]

Simulates a fleet of serial-to-Ethernet device servers on UDP ports 25122 (broadcast
queries), 25123 (multicast group) and 25124 (requests to one device). See README.md.

Fleet:
  --count N              devices to generate (default 8, at most 4096)
  --base-ip A            first device address (172.31.1.1; 127.0.1.1 with --loopback)
  --base-mac M           first MAC address (00-1A-2B-00-00-01)
  --fleet FILE           one device per line, key=value pairs (replaces --count)
  --set I:k=v[,k=v]      change device I (0-based) after the fleet is built
  --KEY VALUE            any device key as the default of every device, e.g. --loss 5,
                         --reboot-ms 2000, --module QEV-M4100, --password 1234
  --connection-state V   the device key `state` for every device (--state names the file)
Network:
  --loopback             devices on 127.x addresses, broadcast 127.255.255.255, no multicast
  --iface NAME           device-side interface (multicast join, address management)
  --group A              multicast group (225.1.2.3)
  --manage-addresses     add missing device addresses to --iface with ip(8)
  --dhcp-offset N        a setup turning DHCP on moves the device to its address + N (0)
  --group-spread-ms MS   spread group-query replies over MS by device index (0)
  --allow-host-network   allow a non-loopback fleet in the machine's own network namespace
  --shared-ips           let devices share an address (an address conflict to find)
Boot loader:
  --boot-delay-ms MS     upgrade request to first BOOTP request (500)
  --bootp-server A       where BOOTP requests go (255.255.255.255; 127.255.255.255 loopback)
  --bootp-retries N      BOOTP retransmissions before giving up (6)
  --tftp-timeout-ms MS   TFTP retransmission time-out (1000)
  --tftp-retries N       TFTP retransmissions of one packet before giving up (5)
  --max-image BYTES      largest image accepted (4194304)
Report and limits:
  --state FILE           JSON state file, rewritten whole (temp file + rename)
  --state-interval-ms MS least time between two state-file writes (200)
  --ready-file FILE      created once every socket is bound
  --quiet                no JSON event lines on stdout
  --history N            requests kept per device in the state file (8)
  --seed N               seed of the fault injection (1)
  --max-runtime S        stop after S seconds (0: run until SIGINT/SIGTERM)
  --max-sends N          stop sending after N datagrams (1000000)
)";
}

} // namespace qvl::devsim

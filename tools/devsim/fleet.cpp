#include "fleet.h"

#include <cstdio>
#include <set>

namespace qvl::devsim {

namespace {

bool Fail(std::string& error, std::string_view key, std::string_view value, const char* why) {
    error = std::string(key) + "=" + std::string(value) + ": " + why;
    return false;
}

bool SetNumber(std::string& error, std::string_view key, std::string_view value, long long min,
               long long max, long long& out) {
    if (!ParseInt(value, min, max, out)) {
        char why[64];
        std::snprintf(why, sizeof why, "expected a number from %lld to %lld", min, max);
        return Fail(error, key, value, why);
    }
    return true;
}

template <typename T>
bool SetInt(std::string& error, std::string_view key, std::string_view value, long long min,
            long long max, T& field) {
    long long v = 0;
    if (!SetNumber(error, key, value, min, max, v))
        return false;
    field = static_cast<T>(v);
    return true;
}

bool SetFlag(std::string& error, std::string_view key, std::string_view value, bool& field) {
    if (!ParseBool(value, field))
        return Fail(error, key, value, "expected 0 or 1");
    return true;
}

bool SetAddress(std::string& error, std::string_view key, std::string_view value, uint32_t& field) {
    if (!ParseIpv4(value, field))
        return Fail(error, key, value, "expected a dotted IPv4 address");
    return true;
}

constexpr std::string_view KEYS[] = {
    "name",         "mac",          "ip",        "mask",      "gw",          "dns",
    "mode",         "dhcp",         "port",      "client-ip", "client-port", "baud",
    "data",         "parity",       "stop",      "flow",      "type",        "module",
    "password",     "firmware",     "state",     "reboot-ms", "reboot-ack",  "password-check",
    "boot",         "new-firmware", "udp",       "tcp",       "broadcast",   "multicast",
    "slave-id",     "loss",         "boot-loss", "delay",     "jitter",      "dup",
    "short",        "wrong-type",   "junk",      "mute",      "boot-fault",  "boot-fault-block",
    "ignore-setup",
};

} // namespace

bool IsDeviceKey(std::string_view key) {
    for (auto k : KEYS)
        if (k == key)
            return true;
    return false;
}

bool ApplyDeviceKey(DeviceEntry& entry, std::string_view key, std::string_view value,
                    std::string& error) {
    DeviceSettings& f = entry.factory;
    FaultSettings& x = entry.faults;
    if (key == "name") {
        if (value.size() > NAME_MAX)
            return Fail(error, key, value, "at most 11 bytes");
        f.name = std::string(value);
        return true;
    }
    if (key == "mac") {
        if (!ParseMac(value, f.mac))
            return Fail(error, key, value, "expected six hex pairs like 00-1A-2B-3C-4D-5E");
        entry.macGiven = true;
        return true;
    }
    if (key == "ip") {
        if (!SetAddress(error, key, value, f.ip))
            return false;
        f.staticIp = f.ip;
        entry.ipGiven = true;
        return true;
    }
    if (key == "mask")
        return SetAddress(error, key, value, f.netmask);
    if (key == "gw")
        return SetAddress(error, key, value, f.gateway);
    if (key == "dns")
        return SetAddress(error, key, value, f.dns);
    if (key == "client-ip")
        return SetAddress(error, key, value, f.clientIp);
    if (key == "mode") {
        if (value == "server" || value == "master" || value == "0")
            f.clientMode = false;
        else if (value == "client" || value == "slave" || value == "1")
            f.clientMode = true;
        else
            return Fail(error, key, value, "expected server or client");
        return true;
    }
    if (key == "dhcp")
        return SetFlag(error, key, value, f.dhcp);
    if (key == "udp")
        return SetFlag(error, key, value, f.udp);
    if (key == "tcp")
        return SetFlag(error, key, value, f.tcp);
    if (key == "broadcast")
        return SetFlag(error, key, value, f.broadcast);
    if (key == "multicast")
        return SetFlag(error, key, value, f.multicast);
    if (key == "port")
        return SetInt(error, key, value, 0, 65535, f.dataPort);
    if (key == "client-port")
        return SetInt(error, key, value, 0, 65535, f.clientPort);
    if (key == "baud") {
        long long rate = 0;
        if (ParseInt(value, 0, 10000000, rate))
            for (int i = 0; i < 9; ++i)
                if (BAUD_RATES[i] == rate) {
                    f.baudIndex = static_cast<uint8_t>(i);
                    return true;
                }
        return Fail(error, key, value, "expected 921600, 115200, ... 2400 or 1200");
    }
    if (key == "data") {
        long long bits = 0;
        if (!SetNumber(error, key, value, 5, 8, bits))
            return false;
        f.dataBitsIndex = static_cast<uint8_t>(bits - 5);
        return true;
    }
    if (key == "parity") {
        if (value == "odd")
            f.parityIndex = 0;
        else if (value == "even")
            f.parityIndex = 1;
        else if (value == "none")
            f.parityIndex = 2;
        else
            return Fail(error, key, value, "expected odd, even or none");
        return true;
    }
    if (key == "stop") {
        if (value == "1")
            f.stopBitsIndex = 0;
        else if (value == "1.5")
            f.stopBitsIndex = 1;
        else if (value == "2")
            f.stopBitsIndex = 2;
        else
            return Fail(error, key, value, "expected 1, 1.5 or 2");
        return true;
    }
    if (key == "flow") {
        if (value == "xon")
            f.flowIndex = 0;
        else if (value == "hardware")
            f.flowIndex = 1;
        else if (value == "none")
            f.flowIndex = 2;
        else
            return Fail(error, key, value, "expected xon, hardware or none");
        return true;
    }
    if (key == "type")
        return SetInt(error, key, value, 0, 7, f.deviceType);
    if (key == "module") {
        if (value.size() > MODULE_MAX || value.substr(0, 3) != "QEV")
            return Fail(error, key, value, "must begin with QEV, at most 12 bytes");
        f.module = std::string(value);
        return true;
    }
    if (key == "password")
        return SetInt(error, key, value, 0, 65535, f.password);
    if (key == "firmware")
        return SetInt(error, key, value, 0, 65535, f.firmware);
    if (key == "state")
        return SetInt(error, key, value, 0, 255, f.connectionState);
    if (key == "slave-id")
        return SetInt(error, key, value, 0, 255, f.slaveId);
    if (key == "reboot-ms")
        return SetInt(error, key, value, 0, 600000, entry.rebootMs);
    if (key == "reboot-ack")
        return SetFlag(error, key, value, entry.rebootAck);
    if (key == "boot")
        return SetFlag(error, key, value, entry.startInBootLoader);
    if (key == "new-firmware")
        return SetInt(error, key, value, 0, 65535, entry.newFirmware);
    if (key == "password-check") {
        if (value == "accept")
            entry.passwordCheck = PasswordCheck::Accept;
        else if (value == "strict")
            entry.passwordCheck = PasswordCheck::Strict;
        else
            return Fail(error, key, value, "expected accept or strict");
        return true;
    }
    if (key == "loss") {
        if (!ParsePercent(value, x.lossPercent))
            return Fail(error, key, value, "expected a percentage from 0 to 100");
        return true;
    }
    if (key == "boot-loss") {
        if (!ParsePercent(value, x.bootLossPercent))
            return Fail(error, key, value, "expected a percentage from 0 to 100");
        return true;
    }
    if (key == "delay")
        return SetInt(error, key, value, 0, 60000, x.delayMs);
    if (key == "jitter")
        return SetInt(error, key, value, 0, 60000, x.jitterMs);
    if (key == "dup")
        return SetInt(error, key, value, 0, 16, x.duplicates);
    if (key == "short")
        return SetInt(error, key, value, 0, 211, x.shortLength);
    if (key == "wrong-type")
        return SetInt(error, key, value, 0, 255, x.wrongType);
    if (key == "junk")
        return SetInt(error, key, value, 0, 16, x.junk);
    if (key == "mute")
        return SetFlag(error, key, value, x.mute);
    if (key == "boot-fault") {
        if (value == "none")
            x.bootFault = BootFault::None;
        else if (value == "silent")
            x.bootFault = BootFault::Silent;
        else if (value == "stall")
            x.bootFault = BootFault::Stall;
        else if (value == "error")
            x.bootFault = BootFault::Error;
        else
            return Fail(error, key, value, "expected none, silent, stall or error");
        return true;
    }
    if (key == "boot-fault-block")
        return SetInt(error, key, value, 1, 65535, x.bootFaultBlock);
    if (key == "ignore-setup") {
        if (!IsKeptSetupKey(value))
            return Fail(error, key, value,
                        "expected name, mask, gw, dns, port, client-ip or client-port");
        x.ignoreSetup = std::string(value);
        return true;
    }
    error = "unknown key: " + std::string(key);
    return false;
}

uint32_t NthAddress(uint32_t base, int n) {
    uint32_t ip = base;
    auto usable = [](uint32_t a) { return (a & 0xFF) != 0 && (a & 0xFF) != 0xFF; };
    while (!usable(ip))
        ++ip;
    for (int i = 0; i < n; ++i) {
        ++ip;
        while (!usable(ip))
            ++ip;
    }
    return ip;
}

MacAddress NthMac(const MacAddress& base, int n) {
    uint64_t value = 0;
    for (uint8_t b : base)
        value = (value << 8) | b;
    value += static_cast<uint64_t>(n);
    MacAddress mac{};
    for (int i = 5; i >= 0; --i) {
        mac[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
    return mac;
}

std::string DefaultName(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "SIM-%04d", (index + 1) % 10000);
    return name;
}

std::vector<DeviceEntry> GenerateFleet(const DeviceEntry& templ, int count, uint32_t baseIp,
                                       const MacAddress& baseMac) {
    std::vector<DeviceEntry> fleet;
    fleet.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        DeviceEntry entry = templ;
        entry.factory.ip = entry.factory.staticIp = NthAddress(baseIp, i);
        entry.factory.mac = NthMac(baseMac, i);
        if (entry.factory.name.empty())
            entry.factory.name = DefaultName(i);
        fleet.push_back(entry);
    }
    return fleet;
}

bool ParseFleetText(std::string_view text, const DeviceEntry& templ, uint32_t baseIp,
                    const MacAddress& baseMac, std::vector<DeviceEntry>& out, std::string& error) {
    out.clear();
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);

        DeviceEntry entry = templ;
        entry.ipGiven = entry.macGiven = false;
        bool nameGiven = false;
        bool any = false;
        std::size_t p = 0;
        while (p < line.size()) {
            while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r'))
                ++p;
            std::size_t q = p;
            while (q < line.size() && line[q] != ' ' && line[q] != '\t' && line[q] != '\r')
                ++q;
            if (q == p)
                break;
            std::string_view pair = line.substr(p, q - p);
            p = q;
            auto eq = pair.find('=');
            if (eq == std::string_view::npos || eq == 0) {
                error = "line " + std::to_string(lineNumber) + ": expected key=value, got " +
                        std::string(pair);
                return false;
            }
            std::string why;
            if (!ApplyDeviceKey(entry, pair.substr(0, eq), pair.substr(eq + 1), why)) {
                error = "line " + std::to_string(lineNumber) + ": " + why;
                return false;
            }
            if (pair.substr(0, eq) == "name")
                nameGiven = true;
            any = true;
        }
        if (!any)
            continue;
        const int index = static_cast<int>(out.size());
        if (!entry.ipGiven)
            entry.factory.ip = entry.factory.staticIp = NthAddress(baseIp, index);
        if (!entry.macGiven)
            entry.factory.mac = NthMac(baseMac, index);
        if (!nameGiven && entry.factory.name.empty())
            entry.factory.name = DefaultName(index);
        out.push_back(entry);
    }
    if (out.empty()) {
        error = "the fleet file names no device";
        return false;
    }
    return true;
}

bool CheckFleet(const std::vector<DeviceEntry>& fleet, std::string& error, bool allowSharedIps) {
    std::set<MacAddress> macs;
    std::set<uint32_t> ips;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        const DeviceSettings& f = fleet[i].factory;
        if (!macs.insert(f.mac).second) {
            error = "device " + std::to_string(i) + ": MAC " + FormatMac(f.mac) + " used twice";
            return false;
        }
        if (!ips.insert(f.ip).second && !allowSharedIps) {
            error = "device " + std::to_string(i) + ": address " + FormatIpv4(f.ip) + " used twice";
            return false;
        }
        if (f.ip == 0 || f.ip == 0xFFFFFFFF || IsMulticast(f.ip)) {
            error = "device " + std::to_string(i) + ": " + FormatIpv4(f.ip) +
                    " cannot be a device address";
            return false;
        }
    }
    return true;
}

} // namespace qvl::devsim

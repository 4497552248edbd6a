#include "fleet.h"

#include <cstdio>
#include <initializer_list>
#include <set>
#include <utility>

namespace qvl::devsim {

namespace {

// One key=value being applied: the entry it goes into and where a refusal's reason goes.
struct KeyValue {
    DeviceEntry& entry;
    std::string_view key;
    std::string_view value;
    std::string& error;
};

bool Fail(const KeyValue& kv, const char* why) {
    kv.error = std::string(kv.key) + "=" + std::string(kv.value) + ": " + why;
    return false;
}

bool SetNumber(const KeyValue& kv, long long min, long long max, long long& out) {
    if (!ParseInt(kv.value, min, max, out)) {
        char why[64];
        std::snprintf(why, sizeof why, "expected a number from %lld to %lld", min, max);
        return Fail(kv, why);
    }
    return true;
}

template <typename T> bool SetInt(const KeyValue& kv, long long min, long long max, T& field) {
    long long v = 0;
    if (!SetNumber(kv, min, max, v))
        return false;
    field = static_cast<T>(v);
    return true;
}

bool SetFlag(const KeyValue& kv, bool& field) {
    if (!ParseBool(kv.value, field))
        return Fail(kv, "expected 0 or 1");
    return true;
}

bool SetAddress(const KeyValue& kv, uint32_t& field) {
    if (!ParseIpv4(kv.value, field))
        return Fail(kv, "expected a dotted IPv4 address");
    return true;
}

bool SetPercent(const KeyValue& kv, double& field) {
    if (!ParsePercent(kv.value, field))
        return Fail(kv, "expected a percentage from 0 to 100");
    return true;
}

// A value that names one of a few choices: field takes the choice's value.
template <typename T>
bool SetChoice(const KeyValue& kv, std::initializer_list<std::pair<std::string_view, T>> choices,
               const char* why, T& field) {
    for (const auto& [name, v] : choices)
        if (kv.value == name) {
            field = v;
            return true;
        }
    return Fail(kv, why);
}

DeviceSettings& F(const KeyValue& kv) {
    return kv.entry.factory;
}
FaultSettings& X(const KeyValue& kv) {
    return kv.entry.faults;
}

// Every key a fleet line or a --KEY flag may give, and what it does with its value.
struct DeviceKey {
    std::string_view name;
    bool (*apply)(const KeyValue&);
};

constexpr DeviceKey KEYS[] = {
    {"name",
     [](const KeyValue& kv) {
         if (kv.value.size() > NAME_MAX)
             return Fail(kv, "at most 11 bytes");
         F(kv).name = std::string(kv.value);
         return true;
     }},
    {"mac",
     [](const KeyValue& kv) {
         if (!ParseMac(kv.value, F(kv).mac))
             return Fail(kv, "expected six hex pairs like 00-1A-2B-3C-4D-5E");
         kv.entry.macGiven = true;
         return true;
     }},
    {"ip",
     [](const KeyValue& kv) {
         if (!SetAddress(kv, F(kv).ip))
             return false;
         F(kv).staticIp = F(kv).ip;
         kv.entry.ipGiven = true;
         return true;
     }},
    {"mask", [](const KeyValue& kv) { return SetAddress(kv, F(kv).netmask); }},
    {"gw", [](const KeyValue& kv) { return SetAddress(kv, F(kv).gateway); }},
    {"dns", [](const KeyValue& kv) { return SetAddress(kv, F(kv).dns); }},
    {"mode",
     [](const KeyValue& kv) {
         return SetChoice<bool>(kv,
                                {{"server", false},
                                 {"master", false},
                                 {"0", false},
                                 {"client", true},
                                 {"slave", true},
                                 {"1", true}},
                                "expected server or client", F(kv).clientMode);
     }},
    {"dhcp", [](const KeyValue& kv) { return SetFlag(kv, F(kv).dhcp); }},
    {"port", [](const KeyValue& kv) { return SetInt(kv, 0, 65535, F(kv).dataPort); }},
    {"client-ip", [](const KeyValue& kv) { return SetAddress(kv, F(kv).clientIp); }},
    {"client-port", [](const KeyValue& kv) { return SetInt(kv, 0, 65535, F(kv).clientPort); }},
    {"baud",
     [](const KeyValue& kv) {
         long long rate = 0;
         if (ParseInt(kv.value, 0, 10000000, rate))
             for (int i = 0; i < 9; ++i)
                 if (BAUD_RATES[i] == rate) {
                     F(kv).baudIndex = static_cast<uint8_t>(i);
                     return true;
                 }
         return Fail(kv, "expected 921600, 115200, ... 2400 or 1200");
     }},
    {"data",
     [](const KeyValue& kv) {
         long long bits = 0;
         if (!SetNumber(kv, 5, 8, bits))
             return false;
         F(kv).dataBitsIndex = static_cast<uint8_t>(bits - 5);
         return true;
     }},
    {"parity",
     [](const KeyValue& kv) {
         return SetChoice<uint8_t>(kv, {{"odd", 0}, {"even", 1}, {"none", 2}},
                                   "expected odd, even or none", F(kv).parityIndex);
     }},
    {"stop",
     [](const KeyValue& kv) {
         return SetChoice<uint8_t>(kv, {{"1", 0}, {"1.5", 1}, {"2", 2}}, "expected 1, 1.5 or 2",
                                   F(kv).stopBitsIndex);
     }},
    {"flow",
     [](const KeyValue& kv) {
         return SetChoice<uint8_t>(kv, {{"xon", 0}, {"hardware", 1}, {"none", 2}},
                                   "expected xon, hardware or none", F(kv).flowIndex);
     }},
    {"type", [](const KeyValue& kv) { return SetInt(kv, 0, 7, F(kv).deviceType); }},
    {"module",
     [](const KeyValue& kv) {
         if (kv.value.size() > MODULE_MAX || kv.value.substr(0, 3) != "QEV")
             return Fail(kv, "must begin with QEV, at most 12 bytes");
         F(kv).module = std::string(kv.value);
         return true;
     }},
    {"password", [](const KeyValue& kv) { return SetInt(kv, 0, 65535, F(kv).password); }},
    {"firmware", [](const KeyValue& kv) { return SetInt(kv, 0, 65535, F(kv).firmware); }},
    {"state", [](const KeyValue& kv) { return SetInt(kv, 0, 255, F(kv).connectionState); }},
    {"reboot-ms", [](const KeyValue& kv) { return SetInt(kv, 0, 600000, kv.entry.rebootMs); }},
    {"reboot-ack", [](const KeyValue& kv) { return SetFlag(kv, kv.entry.rebootAck); }},
    {"password-check",
     [](const KeyValue& kv) {
         return SetChoice(kv,
                          {{"accept", PasswordCheck::Accept}, {"strict", PasswordCheck::Strict}},
                          "expected accept or strict", kv.entry.passwordCheck);
     }},
    {"boot", [](const KeyValue& kv) { return SetFlag(kv, kv.entry.startInBootLoader); }},
    {"new-firmware", [](const KeyValue& kv) { return SetInt(kv, 0, 65535, kv.entry.newFirmware); }},
    {"udp", [](const KeyValue& kv) { return SetFlag(kv, F(kv).udp); }},
    {"tcp", [](const KeyValue& kv) { return SetFlag(kv, F(kv).tcp); }},
    {"broadcast", [](const KeyValue& kv) { return SetFlag(kv, F(kv).broadcast); }},
    {"multicast", [](const KeyValue& kv) { return SetFlag(kv, F(kv).multicast); }},
    {"slave-id", [](const KeyValue& kv) { return SetInt(kv, 0, 255, F(kv).slaveId); }},
    {"loss", [](const KeyValue& kv) { return SetPercent(kv, X(kv).lossPercent); }},
    {"boot-loss", [](const KeyValue& kv) { return SetPercent(kv, X(kv).bootLossPercent); }},
    {"delay", [](const KeyValue& kv) { return SetInt(kv, 0, 60000, X(kv).delayMs); }},
    {"jitter", [](const KeyValue& kv) { return SetInt(kv, 0, 60000, X(kv).jitterMs); }},
    {"dup", [](const KeyValue& kv) { return SetInt(kv, 0, 16, X(kv).duplicates); }},
    {"short", [](const KeyValue& kv) { return SetInt(kv, 0, 211, X(kv).shortLength); }},
    {"wrong-type", [](const KeyValue& kv) { return SetInt(kv, 0, 255, X(kv).wrongType); }},
    {"junk", [](const KeyValue& kv) { return SetInt(kv, 0, 16, X(kv).junk); }},
    {"mute", [](const KeyValue& kv) { return SetFlag(kv, X(kv).mute); }},
    {"boot-fault",
     [](const KeyValue& kv) {
         return SetChoice(kv,
                          {{"none", BootFault::None},
                           {"silent", BootFault::Silent},
                           {"stall", BootFault::Stall},
                           {"error", BootFault::Error}},
                          "expected none, silent, stall or error", X(kv).bootFault);
     }},
    {"boot-fault-block",
     [](const KeyValue& kv) { return SetInt(kv, 1, 65535, X(kv).bootFaultBlock); }},
    {"ignore-setup",
     [](const KeyValue& kv) {
         if (!IsKeptSetupKey(kv.value))
             return Fail(kv, "expected name, mask, gw, dns, port, client-ip or client-port");
         X(kv).ignoreSetup = std::string(kv.value);
         return true;
     }},
};

const DeviceKey* FindKey(std::string_view key) {
    for (const DeviceKey& k : KEYS)
        if (k.name == key)
            return &k;
    return nullptr;
}

} // namespace

bool IsDeviceKey(std::string_view key) {
    return FindKey(key) != nullptr;
}

bool ApplyDeviceKey(DeviceEntry& entry, std::string_view key, std::string_view value,
                    std::string& error) {
    const DeviceKey* k = FindKey(key);
    if (k == nullptr) {
        error = "unknown key: " + std::string(key);
        return false;
    }
    return k->apply(KeyValue{entry, key, value, error});
}

// Steps over addresses whose low byte is 0 or 255, and moves an unusable base forward before
// counting. From 0xC0A801FE with n = 1 it passes 0xC0A801FF and 0xC0A80200 and returns 0xC0A80201.
// Different n therefore have to be counted one by one; adding n to the base would land on skipped
// addresses.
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

// Treats the six bytes as one 48-bit number so that a carry moves into the higher bytes:
// 00-1A-2B-3C-4D-FF plus 1 is 00-1A-2B-3C-4E-00. A carry out of the top byte is dropped.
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

// The remainder keeps the number at four digits and the name at eight characters. Index 0 gives
// SIM-0001 and 9998 gives SIM-9999; 9999 gives SIM-0000, and from 10000 on the names repeat.
std::string DefaultName(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "SIM-%04d", (index + 1) % 10000);
    return name;
}

// The count must not be negative, as reserve receives it as an unsigned size. The template's own
// address and MAC are always replaced, but a name in the template is kept and then shared by every
// device.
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

// Stops at the first bad line and reports its number, counted from 1 with blank and comment lines
// included. After a failure out may still hold the devices from the lines before it, so use it
// only when true is returned.
bool ParseFleetText(std::string_view text, const DeviceEntry& templ, uint32_t baseIp,
                    const MacAddress& baseMac, std::vector<DeviceEntry>& out, std::string& error) {
    out.clear();
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line may lack a newline.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        // A comment may start anywhere, even inside a word, so no value can contain a hash sign.
        if (auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);

        DeviceEntry entry = templ;
        // Only an address or MAC on the line itself counts as given. Flags inherited from the
        // template would put the same address on every line, which CheckFleet rejects.
        entry.ipGiven = entry.macGiven = false;
        bool nameGiven = false;
        bool any = false;
        std::size_t p = 0;
        while (p < line.size()) {
            // Treating a carriage return as a blank lets files with Windows line ends parse
            // without a stray character in the last value.
            while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r'))
                ++p;
            std::size_t q = p;
            while (q < line.size() && line[q] != ' ' && line[q] != '\t' && line[q] != '\r')
                ++q;
            // Reached when only blanks were left on the line.
            if (q == p)
                break;
            std::string_view pair = line.substr(p, q - p);
            p = q;
            auto eq = pair.find('=');
            // The first equals sign splits the pair, so a value may contain more of them. An empty
            // key is refused here; an empty value is passed on for the key's own check.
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
        // Lines that are blank or hold only a comment produce no device and use up no number.
        if (!any)
            continue;
        // Counts every device so far, including those with their own address. If the first line
        // gives an ip and the second does not, the second gets NthAddress(baseIp, 1), not the base
        // address.
        const int index = static_cast<int>(out.size());
        if (!entry.ipGiven)
            entry.factory.ip = entry.factory.staticIp = NthAddress(baseIp, index);
        if (!entry.macGiven)
            entry.factory.mac = NthMac(baseMac, index);
        // An explicit "name=" keeps the name empty, and a name from the template stays too; only a
        // name that neither supplies is generated.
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

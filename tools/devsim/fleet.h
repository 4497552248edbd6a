#pragma once
// The fleet: one DeviceEntry per simulated device, from flags (a count and base addresses) or
// from a fleet file of key=value lines.

#include "record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::devsim {

enum class BootFault {
    None,
    Silent, // the boot loader never asks for an address
    Stall,  // stops acknowledging after block `bootFaultBlock`
    Error,  // answers block `bootFaultBlock` with a TFTP error
};

enum class PasswordCheck {
    Accept, // the request's password becomes the device's (the PC checked it)
    Strict, // a request that does not carry the current password is ignored
};

struct FaultSettings {
    double lossPercent = 0;      // every datagram in and out of the device
    double bootLossPercent = -1; // boot loader traffic; -1 means the same as lossPercent
    int delayMs = 0;
    int jitterMs = 0;
    int duplicates = 0;   // extra copies of every reply
    int shortLength = -1; // replies cut to this many bytes
    int wrongType = -1;   // replies carry this type byte instead
    int junk = 0;         // junk datagrams sent after every reply
    bool mute = false;    // never answers anything
    BootFault bootFault = BootFault::None;
    int bootFaultBlock = 1;
    std::string ignoreSetup; // a setup acknowledges this settings key but keeps its value
};

struct DeviceEntry {
    DeviceSettings factory;
    FaultSettings faults;
    int rebootMs = 3000;
    bool rebootAck = false; // acknowledge a reboot request with type 12
    PasswordCheck passwordCheck = PasswordCheck::Accept;
    bool startInBootLoader = false;
    int newFirmware = -1; // firmware version after an accepted image; -1: old version + 1
    bool ipGiven = false; // fleet-file line named its ip / mac
    bool macGiven = false;
};

// Applies one key=value to an entry. Returns false with a message for an unknown key or a value
// out of range. Keys: see the README.
bool ApplyDeviceKey(DeviceEntry& entry, std::string_view key, std::string_view value,
                    std::string& error);
// True for the keys ApplyDeviceKey knows (used to route --KEY VALUE flags).
bool IsDeviceKey(std::string_view key);

// The n-th address from base, counting only host numbers whose last byte is neither 0 nor
// 255, so a generated fleet never lands on a network or broadcast-looking address.
uint32_t NthAddress(uint32_t base, int n);
MacAddress NthMac(const MacAddress& base, int n);

// `count` copies of `templ` with addresses, MACs and names counted up from the bases.
std::vector<DeviceEntry> GenerateFleet(const DeviceEntry& templ, int count, uint32_t baseIp,
                                       const MacAddress& baseMac);

// One device per non-empty line, '#' starts a comment, whitespace-separated key=value pairs.
// Keys a line does not give come from `templ`; a missing ip/mac/name counts up from the
// bases by line number.
bool ParseFleetText(std::string_view text, const DeviceEntry& templ, uint32_t baseIp,
                    const MacAddress& baseMac, std::vector<DeviceEntry>& out, std::string& error);

// Distinct MACs and addresses; the first problem found is described in `error`.
bool CheckFleet(const std::vector<DeviceEntry>& fleet, std::string& error,
                bool allowSharedIps = false);

std::string DefaultName(int index); // "SIM-0001" for index 0

} // namespace qvl::devsim

#pragma once
// A simulated device's configuration and the 212-byte record its replies carry. The byte
// offsets are the device's own: devsim writes and reads them here and nowhere else.

#include "text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvl::devsim {

inline constexpr std::size_t RECORD_LENGTH = 212;
using Record = std::array<uint8_t, RECORD_LENGTH>;

inline constexpr uint16_t NO_PASSWORD = 28513;
inline constexpr std::size_t NAME_MAX = 11;
inline constexpr std::size_t MODULE_MAX = 12;

// Offsets inside the record.
inline constexpr std::size_t OFF_TYPE = 8;
inline constexpr std::size_t OFF_FLAGS = 9;
inline constexpr std::size_t OFF_NAME = 10;
inline constexpr std::size_t OFF_TCP_OPTIONS = 21;
inline constexpr std::size_t OFF_PASSWORD = 22;
inline constexpr std::size_t OFF_FIRMWARE = 24;
inline constexpr std::size_t OFF_MAC = 26;
inline constexpr std::size_t OFF_MODE = 32;
inline constexpr std::size_t OFF_DYNAMIC_IP = 34;
inline constexpr std::size_t OFF_STATIC_IP = 38;
inline constexpr std::size_t OFF_DATA_PORT = 42;
inline constexpr std::size_t OFF_BROADCAST_PORT = 44;
inline constexpr std::size_t OFF_MULTICAST_PORT = 46;
inline constexpr std::size_t OFF_CLIENT_IP = 48;
inline constexpr std::size_t OFF_CLIENT_PORT = 52;
inline constexpr std::size_t OFF_NETMASK = 54;
inline constexpr std::size_t OFF_GATEWAY = 58;
inline constexpr std::size_t OFF_DNS = 62;
inline constexpr std::size_t OFF_SERIAL1 = 66;
inline constexpr std::size_t OFF_SERIAL2 = 67;
inline constexpr std::size_t OFF_STATE = 69;
inline constexpr std::size_t OFF_TRANSMIT_TIME = 70;
inline constexpr std::size_t OFF_UID_START = 72;
inline constexpr std::size_t OFF_UID_END = 80;
inline constexpr std::size_t OFF_UID_IP = 88;
inline constexpr std::size_t OFF_UID_PORT = 116;
inline constexpr std::size_t OFF_MODULE = 130;
inline constexpr std::size_t OFF_MODBUS = 142;
inline constexpr std::size_t OFF_SLAVE_ID = 143;
inline constexpr std::size_t OFF_DI_STATUS = 144;
inline constexpr std::size_t OFF_DO_STATUS = 146;
inline constexpr std::size_t OFF_POWER_ON = 148;
inline constexpr std::size_t OFF_SAFE_ON = 152;
inline constexpr std::size_t OFF_CHANNELS = 156;

inline constexpr int BAUD_RATES[9] = {921600, 115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200};

struct DeviceSettings {
    std::string name;
    MacAddress mac{};
    uint32_t ip = 0;       // address in use (the dynamic listening IP)
    uint32_t staticIp = 0; // address configured for DHCP off
    uint32_t netmask = 0xFFFF0000;
    uint32_t gateway = 0;
    uint32_t dns = 0;
    bool clientMode = false;
    bool dhcp = false;
    bool udp = false;
    bool tcp = true;
    bool multicast = true; // answers queries to the multicast group
    bool broadcast = true; // answers broadcast queries
    bool autoConnect = false;
    uint16_t dataPort = 4001;
    uint32_t clientIp = 0;
    uint16_t clientPort = 4001;
    uint8_t keepAlive = 1;     // 1..7
    uint8_t maxConnection = 0; // 0..15
    bool heartBeat = false;
    uint16_t password = NO_PASSWORD;
    uint16_t firmware = 1105;
    uint8_t baudIndex = 5; // 9600
    uint8_t dataBitsIndex = 3;
    uint8_t parityIndex = 2;
    uint8_t stopBitsIndex = 0;
    uint8_t flowIndex = 2;
    uint16_t transmitTime = 0;
    std::array<uint8_t, 8> uidStart{};
    std::array<uint8_t, 8> uidEnd{};
    std::array<uint32_t, 7> uidIp{};
    std::array<uint16_t, 7> uidPort{};
    std::string module = "QEV-C3210";
    uint8_t deviceType = 0; // 0..7
    uint8_t systemMode = 0;
    uint8_t polling = 0;
    bool checksum = false;
    uint8_t slaveId = 1;
    uint16_t diStatus = 0;
    uint16_t doStatus = 0;
    uint16_t powerOnOutput = 0;
    uint16_t safeOnOutput = 0;
    std::array<uint16_t, 16> channels{};
    uint8_t connectionState = 0; // byte 69: 0 idle, 1 client connected
};

// Output words (bytes 144..153) are stored complemented and nibble-swapped per byte.
void StoreOutputWord(uint8_t* at, uint16_t value);
uint16_t LoadOutputWord(const uint8_t* at);

// The record as a reply of the given type carries it: tag, type, flags, configuration.
Record BuildRecord(const DeviceSettings& settings, uint8_t type);
// Reads every configuration field from a 212-byte record (a reply or a setup request).
DeviceSettings ParseRecord(const uint8_t* record);

// What a setup request may change: everything the owner configures. The MAC address, module
// name, device type, firmware version, status words and connection state are the device's
// own. The password is handled by the caller (it depends on the device's policy), and so is
// the address in use: `ip` keeps the current one.
DeviceSettings ApplySetup(const DeviceSettings& current, const DeviceSettings& requested);

// The settings keys a device can be told to ignore in a setup (the ignore-setup fault).
bool IsKeptSetupKey(std::string_view key);
// Puts current's value of that key back into next.
void KeepSetupKey(DeviceSettings& next, const DeviceSettings& current, std::string_view key);

} // namespace qvl::devsim

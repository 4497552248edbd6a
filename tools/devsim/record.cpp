/*
 * Translates between a DeviceSettings and the 212-byte record, and decides which settings a setup
 * may replace. BuildRecord and ParseRecord mirror each other field by field, so a changed offset,
 * mask or shift has to change in both. Numbers go through the big-endian Put and Get helpers, and
 * four status and output words through a bit-scrambled form. ApplySetup merges a parsed request
 * into the current settings, and KeepSetupKey can then undo single keys. Nothing here keeps state
 * between calls.
 */
#include "record.h"

#include <algorithm>
#include <cstring>

namespace qvl::devsim {

namespace {

// The array holds nine bytes with its NUL. BuildRecord copies eight, which end right where the
// type byte begins at offset 8.
constexpr char TAG[] = "QEV-CXXX";

void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}
uint16_t Get16(const uint8_t* at) {
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}
void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
// The casts come before the shifts because a uint8_t promotes to signed int, and a byte of 0x80 or
// more shifted by 24 would run into the sign bit.
uint32_t Get32(const uint8_t* at) {
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
}
// The shift works on an int, so the cast drops the bits pushed above the byte: 0x3A gives 0x3A3
// and then 0xA3. Applying it twice restores the value.
uint8_t SwapNibbles(uint8_t x) {
    return static_cast<uint8_t>((x << 4) | (x >> 4));
}
// Stops at the first NUL or at max, so a field filled to its last byte needs no terminator.
std::string GetText(const uint8_t* at, std::size_t max) {
    std::size_t n = 0;
    while (n < max && at[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(at), n);
}

} // namespace

// Example: 0x1234 has the bytes 0x12 and 0x34, swapped to 0x21 and 0x43, stored as 0xDE 0xBC. A
// zero word is therefore stored as 0xFF 0xFF, not as zeros.
void StoreOutputWord(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(~SwapNibbles(static_cast<uint8_t>(value >> 8)));
    at[1] = static_cast<uint8_t>(~SwapNibbles(static_cast<uint8_t>(value)));
}

// Undoes the swap first and the complement last; the order is free because the complement acts on
// each bit alone. 0xDE 0xBC gives 0xEDCB, then 0x1234.
uint16_t LoadOutputWord(const uint8_t* at) {
    uint16_t stored = static_cast<uint16_t>((SwapNibbles(at[0]) << 8) | SwapNibbles(at[1]));
    return static_cast<uint16_t>(~stored);
}

// The record starts zeroed, so bytes that belong to no field, such as 33, 68 and 188 to 211, go
// out as zero.
Record BuildRecord(const DeviceSettings& s, uint8_t type) {
    Record r{};
    std::memcpy(r.data(), TAG, 8);
    r[OFF_TYPE] = type;
    r[OFF_FLAGS] = s.autoConnect ? 0x02 : 0x00;
    // A longer name is cut. One of exactly 11 bytes fills offsets 10 to 20 without a NUL, since
    // the next field starts at 21.
    std::memcpy(r.data() + OFF_NAME, s.name.data(), std::min(s.name.size(), NAME_MAX));
    // The masks stop an oversized value from spilling into its neighbours. Keep-alive 1, maximum 4
    // and heartbeat on give 0x01 | 0x20 | 0x80 = 0xA1.
    r[OFF_TCP_OPTIONS] = static_cast<uint8_t>(
        (s.keepAlive & 0x07) | ((s.maxConnection & 0x0F) << 3) | (s.heartBeat ? 0x80 : 0));
    Put16(&r[OFF_PASSWORD], s.password);
    Put16(&r[OFF_FIRMWARE], s.firmware);
    std::memcpy(&r[OFF_MAC], s.mac.data(), 6);
    r[OFF_MODE] = static_cast<uint8_t>((s.clientMode ? 0x80 : 0) | (s.dhcp ? 0x40 : 0) |
                                       (s.udp ? 0x08 : 0) | (s.tcp ? 0x04 : 0) |
                                       (s.multicast ? 0x02 : 0) | (s.broadcast ? 0x01 : 0));
    Put32(&r[OFF_DYNAMIC_IP], s.ip);
    Put32(&r[OFF_STATIC_IP], s.staticIp);
    Put16(&r[OFF_DATA_PORT], s.dataPort);
    // These two ports are fixed and have no place in DeviceSettings; ParseRecord skips them, so a
    // setup cannot change them.
    Put16(&r[OFF_BROADCAST_PORT], 25122);
    Put16(&r[OFF_MULTICAST_PORT], 25123);
    Put32(&r[OFF_CLIENT_IP], s.clientIp);
    Put16(&r[OFF_CLIENT_PORT], s.clientPort);
    Put32(&r[OFF_NETMASK], s.netmask);
    Put32(&r[OFF_GATEWAY], s.gateway);
    Put32(&r[OFF_DNS], s.dns);
    // With the default indexes, baud 5 and data bits 3 pack to 0x2B, and parity 2, flow 2 and stop
    // bits 0 to 0x48.
    r[OFF_SERIAL1] = static_cast<uint8_t>(((s.baudIndex & 0x1F) << 3) | (s.dataBitsIndex & 0x07));
    r[OFF_SERIAL2] = static_cast<uint8_t>(((s.parityIndex & 0x07) << 5) |
                                          ((s.flowIndex & 0x07) << 2) | (s.stopBitsIndex & 0x03));
    r[OFF_STATE] = s.connectionState;
    Put16(&r[OFF_TRANSMIT_TIME], s.transmitTime);
    for (int i = 0; i < 8; ++i) {
        r[OFF_UID_START + i] = s.uidStart[i];
        r[OFF_UID_END + i] = s.uidEnd[i];
    }
    // There are seven addresses and ports but eight start and end bytes, so the loops cannot be
    // joined. An eighth address would overwrite the first ports at offset 116.
    for (int i = 0; i < 7; ++i) {
        Put32(&r[OFF_UID_IP + 4 * i], s.uidIp[i]);
        Put16(&r[OFF_UID_PORT + 2 * i], s.uidPort[i]);
    }
    std::memcpy(&r[OFF_MODULE], s.module.data(), std::min(s.module.size(), MODULE_MAX));
    r[OFF_MODBUS] = static_cast<uint8_t>((s.deviceType & 0x07) | ((s.systemMode & 0x03) << 3) |
                                         ((s.polling & 0x01) << 5) | (s.checksum ? 0x80 : 0));
    r[OFF_SLAVE_ID] = s.slaveId;
    StoreOutputWord(&r[OFF_DI_STATUS], s.diStatus);
    StoreOutputWord(&r[OFF_DO_STATUS], s.doStatus);
    StoreOutputWord(&r[OFF_POWER_ON], s.powerOnOutput);
    StoreOutputWord(&r[OFF_SAFE_ON], s.safeOnOutput);
    for (int i = 0; i < 16; ++i)
        Put16(&r[OFF_CHANNELS + 2 * i], s.channels[i]);
    return r;
}

// Looks at neither tag nor type and has no length to check, so the caller must pass a full record.
DeviceSettings ParseRecord(const uint8_t* r) {
    DeviceSettings s;
    s.autoConnect = (r[OFF_FLAGS] & 0x02) != 0;
    s.name = GetText(r + OFF_NAME, NAME_MAX);
    s.keepAlive = r[OFF_TCP_OPTIONS] & 0x07;
    s.maxConnection = (r[OFF_TCP_OPTIONS] >> 3) & 0x0F;
    s.heartBeat = (r[OFF_TCP_OPTIONS] & 0x80) != 0;
    s.password = Get16(r + OFF_PASSWORD);
    s.firmware = Get16(r + OFF_FIRMWARE);
    std::memcpy(s.mac.data(), r + OFF_MAC, 6);
    const uint8_t mode = r[OFF_MODE];
    s.clientMode = mode & 0x80;
    s.dhcp = mode & 0x40;
    s.udp = mode & 0x08;
    s.tcp = mode & 0x04;
    s.multicast = mode & 0x02;
    s.broadcast = mode & 0x01;
    s.ip = Get32(r + OFF_DYNAMIC_IP);
    s.staticIp = Get32(r + OFF_STATIC_IP);
    s.dataPort = Get16(r + OFF_DATA_PORT);
    s.clientIp = Get32(r + OFF_CLIENT_IP);
    s.clientPort = Get16(r + OFF_CLIENT_PORT);
    s.netmask = Get32(r + OFF_NETMASK);
    s.gateway = Get32(r + OFF_GATEWAY);
    s.dns = Get32(r + OFF_DNS);
    s.baudIndex = r[OFF_SERIAL1] >> 3;
    s.dataBitsIndex = r[OFF_SERIAL1] & 0x07;
    s.parityIndex = r[OFF_SERIAL2] >> 5;
    s.flowIndex = (r[OFF_SERIAL2] >> 2) & 0x07;
    s.stopBitsIndex = r[OFF_SERIAL2] & 0x03;
    s.connectionState = r[OFF_STATE];
    s.transmitTime = Get16(r + OFF_TRANSMIT_TIME);
    for (int i = 0; i < 8; ++i) {
        s.uidStart[i] = r[OFF_UID_START + i];
        s.uidEnd[i] = r[OFF_UID_END + i];
    }
    for (int i = 0; i < 7; ++i) {
        s.uidIp[i] = Get32(r + OFF_UID_IP + 4 * i);
        s.uidPort[i] = Get16(r + OFF_UID_PORT + 2 * i);
    }
    s.module = GetText(r + OFF_MODULE, MODULE_MAX);
    s.deviceType = r[OFF_MODBUS] & 0x07;
    s.systemMode = (r[OFF_MODBUS] >> 3) & 0x03;
    s.polling = (r[OFF_MODBUS] >> 5) & 0x01;
    s.checksum = (r[OFF_MODBUS] & 0x80) != 0;
    s.slaveId = r[OFF_SLAVE_ID];
    s.diStatus = LoadOutputWord(r + OFF_DI_STATUS);
    s.doStatus = LoadOutputWord(r + OFF_DO_STATUS);
    s.powerOnOutput = LoadOutputWord(r + OFF_POWER_ON);
    s.safeOnOutput = LoadOutputWord(r + OFF_SAFE_ON);
    for (int i = 0; i < 16; ++i)
        s.channels[i] = Get16(r + OFF_CHANNELS + 2 * i);
    return s;
}

// Starts from the request, so a field added to DeviceSettings can be changed by a setup unless it
// is put back here.
DeviceSettings ApplySetup(const DeviceSettings& current, const DeviceSettings& requested) {
    DeviceSettings next = requested;
    next.mac = current.mac;
    next.ip = current.ip;
    next.password = current.password;
    next.firmware = current.firmware;
    next.module = current.module;
    next.deviceType = current.deviceType;
    next.diStatus = current.diStatus;
    next.doStatus = current.doStatus;
    next.connectionState = current.connectionState;
    return next;
}

// Keep this list equal to the branches of KeepSetupKey: a key found only here would be accepted
// and then have no effect.
bool IsKeptSetupKey(std::string_view key) {
    for (std::string_view k : {"name", "mask", "gw", "dns", "port", "client-ip", "client-port"})
        if (k == key)
            return true;
    return false;
}

void KeepSetupKey(DeviceSettings& next, const DeviceSettings& current, std::string_view key) {
    if (key == "name")
        next.name = current.name;
    else if (key == "mask")
        next.netmask = current.netmask;
    else if (key == "gw")
        next.gateway = current.gateway;
    else if (key == "dns")
        next.dns = current.dns;
    else if (key == "port")
        next.dataPort = current.dataPort;
    else if (key == "client-ip")
        next.clientIp = current.clientIp;
    else if (key == "client-port")
        next.clientPort = current.clientPort;
}

} // namespace qvl::devsim

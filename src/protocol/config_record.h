#pragma once
// The 212-byte configuration datagram: where every field lies, small accessors for each, and
// the text forms the pages and settings files show. Pure C++: no Qt, no I/O. Numbers are
// big-endian; an IPv4 address is four bytes in dotted order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvl::protocol {

// A field of the datagram: m_nSize bytes at m_nOffset, or, when m_nBits is not 0, the bits
// m_nBit .. m_nBit + m_nBits - 1 of the byte at m_nOffset. m_nSize 0 means "no field".
struct ConfigField {
    uint16_t m_nOffset = 0;
    uint16_t m_nSize = 0;
    uint8_t m_nBit = 0;
    uint8_t m_nBits = 0;

    constexpr bool HasField() const { return m_nSize != 0; }
    constexpr bool IsBitField() const { return m_nBits != 0; }
    constexpr uint8_t Mask() const { return uint8_t(((1u << m_nBits) - 1u) << m_nBit); }
    constexpr std::size_t End() const { return std::size_t(m_nOffset) + m_nSize; }
};

// The value that stands for "no password" on the device and "unchanged" in the New Password
// field and the Check Password dialog.
inline constexpr int SENTINEL_PASSWORD = 28513;

struct ConfigDatagram {
    static constexpr std::size_t LENGTH = 212;
    static constexpr std::size_t CONFIG_END = 188; // bytes 0..187 carry configuration
    static constexpr int UID_ROWS = 8;
    static constexpr int CHANNELS = 16;

    static constexpr ConfigField REQUEST_FLAGS{9, 1};
    static constexpr ConfigField SETUP_FLAG{9, 1, 0, 1}; // set in every setup request
    static constexpr ConfigField AUTO_CONNECT{9, 1, 1, 1};
    static constexpr ConfigField DEVICE_NAME{10, 11};

    static constexpr ConfigField TCP_OPTIONS{21, 1};
    static constexpr ConfigField KEEP_ALIVE{21, 1, 0, 3}; // 1..7
    static constexpr ConfigField MAX_CONNECTION{21, 1, 3, 4};
    static constexpr ConfigField HEART_BEAT{21, 1, 7, 1};

    static constexpr ConfigField DEVICE_PASSWORD{22, 2};
    static constexpr ConfigField FIRMWARE_VERSION{24, 2};
    static constexpr ConfigField MAC{26, 6};

    static constexpr ConfigField MODE_FLAGS{32, 1};
    static constexpr ConfigField MODE{32, 1, 7, 1}; // 0 Server/Master, 1 Client/Slave
    static constexpr ConfigField DHCP{32, 1, 6, 1};
    static constexpr ConfigField UDP{32, 1, 3, 1};
    static constexpr ConfigField TCP{32, 1, 2, 1};
    static constexpr ConfigField MULTICAST{32, 1, 1, 1};
    static constexpr ConfigField BROADCAST{32, 1, 0, 1};
    static constexpr ConfigField UNUSED_33{33, 1}; // 0 in a request, not read from replies

    static constexpr ConfigField DYNAMIC_IP{34, 4};
    static constexpr ConfigField STATIC_IP{38, 4};
    static constexpr ConfigField DATA_PORT{42, 2};
    static constexpr ConfigField BROADCAST_PORT{44, 2};
    static constexpr ConfigField MULTICAST_PORT{46, 2};
    static constexpr ConfigField CLIENT_IP{48, 4}; // UID row 1
    static constexpr ConfigField CLIENT_PORT{52, 2};
    static constexpr ConfigField NETMASK{54, 4};
    static constexpr ConfigField GATEWAY{58, 4};
    static constexpr ConfigField DNS{62, 4};

    static constexpr ConfigField SERIAL_FORMAT1{66, 1};
    static constexpr ConfigField BAUD_RATE{66, 1, 3, 5};
    static constexpr ConfigField DATA_BITS{66, 1, 0, 3};
    static constexpr ConfigField SERIAL_FORMAT2{67, 1};
    static constexpr ConfigField PARITY{67, 1, 5, 3};
    static constexpr ConfigField FLOW_CONTROL{67, 1, 2, 3};
    static constexpr ConfigField STOP_BITS{67, 1, 0, 2};
    static constexpr ConfigField CONNECTION_STATE{69, 1}; // replies only: 0 idle, 1 connected

    static constexpr ConfigField TRANSMIT_TIME{70, 2};
    static constexpr ConfigField UID_START{72, 8};
    static constexpr ConfigField UID_END{80, 8};
    static constexpr ConfigField UID_IP{88, 28};    // rows 2..8
    static constexpr ConfigField UID_PORT{116, 14}; // rows 2..8
    static constexpr ConfigField MODULE_NAME{130, 12};

    static constexpr ConfigField MODBUS_FLAGS{142, 1};
    static constexpr ConfigField DEVICE_TYPE{142, 1, 0, 3};
    static constexpr ConfigField SYSTEM_MODE{142, 1, 3, 2};
    static constexpr ConfigField POLLING{142, 1, 5, 1};
    static constexpr ConfigField CHECKSUM{142, 1, 7, 1};
    static constexpr ConfigField SLAVE_ID{143, 1};

    static constexpr ConfigField DI_STATUS{144, 2};       // output-word encoding
    static constexpr ConfigField DO_STATUS{146, 2};       // output-word encoding
    static constexpr ConfigField POWER_ON_OUTPUT{148, 2}; // output-word encoding
    static constexpr ConfigField SAFE_ON_OUTPUT{152, 2};  // output-word encoding
    static constexpr ConfigField CHANNEL_VALUES{156, 32};

    // The UID table has eight rows, row 0 being the client destination; channels run 0..15.
    // Callers pass indexes within range.
    static constexpr ConfigField UidStart(int nRow) { return {uint16_t(72 + nRow), 1}; }
    static constexpr ConfigField UidEnd(int nRow) { return {uint16_t(80 + nRow), 1}; }
    static constexpr ConfigField UidIp(int nRow) {
        return nRow == 0 ? CLIENT_IP : ConfigField{uint16_t(88 + 4 * (nRow - 1)), 4};
    }
    static constexpr ConfigField UidPort(int nRow) {
        return nRow == 0 ? CLIENT_PORT : ConfigField{uint16_t(116 + 2 * (nRow - 1)), 2};
    }
    static constexpr ConfigField Channel(int nChannel) { return {uint16_t(156 + 2 * nChannel), 2}; }
};

// Generic access. Numbers are fields of 1 or 2 bytes or bit fields; a setter keeps the other
// bits of a bit field's byte and stores only the low bits of the value that fit.
inline uint16_t GetU16(const uint8_t* d, std::size_t nOffset) {
    return uint16_t(d[nOffset] << 8 | d[nOffset + 1]);
}
inline void SetU16(uint8_t* d, std::size_t nOffset, uint16_t w) {
    d[nOffset] = uint8_t(w >> 8);
    d[nOffset + 1] = uint8_t(w);
}
inline unsigned GetField(const uint8_t* d, ConfigField f) {
    if (f.IsBitField())
        return unsigned(d[f.m_nOffset] & f.Mask()) >> f.m_nBit;
    return f.m_nSize == 2 ? GetU16(d, f.m_nOffset) : d[f.m_nOffset];
}
inline void SetField(uint8_t* d, ConfigField f, unsigned v) {
    if (f.IsBitField())
        d[f.m_nOffset] = uint8_t((d[f.m_nOffset] & ~f.Mask()) | ((v << f.m_nBit) & f.Mask()));
    else if (f.m_nSize == 2)
        SetU16(d, f.m_nOffset, uint16_t(v));
    else
        d[f.m_nOffset] = uint8_t(v);
}
// An IPv4 field as a number, first dotted part in the high byte.
inline uint32_t GetIpv4(const uint8_t* d, ConfigField f) {
    const uint8_t* p = d + f.m_nOffset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void SetIpv4(uint8_t* d, ConfigField f, uint32_t nAddress) {
    for (int i = 0; i < 4; ++i)
        d[f.m_nOffset + i] = uint8_t(nAddress >> (24 - 8 * i));
}

// One accessor pair per numeric field.
inline bool GetAutoConnect(const uint8_t* d) {
    return GetField(d, ConfigDatagram::AUTO_CONNECT);
}
inline void SetAutoConnect(uint8_t* d, bool b) {
    SetField(d, ConfigDatagram::AUTO_CONNECT, b);
}
inline int GetKeepAlive(const uint8_t* d) {
    return int(GetField(d, ConfigDatagram::KEEP_ALIVE));
}
inline void SetKeepAlive(uint8_t* d, int n) {
    SetField(d, ConfigDatagram::KEEP_ALIVE, unsigned(n));
}
inline int GetMaxConnection(const uint8_t* d) {
    return int(GetField(d, ConfigDatagram::MAX_CONNECTION));
}
inline void SetMaxConnection(uint8_t* d, int n) {
    SetField(d, ConfigDatagram::MAX_CONNECTION, unsigned(n));
}
inline bool GetHeartBeat(const uint8_t* d) {
    return GetField(d, ConfigDatagram::HEART_BEAT);
}
inline void SetHeartBeat(uint8_t* d, bool b) {
    SetField(d, ConfigDatagram::HEART_BEAT, b);
}
inline uint16_t GetDevicePassword(const uint8_t* d) {
    return uint16_t(GetField(d, ConfigDatagram::DEVICE_PASSWORD));
}
inline void SetDevicePassword(uint8_t* d, uint16_t w) {
    SetField(d, ConfigDatagram::DEVICE_PASSWORD, w);
}
inline uint16_t GetFirmwareVersion(const uint8_t* d) {
    return uint16_t(GetField(d, ConfigDatagram::FIRMWARE_VERSION));
}
inline void SetFirmwareVersion(uint8_t* d, uint16_t w) {
    SetField(d, ConfigDatagram::FIRMWARE_VERSION, w);
}

inline bool GetMode(const uint8_t* d) {
    return GetField(d, ConfigDatagram::MODE);
}
inline void SetMode(uint8_t* d, bool b) {
    SetField(d, ConfigDatagram::MODE, b);
}
inline bool GetDhcp(const uint8_t* d) {
    return GetField(d, ConfigDatagram::DHCP);
}
inline void SetDhcp(uint8_t* d, bool b) {
    SetField(d, ConfigDatagram::DHCP, b);
}
inline bool GetUdp(const uint8_t* d) {
    return GetField(d, ConfigDatagram::UDP);
}
inline void SetUdp(uint8_t* d, bool b) {
    SetField(d, ConfigDatagram::UDP, b);
}
inline bool GetTcp(const uint8_t* d) {
    return GetField(d, ConfigDatagram::TCP);
}
inline void SetTcp(uint8_t* d, bool b) {
    SetField(d, ConfigDatagram::TCP, b);
}
inline bool GetMulticast(const uint8_t* d) {
    return GetField(d, ConfigDatagram::MULTICAST);
}
inline void SetMulticast(uint8_t* d, bool b) {
    SetField(d, ConfigDatagram::MULTICAST, b);
}
inline bool GetBroadcast(const uint8_t* d) {
    return GetField(d, ConfigDatagram::BROADCAST);
}
inline void SetBroadcast(uint8_t* d, bool b) {
    SetField(d, ConfigDatagram::BROADCAST, b);
}

inline uint16_t GetDataPort(const uint8_t* d) {
    return uint16_t(GetField(d, ConfigDatagram::DATA_PORT));
}
inline void SetDataPort(uint8_t* d, uint16_t w) {
    SetField(d, ConfigDatagram::DATA_PORT, w);
}
inline uint16_t GetBroadcastPort(const uint8_t* d) {
    return uint16_t(GetField(d, ConfigDatagram::BROADCAST_PORT));
}
inline void SetBroadcastPort(uint8_t* d, uint16_t w) {
    SetField(d, ConfigDatagram::BROADCAST_PORT, w);
}
inline uint16_t GetMulticastPort(const uint8_t* d) {
    return uint16_t(GetField(d, ConfigDatagram::MULTICAST_PORT));
}
inline void SetMulticastPort(uint8_t* d, uint16_t w) {
    SetField(d, ConfigDatagram::MULTICAST_PORT, w);
}
inline uint16_t GetClientPort(const uint8_t* d) {
    return uint16_t(GetField(d, ConfigDatagram::CLIENT_PORT));
}
inline void SetClientPort(uint8_t* d, uint16_t w) {
    SetField(d, ConfigDatagram::CLIENT_PORT, w);
}
// The port the device list shows: the data port of a server, the client port of a client.
inline uint16_t GetListPort(const uint8_t* d) {
    return GetMode(d) ? GetClientPort(d) : GetDataPort(d);
}

inline int GetBaudRate(const uint8_t* d) {
    return int(GetField(d, ConfigDatagram::BAUD_RATE));
}
inline void SetBaudRate(uint8_t* d, int n) {
    SetField(d, ConfigDatagram::BAUD_RATE, unsigned(n));
}
inline int GetDataBits(const uint8_t* d) {
    return int(GetField(d, ConfigDatagram::DATA_BITS));
}
inline void SetDataBits(uint8_t* d, int n) {
    SetField(d, ConfigDatagram::DATA_BITS, unsigned(n));
}
inline int GetParity(const uint8_t* d) {
    return int(GetField(d, ConfigDatagram::PARITY));
}
inline void SetParity(uint8_t* d, int n) {
    SetField(d, ConfigDatagram::PARITY, unsigned(n));
}
inline int GetFlowControl(const uint8_t* d) {
    return int(GetField(d, ConfigDatagram::FLOW_CONTROL));
}
inline void SetFlowControl(uint8_t* d, int n) {
    SetField(d, ConfigDatagram::FLOW_CONTROL, unsigned(n));
}
inline int GetStopBits(const uint8_t* d) {
    return int(GetField(d, ConfigDatagram::STOP_BITS));
}
inline void SetStopBits(uint8_t* d, int n) {
    SetField(d, ConfigDatagram::STOP_BITS, unsigned(n));
}
inline uint8_t GetConnectionState(const uint8_t* d) {
    return uint8_t(GetField(d, ConfigDatagram::CONNECTION_STATE));
}
inline void SetConnectionState(uint8_t* d, uint8_t n) {
    SetField(d, ConfigDatagram::CONNECTION_STATE, n);
}

inline uint16_t GetTransmitTime(const uint8_t* d) {
    return uint16_t(GetField(d, ConfigDatagram::TRANSMIT_TIME));
}
inline void SetTransmitTime(uint8_t* d, uint16_t w) {
    SetField(d, ConfigDatagram::TRANSMIT_TIME, w);
}
inline uint8_t GetUidStart(const uint8_t* d, int nRow) {
    return d[ConfigDatagram::UidStart(nRow).m_nOffset];
}
inline void SetUidStart(uint8_t* d, int nRow, uint8_t n) {
    d[ConfigDatagram::UidStart(nRow).m_nOffset] = n;
}
inline uint8_t GetUidEnd(const uint8_t* d, int nRow) {
    return d[ConfigDatagram::UidEnd(nRow).m_nOffset];
}
inline void SetUidEnd(uint8_t* d, int nRow, uint8_t n) {
    d[ConfigDatagram::UidEnd(nRow).m_nOffset] = n;
}
inline uint16_t GetUidPort(const uint8_t* d, int nRow) {
    return GetU16(d, ConfigDatagram::UidPort(nRow).m_nOffset);
}
inline void SetUidPort(uint8_t* d, int nRow, uint16_t w) {
    SetU16(d, ConfigDatagram::UidPort(nRow).m_nOffset, w);
}

inline int GetDeviceType(const uint8_t* d) {
    return int(GetField(d, ConfigDatagram::DEVICE_TYPE));
}
inline void SetDeviceType(uint8_t* d, int n) {
    SetField(d, ConfigDatagram::DEVICE_TYPE, unsigned(n));
}
inline int GetSystemMode(const uint8_t* d) {
    return int(GetField(d, ConfigDatagram::SYSTEM_MODE));
}
inline void SetSystemMode(uint8_t* d, int n) {
    SetField(d, ConfigDatagram::SYSTEM_MODE, unsigned(n));
}
inline int GetPolling(const uint8_t* d) {
    return int(GetField(d, ConfigDatagram::POLLING));
}
inline void SetPolling(uint8_t* d, int n) {
    SetField(d, ConfigDatagram::POLLING, unsigned(n));
}
inline int GetChecksum(const uint8_t* d) {
    return int(GetField(d, ConfigDatagram::CHECKSUM));
}
inline void SetChecksum(uint8_t* d, int n) {
    SetField(d, ConfigDatagram::CHECKSUM, unsigned(n));
}
inline uint8_t GetSlaveId(const uint8_t* d) {
    return uint8_t(GetField(d, ConfigDatagram::SLAVE_ID));
}
inline void SetSlaveId(uint8_t* d, uint8_t n) {
    SetField(d, ConfigDatagram::SLAVE_ID, n);
}
inline uint16_t GetChannel(const uint8_t* d, int nChannel) {
    return GetU16(d, ConfigDatagram::Channel(nChannel).m_nOffset);
}
inline void SetChannel(uint8_t* d, int nChannel, uint16_t w) {
    SetU16(d, ConfigDatagram::Channel(nChannel).m_nOffset, w);
}

// Output words (DI/DO status, power-on and safe-on outputs): each byte of the value is stored
// nibble-swapped and complemented, high byte first; 0x1234 is stored as DE BC, 0 as FF FF.
std::array<uint8_t, 2> EncodeOutputWord(uint16_t w);
uint16_t DecodeOutputWord(const uint8_t* p);
inline uint16_t GetOutputWord(const uint8_t* d, ConfigField f) {
    return DecodeOutputWord(d + f.m_nOffset);
}
inline void SetOutputWord(uint8_t* d, ConfigField f, uint16_t w) {
    const auto by = EncodeOutputWord(w);
    d[f.m_nOffset] = by[0];
    d[f.m_nOffset + 1] = by[1];
}

// Text forms.
// "192.168.0.3" from four bytes at p.
std::string Ipv4Text(const uint8_t* p);
inline std::string Ipv4Text(const uint8_t* d, ConfigField f) {
    return Ipv4Text(d + f.m_nOffset);
}
// "00-0A-FF-10-01-B2" from six bytes at p.
std::string MacText(const uint8_t* p);
// "QEV-C3XXX" followed by row + 1: the name shown for an empty name field.
std::string DefaultDeviceName(int nRow);
// Bytes 10..20 up to the first 0, bytes 0xCC (unfilled receive buffer) left out; may be empty.
std::string DeviceNameText(const uint8_t* d);
// As above, the default name for the list row when the field gives nothing.
std::string DeviceNameText(const uint8_t* d, int nRow);
// Bytes 130..141 up to the first 0; may be empty. Every byte is kept.
std::string ModuleNameText(const uint8_t* d);
std::string ModuleNameText(const uint8_t* d, int nRow);
// Lowercase hexadecimal without leading zeros, "0" for zero.
std::string OutputWordText(uint16_t w);
inline std::string OutputWordText(const uint8_t* d, ConfigField f) {
    return OutputWordText(GetOutputWord(d, f));
}
// Up to the first four characters as hexadecimal digits, either case; the first other
// character ends the number. No digit gives 0.
uint16_t ParseOutputWordText(std::string_view str);
// A "number" text form: leading white space skipped, an optional sign, then decimal digits up
// to the first other character; no digits give 0. Values beyond int are clamped.
int ParseDecimal(std::string_view str);

} // namespace qvl::protocol

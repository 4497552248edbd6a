#include "protocol/config_codec.h"

#include "protocol/config_limits.h"
#include "protocol/message.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace qvl::protocol {

namespace {

using CD = ConfigDatagram;

// Calls f with the page member that holds item i; false for the items without one (the
// decoding-only groups, 7 and 8, the device flags of 67).
template <class Net, class Serial, class F>
bool VisitMember(int i, Net& net, Serial& serial, F&& f) {
    const auto visit = [&f](auto& member) {
        f(member);
        return true;
    };
    // Each group ends where the next one begins, so the UID starts, ends, IPs, ports and the
    // module name must keep consecutive number ranges in this order. An item's offset within its
    // group is its array index.
    if (i >= ITEM_UID_START_FIRST && i < ITEM_UID_END_FIRST)
        return visit(net.m_nUidStart[std::size_t(i - ITEM_UID_START_FIRST)]);
    if (i >= ITEM_UID_END_FIRST && i < ITEM_UID_IP_FIRST)
        return visit(net.m_nUidEnd[std::size_t(i - ITEM_UID_END_FIRST)]);
    if (i >= ITEM_UID_IP_FIRST && i < ITEM_UID_PORT_FIRST)
        return visit(net.m_strUidIp[std::size_t(i - ITEM_UID_IP_FIRST)]);
    if (i >= ITEM_UID_PORT_FIRST && i < ITEM_MODULE_NAME)
        return visit(net.m_nUidPort[std::size_t(i - ITEM_UID_PORT_FIRST)]);
    if (i >= ITEM_CHANNEL_FIRST && i <= ITEM_CHANNEL_LAST)
        return visit(serial.m_nChannel[std::size_t(i - ITEM_CHANNEL_FIRST)]);
    switch (i) {
    case ITEM_DEVICE_NAME:
        return visit(net.m_strDeviceName);
    case ITEM_MAC:
        return visit(net.m_strMac);
    case ITEM_MODE:
        return visit(net.m_nMode);
    case ITEM_DHCP:
        return visit(net.m_nDhcp);
    case ITEM_DYNAMIC_IP:
        return visit(net.m_strDynamicIp);
    case ITEM_STATIC_IP:
        return visit(net.m_strStaticIp);
    case ITEM_DATA_PORT:
        return visit(net.m_nDataPort);
    case ITEM_CLIENT_IP:
        return visit(net.m_strClientIp);
    case ITEM_CLIENT_PORT:
        return visit(net.m_nClientPort);
    case ITEM_UDP:
        return visit(net.m_bUdp);
    case ITEM_AUTO_CONNECT:
        return visit(net.m_bAutoConnect);
    case ITEM_TCP:
        return visit(net.m_bTcp);
    case ITEM_BROADCAST:
        return visit(net.m_bBroadcast);
    case ITEM_MULTICAST:
        return visit(net.m_bMulticast);
    case ITEM_NETMASK:
        return visit(net.m_strNetmask);
    case ITEM_GATEWAY:
        return visit(net.m_strGateway);
    case ITEM_DNS:
        return visit(net.m_strDns);
    case ITEM_NEW_PASSWORD:
        return visit(net.m_nNewPassword);
    case ITEM_TRANSMIT_TIME:
        return visit(net.m_nTransmitTime);
    case ITEM_BAUD_RATE:
        return visit(serial.m_nBaudRate);
    case ITEM_DATA_BITS:
        return visit(serial.m_nDataBits);
    case ITEM_PARITY:
        return visit(serial.m_nParity);
    case ITEM_STOP_BITS:
        return visit(serial.m_nStopBits);
    case ITEM_FLOW_CONTROL:
        return visit(serial.m_nFlowControl);
    case ITEM_KEEP_ALIVE:
        return visit(net.m_nKeepAlive);
    case ITEM_DEVICE_PASSWORD:
        return visit(net.m_wDevicePassword);
    case ITEM_FIRMWARE_VERSION:
        return visit(net.m_nFirmwareVersion);
    case ITEM_HEART_BEAT:
        return visit(net.m_nHeartBeat);
    case ITEM_MAX_CONNECTION:
        return visit(net.m_nMaxConnection);
    case ITEM_MODULE_NAME:
        return visit(net.m_strModuleName);
    case ITEM_SLAVE_ID:
        return visit(serial.m_nSlaveId);
    case ITEM_POLLING:
        return visit(serial.m_nPolling);
    case ITEM_CHECKSUM:
        return visit(serial.m_nChecksum);
    case ITEM_SYSTEM_MODE:
        return visit(serial.m_nSystemMode);
    case ITEM_DI_STATUS:
        return visit(serial.m_strDiStatus);
    case ITEM_DO_STATUS:
        return visit(serial.m_strDoStatus);
    case ITEM_POWER_ON_OUTPUT:
        return visit(serial.m_strOutputPowerOn);
    case ITEM_SAFE_ON_OUTPUT:
        return visit(serial.m_strOutputSafeOn);
    default:
        return false;
    }
}

// The generic decoding of one item from its field, by text form.
void DecodeItem(const uint8_t* reply, const ConfigItem& item, NetworkPageValues& net,
                SerialPageValues& serial) {
    VisitMember(item.m_nIndex, net, serial, [&](auto& member) {
        using T = std::remove_reference_t<decltype(member)>;
        // VisitMember instantiates this lambda for strings and numbers alike; deciding at compile
        // time keeps the numeric cast away from strings and the text assignments away from
        // numbers.
        if constexpr (std::is_same_v<T, std::string>) {
            switch (item.m_nTextKind) {
            case TextKind::Ipv4:
                member = Ipv4Text(reply, item.m_field);
                break;
            case TextKind::Mac:
                member = MacText(reply + item.m_field.m_nOffset);
                break;
            case TextKind::OutputWord:
            case TextKind::DisplayOnly:
                member = OutputWordText(reply, item.m_field);
                break;
            default:
                break;
            }
        } else {
            member = T(GetField(reply, item.m_field));
        }
    });
}

// A list whose member keeps its value when the reply holds an index the list does not have.
bool KeepsOutOfRange(int i) {
    return i == ITEM_DATA_BITS || i == ITEM_PARITY || i == ITEM_STOP_BITS || i == ITEM_FLOW_CONTROL;
}

// Items decoded together with an earlier one (26, 31..34, 67, 75) and so skipped on their own.
bool DecodedWithGroup(int i) {
    // The first channel item is not included, since its own case in DecodeConfigReply decodes the
    // whole channel range. An item added here needs a group case that reads it, or its member
    // keeps its old value.
    return i == ITEM_HEART_BEAT || (i >= ITEM_UID_START_FIRST && i < ITEM_MODULE_NAME) ||
           (i >= ITEM_POLLING && i <= ITEM_SYSTEM_MODE) ||
           (i > ITEM_CHANNEL_FIRST && i <= ITEM_CHANNEL_LAST);
}

void DecodeRange(const uint8_t* reply, int nFirst, int nLast, NetworkPageValues& net,
                 SerialPageValues& serial) {
    // Both ends are included. The table is indexed by item number, so entry k has to describe item
    // k.
    for (int k = nFirst; k <= nLast; ++k)
        DecodeItem(reply, CONFIG_ITEMS[std::size_t(k)], net, serial);
}

// How an item of a bit field combines with what earlier items wrote into the same byte. These
// stay sums and ORs rather than masked setters so that a text outside its list ("-1" for no
// selection) gives the same bytes devices have always been sent: mode 1 with DHCP -1 is 0x40.
enum class BitWrite { Assign, Add, Or, Flag, Replace };

// Assign overwrites the whole byte, so such an item has to be encoded before the others that share
// its byte. Add relies on its own bits being zero until then, because a second addition would
// carry into neighbouring bits.
BitWrite BitWriteOf(int i) {
    switch (i) {
    case ITEM_MODE:
    case ITEM_BAUD_RATE:
    case ITEM_PARITY:
        return BitWrite::Assign;
    case ITEM_AUTO_CONNECT:
    case ITEM_MAX_CONNECTION:
        return BitWrite::Or;
    case ITEM_HEART_BEAT:
    case ITEM_POLLING:
    case ITEM_CHECKSUM:
        return BitWrite::Flag;
    case ITEM_SYSTEM_MODE:
        return BitWrite::Replace;
    default:
        return BitWrite::Add;
    }
}

void EncodeBits(uint8_t* request, int i, ConfigField f, int v) {
    uint8_t& by = request[f.m_nOffset];
    // Cutting to eight bits first makes -1 into 0xFF. Shifted by 6 and cut again it is 0xC0, and
    // added to a mode bit of 0x80 it wraps to 0x40, the result named above BitWrite.
    const unsigned nLow = unsigned(v) & 0xFFu;
    const uint8_t nShifted = uint8_t(nLow << f.m_nBit);
    switch (BitWriteOf(i)) {
    case BitWrite::Assign:
        by = nShifted;
        break;
    case BitWrite::Add:
        by = uint8_t(by + nShifted);
        break;
    case BitWrite::Or:
        by = uint8_t(by | nShifted);
        break;
    // Sets or clears all bits of the field's mask at once, so a value with a nonzero low byte, -1
    // included, counts as on.
    case BitWrite::Flag:
        by = nLow != 0 ? uint8_t(by | f.Mask()) : uint8_t(by & ~f.Mask());
        break;
    case BitWrite::Replace:
        SetField(request, f, nLow);
        break;
    }
}

// Each dotted part goes to the next byte, the fourth and later parts all end up in the last
// byte or two, and missing middle parts stay as they were: "10.1" gives 10, 0, 0, 1 and
// "1.2.3.4.5" gives 1, 2, 4, 5.
void EncodeIpv4(uint8_t* p, std::string_view text) {
    int nPart = 0;
    std::string strAccumulator;
    for (char c : text) {
        if (c != '.') {
            strAccumulator += c;
        } else {
            // The index stops at 2, so the third dot and any later one write the third byte: for
            // "1.2.3.4.5" it gets 3 and then 4.
            p[std::min(nPart, 2)] = uint8_t(ParseDecimal(strAccumulator));
            strAccumulator.clear();
            ++nPart;
        }
        // Written again after each character, so the last byte ends up with the text after the
        // final dot. An empty text never enters the loop and leaves all four bytes as they were,
        // zeros in a request from BuildSetupRequest.
        p[3] = uint8_t(ParseDecimal(strAccumulator));
    }
}

} // namespace

DecodeOutcome DecodeConfigReply(const uint8_t* reply, int nRow, NetworkPageValues& net,
                                SerialPageValues& serial, int& nDhcpDecoded) {
    DecodeOutcome outcome;
    // Only these four types are decoded. For another type the function returns before touching the
    // pages or nDhcpDecoded, and m_bDecoded is not set.
    switch (MessageType(reply)) {
    case MSG_DEVICE_INFO:
    case MSG_SETUP_ACK:
    case MSG_RESET_ACK:
    case MSG_REBOOT_ACK:
        break;
    default:
        return outcome;
    }
    outcome.m_bDecoded = true;

    // The table order is part of the logic: the DHCP item must precede the dynamic IP, whose case
    // tests nDhcpDecoded, and the static IP must follow both, because its case resets it.
    for (const ConfigItem& item : CONFIG_ITEMS) {
        const int i = item.m_nIndex;
        if (DecodedWithGroup(i))
            continue;
        switch (i) {
        case ITEM_DEVICE_NAME:
            net.m_strDeviceName = DeviceNameText(reply, nRow);
            break;
        case ITEM_DHCP:
            DecodeItem(reply, item, net, serial);
            nDhcpDecoded = net.m_nDhcp;
            break;
        case ITEM_DYNAMIC_IP:
            // Asks the caller to show the dynamic address only when this reply's DHCP index was 1;
            // the text is decoded either way.
            if (nDhcpDecoded == 1)
                outcome.m_bShowDynamicIp = true;
            DecodeItem(reply, item, net, serial);
            break;
        case ITEM_STATIC_IP:
            nDhcpDecoded = 0;
            DecodeItem(reply, item, net, serial);
            break;
        case ITEM_NEW_PASSWORD:
            // Not read from the reply. The sentinel stands for an unchanged password: if its text
            // comes back in a request, BuildSetupRequest keeps the held password.
            net.m_nNewPassword = SENTINEL_PASSWORD;
            break;
        // Read by hand because the shift has to be signed, which keeps the top bit as the sign;
        // ConfigItemText later gives such a negative index as "-1".
        case ITEM_BAUD_RATE:
            // A byte of 128 or more gives a negative index: the list shows no selection.
            serial.m_nBaudRate = int8_t(reply[CD::BAUD_RATE.m_nOffset]) >> CD::BAUD_RATE.m_nBit;
            break;
        case ITEM_KEEP_ALIVE:
            // The field counts from 1 and the list from 0, so a field of 0 becomes -1, no
            // selection. Encoding writes the number the entry's text reads as, so entry k has to
            // read as k + 1 for a value to survive the round trip.
            net.m_nKeepAlive = int(GetField(reply, CD::KEEP_ALIVE)) - 1;
            net.m_nHeartBeat = int(GetField(reply, CD::HEART_BEAT));
            break;
        case ITEM_UID_STARTS:
            DecodeRange(reply, ITEM_UID_START_FIRST, ITEM_UID_END_FIRST - 1, net, serial);
            break;
        case ITEM_UID_ENDS:
            DecodeRange(reply, ITEM_UID_END_FIRST, ITEM_UID_IP_FIRST - 1, net, serial);
            break;
        case ITEM_UID_IPS:
            DecodeRange(reply, ITEM_UID_IP_FIRST, ITEM_UID_PORT_FIRST - 1, net, serial);
            break;
        case ITEM_UID_PORTS:
            DecodeRange(reply, ITEM_UID_PORT_FIRST, ITEM_MODULE_NAME - 1, net, serial);
            break;
        case ITEM_MODULE_NAME:
            net.m_strModuleName = ModuleNameText(reply, nRow);
            break;
        case ITEM_MODBUS_FLAGS:
            net.m_nDeviceType = serial.m_nDeviceType = GetDeviceType(reply);
            DecodeRange(reply, ITEM_POLLING, ITEM_SYSTEM_MODE, net, serial);
            break;
        case ITEM_CHANNEL_FIRST:
            DecodeRange(reply, ITEM_CHANNEL_FIRST, ITEM_CHANNEL_LAST, net, serial);
            break;
        default:
            // Bits 5..7 of byte 67 give 0..2 exactly when the signed shift does.
            if (KeepsOutOfRange(i) && int(GetField(reply, item.m_field)) >= ListEntryCount(i))
                break;
            DecodeItem(reply, item, net, serial);
            break;
        }
    }
    return outcome;
}

std::string ConfigItemText(int i, const NetworkPageValues& net, const SerialPageValues& serial) {
    const ConfigItem* pItem = FindConfigItem(i);
    if (pItem == nullptr || pItem->m_bDecodingOnly)
        return {};
    std::string str;
    VisitMember(i, net, serial, [&](const auto& member) {
        using T = std::remove_cvref_t<decltype(member)>;
        if constexpr (std::is_same_v<T, std::string>) {
            // Addresses, names, the MAC and the output words are shown as held.
            str = member;
        } else {
            const long long v = member;
            switch (pItem->m_nTextKind) {
            case TextKind::CheckBox:
                str.assign(1, v != 0 ? '1' : '0');
                break;
            case TextKind::ModeRadio:
                str.assign(1, v == 0 ? '0' : '1');
                break;
            case TextKind::ListIndex:
                str = v >= 0 && v < ListEntryCount(i) ? std::to_string(v) : "-1";
                break;
            case TextKind::KeepAliveList:
                if (v >= 0 && v < ListEntryCount(i))
                    str = KEEP_ALIVE_ENTRIES[std::size_t(v)];
                break;
            case TextKind::Number:
                str = std::to_string(v);
                break;
            default:
                break;
            }
        }
    });
    return str;
}

void EncodeConfigItem(uint8_t* request, int i, std::string_view text, const uint8_t* lastReply,
                      int& nNewPassword) {
    const ConfigItem* pItem = FindConfigItem(i);
    if (pItem == nullptr)
        return;
    // Item 0 also writes the message header, so no request is complete without it. This stands
    // before the decoding-only test so that the header does not depend on how item 0 itself is
    // marked.
    if (i == 0) {
        std::memcpy(request, PROTOCOL_TAG, TAG_LENGTH);
        request[OFFSET_TYPE] = MSG_SETUP_REQUEST;
        request[OFFSET_FLAGS] = 1;
    }
    if (pItem->m_bDecodingOnly)
        return;
    const ConfigField f = pItem->m_field;
    if (i == ITEM_NEW_PASSWORD) {
        // The value reaches the device only through the password step, as item 27.
        request[CD::UNUSED_33.m_nOffset] = 0;
        nNewPassword = ParseDecimal(text);
        return;
    }
    switch (pItem->m_nTextKind) {
    case TextKind::Name:
        // memcpy must not get the null pointer an empty view may hold. A longer name is cut to the
        // field with no terminator, a shorter one leaves the rest of the field as it was.
        if (!text.empty())
            std::memcpy(request + f.m_nOffset, text.data(),
                        std::min<std::size_t>(text.size(), f.m_nSize));
        break;
    case TextKind::Mac:
        // Not settable: the request carries the MAC of the reply last decoded.
        if (lastReply != nullptr)
            std::memcpy(request + f.m_nOffset, lastReply + f.m_nOffset, f.m_nSize);
        break;
    case TextKind::ModeRadio:
    case TextKind::ListIndex:
    case TextKind::KeepAliveList:
    case TextKind::CheckBox:
        EncodeBits(request, i, f, ParseDecimal(text));
        break;
    case TextKind::Ipv4:
        EncodeIpv4(request + f.m_nOffset, text);
        break;
    case TextKind::Number:
        // A size other than 2 is written as one byte, so a number field must be one or two bytes
        // long. Values are cut to the field: 300 in a one-byte field becomes 44.
        if (f.m_nSize == 2)
            SetU16(request, f.m_nOffset, uint16_t(ParseDecimal(text)));
        else
            request[f.m_nOffset] = uint8_t(ParseDecimal(text));
        break;
    // Items 71 and 72 go back as the device reported them: the status words are read-only,
    // and an unchanged Submit should hand the device the bytes it sent rather than zeros
    // (which in this encoding would read as all inputs and outputs set).
    case TextKind::DisplayOnly:
    case TextKind::OutputWord:
        SetOutputWord(request, f, ParseOutputWordText(text));
        break;
    // The broadcast and multicast listening ports have no text and stay 0.
    case TextKind::NoText:
        break;
    }
}

// TakeConfigItemText counts these as taken without storing anything, so a loaded file leaves the
// passwords, the MAC, the module name and the input and output status as they were.
bool IsHeldConfigItem(int i) {
    switch (i) {
    case ITEM_MAC:
    case ITEM_BROADCAST_PORT:
    case ITEM_MULTICAST_PORT:
    case ITEM_NEW_PASSWORD:
    case ITEM_DEVICE_PASSWORD:
    case ITEM_UID_STARTS:
    case ITEM_UID_ENDS:
    case ITEM_UID_IPS:
    case ITEM_UID_PORTS:
    case ITEM_MODULE_NAME:
    case ITEM_MODBUS_FLAGS:
    case ITEM_DI_STATUS:
    case ITEM_DO_STATUS:
        return true;
    default:
        return false;
    }
}

int TakeConfigItemText(const std::string& text, int i, NetworkPageValues& net,
                       SerialPageValues& serial, int& nDhcpDecoded) {
    // Parsed before the item's kind is known, so ParseDecimal also sees names and addresses and
    // has to accept them; the number is then unused.
    const int v = ParseDecimal(text);
    const auto u = unsigned(v);
    // Counted as taken even when empty, so that a file never changes what the password checks
    // compare against.
    if (IsHeldConfigItem(i))
        return 1;
    // An empty text counts as not taken and leaves the member alone, except for the held items
    // above and the dynamic IP.
    int nTaken = text.empty() ? 0 : 1;
    switch (i) {
    // Counted as taken even when empty, but not stored: the member keeps its value.
    case ITEM_DYNAMIC_IP:
        nTaken = 1;
        break;
    case ITEM_KEEP_ALIVE: // the list keeps its selection
        break;
    default:
        if (!nTaken)
            break;
        switch (i) {
        case ITEM_DEVICE_NAME:
            net.m_strDeviceName = text;
            break;
        case ITEM_MODE:
            net.m_nMode = v;
            break;
        case ITEM_DHCP:
            net.m_nDhcp = v;
            // The member keeps the number as given, while the mark is reduced to 0 or 1: a text of
            // "-1" stores -1 and sets the mark to 1.
            nDhcpDecoded = v != 0 ? 1 : 0;
            break;
        case ITEM_STATIC_IP:
            net.m_strStaticIp = text;
            break;
        case ITEM_DATA_PORT:
            net.m_nDataPort = u;
            break;
        case ITEM_CLIENT_IP:
            net.m_strClientIp = text;
            break;
        case ITEM_CLIENT_PORT:
            net.m_nClientPort = u;
            break;
        case ITEM_UDP:
            net.m_bUdp = v;
            break;
        case ITEM_AUTO_CONNECT:
            net.m_bAutoConnect = v;
            break;
        case ITEM_TCP:
            net.m_bTcp = v;
            break;
        case ITEM_BROADCAST:
            net.m_bBroadcast = v;
            break;
        case ITEM_MULTICAST:
            net.m_bMulticast = v;
            break;
        case ITEM_NETMASK:
            net.m_strNetmask = text;
            break;
        case ITEM_GATEWAY:
            net.m_strGateway = text;
            break;
        case ITEM_DNS:
            net.m_strDns = text;
            break;
        case ITEM_TRANSMIT_TIME:
            net.m_nTransmitTime = u;
            break;
        // List indexes are stored unchecked here and below; one outside its list becomes "-1" in
        // ConfigItemText.
        case ITEM_BAUD_RATE:
            serial.m_nBaudRate = v;
            break;
        case ITEM_DATA_BITS:
            serial.m_nDataBits = v;
            break;
        case ITEM_PARITY:
            serial.m_nParity = v;
            break;
        case ITEM_STOP_BITS:
            serial.m_nStopBits = v;
            break;
        case ITEM_FLOW_CONTROL:
            serial.m_nFlowControl = v;
            break;
        case ITEM_FIRMWARE_VERSION:
            net.m_nFirmwareVersion = v;
            break;
        case ITEM_HEART_BEAT:
            net.m_nHeartBeat = v;
            break;
        case ITEM_MAX_CONNECTION:
            net.m_nMaxConnection = v;
            break;
        case ITEM_SLAVE_ID:
            serial.m_nSlaveId = u;
            break;
        case ITEM_POLLING:
            serial.m_nPolling = v;
            break;
        case ITEM_CHECKSUM:
            serial.m_nChecksum = v;
            break;
        case ITEM_SYSTEM_MODE:
            serial.m_nSystemMode = v;
            break;
        // The output words come back as the text the file holds, as the addresses do.
        case ITEM_POWER_ON_OUTPUT:
            serial.m_strOutputPowerOn = text;
            break;
        case ITEM_SAFE_ON_OUTPUT:
            serial.m_strOutputSafeOn = text;
            break;
        default:
            // The same group limits as in VisitMember, so the two must change together. A number
            // matching no group gives 0, even with a text.
            if (i >= ITEM_UID_START_FIRST && i < ITEM_UID_END_FIRST)
                net.m_nUidStart[size_t(i - ITEM_UID_START_FIRST)] = u;
            else if (i >= ITEM_UID_END_FIRST && i < ITEM_UID_IP_FIRST)
                net.m_nUidEnd[size_t(i - ITEM_UID_END_FIRST)] = u;
            else if (i >= ITEM_UID_IP_FIRST && i < ITEM_UID_PORT_FIRST)
                net.m_strUidIp[size_t(i - ITEM_UID_IP_FIRST)] = text;
            else if (i >= ITEM_UID_PORT_FIRST && i < ITEM_MODULE_NAME)
                net.m_nUidPort[size_t(i - ITEM_UID_PORT_FIRST)] = u;
            else if (i >= ITEM_CHANNEL_FIRST && i <= ITEM_CHANNEL_LAST)
                serial.m_nChannel[size_t(i - ITEM_CHANNEL_FIRST)] = u;
            else
                nTaken = 0; // not an item
            break;
        }
        break;
    }
    return nTaken;
}

// Calls itemText for each item just when its turn comes. The callback must read the device
// password at that moment rather than return texts collected beforehand, or item 27 would carry
// the value from before the password step.
bool BuildSetupRequest(uint8_t* request, const std::function<std::string(int)>& itemText,
                       const uint8_t* lastReply, uint16_t& wDevicePassword, int& nNewPassword,
                       const std::function<std::optional<int>()>& askPassword) {
    // Needed because EncodeBits adds to and ORs into what a byte holds, and because fields no item
    // writes have to go out as 0. The buffer must hold REQUEST_LENGTH bytes.
    std::memset(request, 0, REQUEST_LENGTH);
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i) {
        EncodeConfigItem(request, i, itemText(i), lastReply, nNewPassword);
        if (i != ITEM_NEW_PASSWORD)
            continue;
        // Item 27, encoded later, carries what this step leaves in wDevicePassword.
        if (wDevicePassword == SENTINEL_PASSWORD) {
            // While the held password is the sentinel no password is asked for. A new password of
            // 0 leaves it so; any other value becomes the held one.
            if (nNewPassword != 0)
                wDevicePassword = uint16_t(nNewPassword);
            continue;
        }
        // No answer and a wrong one end the same way: the held password is unchanged, but the
        // request is only partly filled and must not be sent, and nNewPassword already has the new
        // value. The comparison is made as int, so for a held 5 the answer 65541 is refused,
        // though its low 16 bits match.
        const std::optional<int> nGiven = askPassword();
        if (!nGiven || *nGiven != wDevicePassword)
            return false;
        // Reached only after the right answer. Here the sentinel alone means no change; unlike in
        // the branch above, 0 is not singled out.
        if (nNewPassword != SENTINEL_PASSWORD)
            wDevicePassword = uint16_t(nNewPassword);
    }
    return true;
}

} // namespace qvl::protocol

#pragma once
// What each item's control on the setup sheet accepts: a drop-down's entries, a check box's two
// states, the range a number edit's exchange checks, the characters a text edit takes. The
// pages limit their controls with these, and the whole-configuration check holds a value from
// a settings file or the command line to the same limits. Pure C++: no Qt, no I/O.

#include "protocol/config_items.h"

#include <span>
#include <string>
#include <string_view>

namespace qvl::protocol {

enum class AcceptKind : uint8_t {
    None,   // no control the user can change (read-only, held, decoding only, no text)
    Choice, // drop-down list, check box, the mode radio pair: a value m_nMin..m_nMax
    Number, // number edit: a decimal integer m_nMin..m_nMax
    Text,   // text edit: at most m_nMax characters (the name, the output words)
    Address // IPv4 edit: at most m_nMax characters, four decimal parts
};

struct ItemAccepts {
    AcceptKind m_nKind = AcceptKind::None;
    int m_nMin = 0;
    int m_nMax = 0; // the highest value, or the most characters

    friend constexpr bool operator==(const ItemAccepts&, const ItemAccepts&) = default;
};

// Item i's drop-down entries (the mode radio pair's too) and the datagram value of the first
// entry; no entries for an item without a list. The sheet's limits, the messages and the
// generated dissector all read this one table.
struct ItemList {
    std::span<const std::string_view> m_entries;
    int m_nFirstValue = 0;
};

constexpr ItemList ListOf(int i) {
    switch (i) {
    case ITEM_MODE:
        return {MODE_ENTRIES};
    case ITEM_DHCP:
        return {DHCP_ENTRIES};
    case ITEM_BAUD_RATE:
        return {BAUD_RATE_ENTRIES};
    case ITEM_DATA_BITS:
        return {DATA_BITS_ENTRIES};
    case ITEM_PARITY:
        return {PARITY_ENTRIES};
    case ITEM_STOP_BITS:
        return {STOP_BITS_ENTRIES};
    case ITEM_FLOW_CONTROL:
        return {FLOW_CONTROL_ENTRIES};
    case ITEM_HEART_BEAT:
        return {HEART_BEAT_ENTRIES};
    case ITEM_MAX_CONNECTION:
        return {MAX_CONNECTION_ENTRIES};
    case ITEM_POLLING:
        return {POLLING_ENTRIES};
    case ITEM_CHECKSUM:
        return {CHECKSUM_ENTRIES};
    case ITEM_SYSTEM_MODE:
        return {SYSTEM_MODE_ENTRIES};
    case ITEM_KEEP_ALIVE:
        return {KEEP_ALIVE_ENTRIES, 1};
    default:
        return {};
    }
}

// The entries of item i's drop-down list (0 for an item without one).
constexpr int ListEntryCount(int i) {
    return int(ListOf(i).m_entries.size());
}

// The characters of the text edits that no item's text form limits on its own.
inline constexpr int ADDRESS_EDIT_CHARS = 15;
inline constexpr int MAC_EDIT_CHARS = 23;
inline constexpr int OUTPUT_WORD_EDIT_CHARS = 4;
inline constexpr int MODULE_NAME_EDIT_CHARS = 12;
inline constexpr int U16_MAX = 0xFFFF;
inline constexpr int U8_MAX = 0xFF;

// What the control of item i accepts, as its page's exchange limits it. The read-only edits
// (MAC, dynamic IP, module name, firmware version, the status words) give their limits too, for
// the page; ChangeableAccepts leaves them out.
constexpr ItemAccepts ConfigItemAccepts(int i) {
    const ConfigItem* pItem =
        i >= 0 && i < CONFIG_ITEM_COUNT ? &CONFIG_ITEMS[std::size_t(i)] : nullptr;
    if (pItem == nullptr)
        return {};
    if (i == ITEM_MODULE_NAME)
        return {AcceptKind::Text, 0, MODULE_NAME_EDIT_CHARS};
    if (i >= ITEM_UID_START_FIRST && i < ITEM_UID_IP_FIRST) // the UID starts and ends
        return {AcceptKind::Number, 0, U8_MAX};
    switch (pItem->m_nTextKind) {
    case TextKind::Name:
        return {AcceptKind::Text, 0, int(pItem->m_field.m_nSize)};
    case TextKind::Mac:
        return {AcceptKind::Text, 0, MAC_EDIT_CHARS};
    case TextKind::ModeRadio:
        return {AcceptKind::Choice, 0, int(MODE_ENTRIES.size()) - 1};
    case TextKind::CheckBox:
        return {AcceptKind::Choice, 0, 1};
    case TextKind::ListIndex:
        return {AcceptKind::Choice, 0, ListEntryCount(i) - 1};
    case TextKind::KeepAliveList: // the entry's own text, "1".."7"
        return {AcceptKind::Choice, 1, ListEntryCount(i)};
    case TextKind::Ipv4:
        return {AcceptKind::Address, 0, ADDRESS_EDIT_CHARS};
    case TextKind::OutputWord:
    case TextKind::DisplayOnly:
        return {AcceptKind::Text, 0, OUTPUT_WORD_EDIT_CHARS};
    case TextKind::Number:
        break;
    case TextKind::NoText:
        return {};
    }
    if (i == ITEM_TRANSMIT_TIME)
        return {AcceptKind::Number, 0, 1000};
    if (i == ITEM_SLAVE_ID)
        return {AcceptKind::Number, 0, U8_MAX};
    // Ports, channel values, the new password, the firmware version: 16-bit fields.
    return {AcceptKind::Number, 0, U16_MAX};
}

// The ports Submit takes: the edits show 0 to 65535, Submit refuses below 100.
inline constexpr int SUBMIT_PORT_MIN = 100;

// What the sheet as a whole accepts for the items a user can change and a setup request carries
// from their text: ConfigItemAccepts, with Submit's port range for the data and client ports;
// AcceptKind::None for the others (the device's own values, the passwords).
constexpr ItemAccepts ChangeableAccepts(int i) {
    const ConfigItem* pItem =
        i >= 0 && i < CONFIG_ITEM_COUNT ? &CONFIG_ITEMS[std::size_t(i)] : nullptr;
    if (pItem == nullptr || pItem->m_bDecodingOnly || pItem->m_bReadOnly || pItem->m_bHeldValue ||
        pItem->m_nTextKind == TextKind::DisplayOnly || i == ITEM_NEW_PASSWORD)
        return {};
    if (i == ITEM_DATA_PORT || i == ITEM_CLIENT_PORT)
        return {AcceptKind::Number, SUBMIT_PORT_MIN, U16_MAX};
    return ConfigItemAccepts(i);
}

// What item i accepts (ChangeableAccepts) in words, for messages: "0 to 8 (0 921600, 1 115200,
// ...)", "a number from 0 to 1000", "at most 11 characters", "an IPv4 address ...". Empty for
// AcceptKind::None.
std::string AcceptedValuesText(int i);

} // namespace qvl::protocol

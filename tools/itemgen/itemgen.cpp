// itemgen: writes the texts that must name the configuration items exactly as qvlctl does (the
// Wireshark dissector, the bash completion) from a template, at build time, so that a renamed
// or moved item cannot leave them behind.
//
//   itemgen TEMPLATE OUTPUT
//
// Markers in TEMPLATE, each replaced whole:
//   @QVL_LUA_ITEMS@      one Lua table per item with a datagram field (index, name, field, kind,
//                        list entries, the decoding-only item it lies in)
//   @QVL_LUA_TYPES@      the message types, Lua "[code] = "name"," lines
//   @QVL_LUA_CONSTANTS@  tag, ports and lengths as Lua locals
//   @QVL_SET_ITEMS@      the names apply --set takes, separated by blanks
//   @QVL_ITEM_NAMES@     every item name, separated by blanks
#include "cli/cli_options.h"
#include "cli/cli_trace.h"
#include "protocol/config_item_names.h"
#include "protocol/config_items.h"
#include "protocol/config_limits.h"
#include "protocol/message.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace qvl::protocol;

namespace {

const char* KindName(const ConfigItem& item) {
    switch (item.m_nTextKind) {
    case TextKind::Name:
        return "name";
    case TextKind::Mac:
        return "mac";
    case TextKind::Ipv4:
        return "ipv4";
    case TextKind::OutputWord:
    case TextKind::DisplayOnly:
        return "output_word";
    case TextKind::NoText:
        if (item.m_nIndex == ITEM_MODULE_NAME)
            return "name";
        if (item.m_field.m_nSize > 2 && !item.m_field.IsBitField())
            return "table";
        return "number";
    default:
        return "number";
    }
}

std::string LuaString(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The decoding-only item whose bytes hold item i's field (the UID tables, the Modbus flags
// byte), or -1.
int ParentOf(const ConfigItem& item) {
    for (const ConfigItem& p : CONFIG_ITEMS) {
        if (&p == &item || !p.m_bDecodingOnly || p.m_field.IsBitField())
            continue;
        const ConfigField& f = item.m_field;
        const bool bInside = f.m_nOffset >= p.m_field.m_nOffset && f.End() <= p.m_field.End();
        const bool bSmaller = f.m_nSize < p.m_field.m_nSize || f.IsBitField();
        if (bInside && bSmaller)
            return p.m_nIndex;
    }
    return -1;
}

std::string LuaItems() {
    std::ostringstream out;
    for (const ConfigItem& item : CONFIG_ITEMS) {
        if (!item.m_field.HasField())
            continue; // the new password travels only through the device password's bytes
        const ConfigField& f = item.m_field;
        out << "    { index = " << item.m_nIndex
            << ", name = " << LuaString(ConfigItemName(item.m_nIndex))
            << ", meaning = " << LuaString(item.m_strMeaning) << ", kind = \"" << KindName(item)
            << "\", offset = " << f.m_nOffset << ", size = " << f.m_nSize
            << ", bit = " << int(f.m_nBit) << ", bits = " << int(f.m_nBits);
        if (const int nParent = ParentOf(item); nParent >= 0)
            out << ", parent = " << nParent;
        const ItemList list = ListOf(item.m_nIndex);
        if (!list.m_entries.empty()) {
            out << ", entries = {";
            for (std::size_t e = 0; e < list.m_entries.size(); ++e)
                out << " [" << (list.m_nFirstValue + int(e))
                    << "] = " << LuaString(list.m_entries[e]) << ",";
            out << " }";
        }
        out << " },\n";
    }
    return out.str();
}

// The types by their codes, named as qvlctl's trace lines name them.
std::string LuaTypes() {
    std::ostringstream out;
    for (int code = 0; code < 16; ++code)
        if (const char* pszName = qvlctl::MessageName(uint8_t(code)))
            out << "    [" << code << "] = \"" << pszName << "\",\n";
    return out.str();
}

// The reply types that carry a configuration, as a Lua set.
std::string LuaConfigReplies() {
    std::string out = "{";
    for (int code = 0; code < 16; ++code)
        if (IsConfigurationReply(uint8_t(code)))
            out += (out.size() > 1 ? ", [" : " [") + std::to_string(code) + "] = true";
    return out + " }";
}

std::string LuaConstants() {
    std::ostringstream out;
    out << "local TAG = " << LuaString(PROTOCOL_TAG) << "\n"
        << "local PORT_FIRST = " << PORT_HOST_BROADCAST << "\n"
        << "local PORT_LAST = " << PORT_HOST_UNICAST << "\n"
        << "local PORT_DEVICE_BROADCAST = " << PORT_DEVICE_BROADCAST << "\n"
        << "local PORT_DEVICE_MULTICAST = " << PORT_DEVICE_MULTICAST << "\n"
        << "local PORT_DEVICE_UNICAST = " << PORT_DEVICE_UNICAST << "\n"
        << "local QUERY_LENGTH = " << QUERY_LENGTH << "\n"
        << "local REQUEST_LENGTH = " << REQUEST_LENGTH << "\n"
        << "local CONFIG_END = " << ConfigDatagram::CONFIG_END << "\n"
        << "local MAX_DATAGRAM = " << MAX_DATAGRAM << "\n"
        << "local ID_NAME_OFFSET = " << ID_NAME_OFFSET << "\n"
        << "local ID_NAME_MAX = " << ID_NAME_MAX << "\n"
        << "local ID_MAC_OFFSET = " << ID_MAC_OFFSET << "\n"
        << "local CONNECTION_STATE_OFFSET = " << int(CONNECTION_STATE_OFFSET) << "\n"
        << "local DEVICE_TYPE = { offset = " << ConfigDatagram::DEVICE_TYPE.m_nOffset
        << ", bit = " << int(ConfigDatagram::DEVICE_TYPE.m_nBit)
        << ", bits = " << int(ConfigDatagram::DEVICE_TYPE.m_nBits) << " }\n"
        << "local MSG_QUERY, MSG_SETUP_REQUEST, MSG_UPGRADE_REQUEST = " << int(MSG_QUERY) << ", "
        << int(MSG_SETUP_REQUEST) << ", " << int(MSG_UPGRADE_REQUEST) << "\n"
        << "local MSG_RESET_REQUEST, MSG_REBOOT_REQUEST = " << int(MSG_RESET_REQUEST) << ", "
        << int(MSG_REBOOT_REQUEST) << "\n"
        << "local CONFIG_REPLIES = " << LuaConfigReplies() << "\n";
    return out.str();
}

std::string Names(bool bSettableOnly) {
    std::string out;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i) {
        if (bSettableOnly && !qvlctl::IsSettableItem(i))
            continue;
        if (!out.empty())
            out += ' ';
        out += ConfigItemName(i);
    }
    return out;
}

void ReplaceAll(std::string& text, const std::string& marker, const std::string& value) {
    for (std::size_t pos = text.find(marker); pos != std::string::npos;
         pos = text.find(marker, pos + value.size()))
        text.replace(pos, marker.size(), value);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: itemgen TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "itemgen: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ReplaceAll(text, "@QVL_LUA_ITEMS@\n", LuaItems());
    ReplaceAll(text, "@QVL_LUA_TYPES@\n", LuaTypes());
    ReplaceAll(text, "@QVL_LUA_CONSTANTS@\n", LuaConstants());
    ReplaceAll(text, "@QVL_SET_ITEMS@", Names(true));
    ReplaceAll(text, "@QVL_ITEM_NAMES@", Names(false));
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "itemgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

#pragma once
// What qvlctl prints: the search's device lines (plain, JSON, CSV) and a device's items
// (plain, JSON). Texts from devices are single-byte (Latin-1); they are written as UTF-8, and
// control characters, which a device could use to drive the user's terminal, as \xNN
// (\u00NN in JSON).

#include "protocol/config_codec.h"
#include "protocol/device_row.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvlctl {

// A stored reply decoded as the setup sheet decodes it (row nRow gives the default name).
struct ReplyValues {
    qvl::protocol::NetworkPageValues m_net;
    qvl::protocol::SerialPageValues m_serial;
};
ReplyValues DecodeReply(const uint8_t* slot, int nRow);

// One device found by a search: the list's columns and three items of its configuration.
struct DeviceRecord {
    qvl::protocol::DeviceRowTexts m_row;
    std::string m_strModule;
    int m_nDeviceType = 0;
    int m_nFirmwareVersion = 0;
};

// The record of a reply stored in a 2000-byte slot (unreached bytes 0xCC) shown in row nRow.
DeviceRecord DeviceRecordOf(const uint8_t* slot, int nRow);

// The keys of a device's JSON object and the CSV header, in their order.
const std::vector<std::string_view>& DeviceKeys();

std::string DevicesPlain(const std::vector<DeviceRecord>& devices); // aligned, with a header
std::string DeviceJson(const DeviceRecord& device);                 // one line
std::string DevicesCsv(const std::vector<DeviceRecord>& devices);   // header, then a line each

// A device's 91 items: index, name and listing text. The device password is not shown: a
// password other than "none" (28513) reads "(hidden)".
struct ItemLine {
    int m_nIndex;
    std::string m_strName;
    std::string m_strText;
};
std::vector<ItemLine> DeviceItems(const uint8_t* slot, int nRow);
std::string ItemsPlain(const std::vector<ItemLine>& items);
std::string ItemsJson(const std::vector<ItemLine>& items); // one object, one line

// Latin-1 bytes as UTF-8, control characters as \xNN.
std::string SafeText(std::string_view latin1);
// A JSON string literal of Latin-1 bytes, quotes included.
std::string JsonString(std::string_view latin1);
// A CSV field: SafeText, quoted when it holds a comma, a quote or begins or ends with a blank.
std::string CsvField(std::string_view latin1);

} // namespace qvlctl

#pragma once
// What qvlctl prints: the search's device lines (plain, JSON, CSV) and a device's items
// (plain, JSON). Texts from devices are single-byte (Latin-1); they are written as UTF-8, and
// control characters, which a device could use to drive the user's terminal, as \xNN
// (\u00NN in JSON).

#include "protocol/config_codec.h"
#include "protocol/device_listing.h"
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

// The device records and their CSV are shared with the window's "Export list...".
using qvl::protocol::CsvField;
using qvl::protocol::DeviceKeys;
using qvl::protocol::DeviceRecord;
using qvl::protocol::DeviceRecordOf;
using qvl::protocol::DevicesCsv;
using qvl::protocol::JsonString;
using qvl::protocol::SafeText;

std::string DevicesPlain(const std::vector<DeviceRecord>& devices); // aligned, with a header
std::string DeviceJson(const DeviceRecord& device);                 // one line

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

} // namespace qvlctl

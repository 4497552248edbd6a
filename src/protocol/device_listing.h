#pragma once
// The device list as text: a found device's record (the list's columns and three items of its
// configuration) and the CSV that qvlctl's search prints and the window's "Export list..."
// writes. Texts from devices are single-byte (Latin-1); they are written as UTF-8, and control
// characters, which a device could use to drive a terminal, as \xNN. Pure
// C++: no Qt, no I/O.

#include "protocol/device_row.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::protocol {

// One device found by a search: the list's columns and three items of its configuration.
struct DeviceRecord {
    DeviceRowTexts m_row;
    std::string m_strModule;
    int m_nDeviceType = 0;
    int m_nFirmwareVersion = 0;
};

// The record of a reply stored in a 2000-byte slot (unreached bytes 0xCC) shown in row nRow.
DeviceRecord DeviceRecordOf(const uint8_t* slot, int nRow);

// The keys of a device's JSON object and the CSV header, in their order.
const std::vector<std::string_view>& DeviceKeys();
// The record's cells in DeviceKeys() order; bNumber marks those that JSON writes bare.
struct DeviceCell {
    std::string m_strText;
    bool m_bNumber;
};
std::vector<DeviceCell> DeviceCellsOf(const DeviceRecord& d);

std::string DevicesCsv(const std::vector<DeviceRecord>& devices); // header, then a line each

// Latin-1 bytes as UTF-8, control characters as \xNN.
std::string SafeText(std::string_view latin1);
// A CSV field: SafeText, quoted when it holds a comma, a quote or begins or ends with a blank.
std::string CsvField(std::string_view latin1);
// A JSON string literal of Latin-1 bytes, quotes included; control characters as \u00NN.
std::string JsonString(std::string_view latin1);

} // namespace qvl::protocol

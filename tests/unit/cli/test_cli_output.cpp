/*
 * Checks the text the command-line tool prints for a device, starting from raw reply bytes.
 * ClientReply builds one datagram by hand; DeviceRecordOf turns it into a record for the device
 * list forms, and DeviceItems into named items for the item forms. The expected strings are
 * compared byte for byte, so a change of field order, escaping or column width shows up here. The
 * device name carries hostile characters on purpose, to follow them through JSON, CSV and plain
 * text.
 */
#include "cli/cli_output.h"

#include "protocol/config_items.h"
#include "protocol/config_record.h"
#include "protocol/message.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace qvlctl;
using namespace qvl::protocol;

namespace {

using Slot = std::array<uint8_t, MAX_DATAGRAM>;

// A client with a connection, whose name carries a quote, a comma and an escape character.
Slot ClientReply() {
    Slot slot;
    // Bytes after REQUEST_LENGTH keep 0xCC, so a decoder that reads past the message picks up a
    // visible pattern instead of zeros.
    slot.fill(0xCC);
    std::memset(slot.data(), 0, REQUEST_LENGTH);
    std::memcpy(slot.data(), PROTOCOL_TAG, TAG_LENGTH);
    slot[8] = MSG_DEVICE_INFO;
    // Nine name bytes and the terminating zero make the ten.
    std::memcpy(&slot[10], "P\"1,\x1b[2J\xE9", 10);
    const uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x00, 0x00, 0x07};
    std::memcpy(&slot[26], mac, 6);
    slot[32] = 0x80;
    SetIpv4(slot.data(), ConfigDatagram::DYNAMIC_IP, 0x0A4D0107);
    SetClientPort(slot.data(), 6003);
    slot[69] = 1;
    SetDevicePassword(slot.data(), 1234);
    SetFirmwareVersion(slot.data(), 1105);
    std::memcpy(&slot[130], "QEV-M4100", 9);
    slot[142] = 0x05;
    return slot;
}

} // namespace

TEST(CliText, DeviceTextNeverReachesTheTerminalRaw) {
    // The backslash is doubled, so a real one in a name cannot be mistaken for the start of an
    // escape.
    EXPECT_EQ(SafeText("ab\x1b[2J\x7f\\"), "ab\\x1B[2J\\x7F\\\\");
    EXPECT_EQ(SafeText("K\xFChl\x9B"), "K\xC3\xBChl\\x9B"); // Latin-1 as UTF-8, C1 escaped
    EXPECT_EQ(JsonString("a\"b\\c\n\x1b\xE9"), "\"a\\\"b\\\\c\\u000A\\u001B\xC3\xA9\"");
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    // A leading space needs quotes although the field holds no comma or quote.
    EXPECT_EQ(CsvField(" pad"), "\" pad\"");
    EXPECT_EQ(CsvField("line\r\nend"), "line\\x0D\\x0Aend");
}

TEST(CliOutput, ADeviceInEachForm) {
    const Slot slot = ClientReply();
    // The index counts from zero and the printed number from one: 6 becomes "no":7.
    const DeviceRecord record = DeviceRecordOf(slot.data(), 6);
    EXPECT_EQ(DeviceJson(record),
              "{\"no\":7,\"name\":\"P\\\"1,\\u001B[2J\xC3\xA9\",\"mac\":\"00-1A-2B-00-00-07\","
              "\"dhcp\":\"Disable\",\"ip\":\"10.77.1.7\",\"port\":6003,\"mode\":\"Slave\","
              "\"status\":\"Connected\",\"module\":\"QEV-M4100\",\"device_type\":5,"
              "\"firmware_version\":1105}\n");
    EXPECT_EQ(DevicesCsv({record}),
              "no,name,mac,dhcp,ip,port,mode,status,module,device_type,firmware_version\n"
              "7,\"P\"\"1,\\x1B[2J\xC3\xA9\",00-1A-2B-00-00-07,Disable,10.77.1.7,6003,Slave,"
              "Connected,QEV-M4100,5,1105\n");
    // With no devices the header line is still written, so a reader of the CSV finds its columns.
    EXPECT_EQ(DevicesCsv({}), "no,name,mac,dhcp,ip,port,mode,status,module,device_type,"
                              "firmware_version\n");
    const std::string table = DevicesPlain({record});
    EXPECT_EQ(table.find('\x1b'), std::string::npos);
    EXPECT_NE(table.find("NO.  Device Name"), std::string::npos);
    EXPECT_NE(table.find("7    P\"1,\\x1B[2J\xC3\xA9  00-1A-2B-00-00-07"), std::string::npos)
        << table;
}

TEST(CliOutput, ItemsUnderTheirNamesWithThePasswordHidden) {
    Slot slot = ClientReply();
    std::vector<ItemLine> items = DeviceItems(slot.data(), 0);
    ASSERT_EQ(items.size(), std::size_t(CONFIG_ITEM_COUNT));
    EXPECT_EQ(items[ITEM_DEVICE_PASSWORD].m_strName, "device_password");
    EXPECT_EQ(items[ITEM_DEVICE_PASSWORD].m_strText, "(hidden)");
    EXPECT_EQ(items[ITEM_MODULE_NAME].m_strText, "QEV-M4100");
    EXPECT_EQ(items[ITEM_CLIENT_PORT].m_strText, "6003");
    const std::string json = ItemsJson(items);
    EXPECT_EQ(json.find("1234"), std::string::npos);
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(json.rfind("{\"device_name\":\"P\\\"1,\\u001B[2J\xC3\xA9\",\"mac_address\":", 0), 0u)
        << json;
    const std::string end = ",\"digital_input_channel_16_value\":\"0\"}\n";
    EXPECT_EQ(json.substr(json.size() - end.size()), end);

    // No password: the sentinel is no secret.
    SetDevicePassword(slot.data(), uint16_t(SENTINEL_PASSWORD));
    items = DeviceItems(slot.data(), 0);
    EXPECT_EQ(items[ITEM_DEVICE_PASSWORD].m_strText, "28513");
    const std::string plain = ItemsPlain(items);
    // The leading line break pins the item number to the start of its line.
    EXPECT_NE(plain.find("\n27  device_password                  28513\n"), std::string::npos)
        << plain;
}

#include "cli/cli_settings.h"

#include "protocol/config_item_names.h"
#include "protocol/config_record.h"
#include "protocol/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

using namespace qvlctl;
using namespace qvl::protocol;
using namespace qvl::setup;

namespace {

using Slot = std::array<uint8_t, MAX_DATAGRAM>;

// A server with a static address and a password, named "DEV-A".
Slot Reply() {
    Slot slot;
    slot.fill(0xCC);
    std::memset(slot.data(), 0, REQUEST_LENGTH);
    std::memcpy(slot.data(), PROTOCOL_TAG, TAG_LENGTH);
    slot[8] = MSG_DEVICE_INFO;
    std::memcpy(&slot[10], "DEV-A", 5);
    const uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x00, 0x00, 0x01};
    std::memcpy(&slot[26], mac, 6);
    SetIpv4(slot.data(), ConfigDatagram::DYNAMIC_IP, 0x0A4D0101);
    SetIpv4(slot.data(), ConfigDatagram::STATIC_IP, 0x0A4D0101);
    SetIpv4(slot.data(), ConfigDatagram::NETMASK, 0xFFFF0000);
    SetIpv4(slot.data(), ConfigDatagram::GATEWAY, 0x0A4D0001);
    SetDataPort(slot.data(), 4001);
    SetClientPort(slot.data(), 4001);
    SetDevicePassword(slot.data(), 1234);
    return slot;
}

// The reply is decoded into the network and serial page values first, and each item text is then
// taken from those two.
ConfigItemTexts TextsOf(const Slot& slot) {
    NetworkPageValues net;
    SerialPageValues serial;
    int nDhcp = 0;
    DecodeConfigReply(slot.data(), 0, net, serial, nDhcp);
    ConfigItemTexts texts;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i)
        texts[std::size_t(i)] = ConfigItemText(i, net, serial);
    return texts;
}

} // namespace

TEST(CliSettings, OnlyASettingsFileIsTaken) {
    const std::string saved = BuildSettingsFile(TextsOf(Reply()));
    QString error;
    EXPECT_TRUE(CheckSettingsFileShape(saved, error)) << error.toStdString();
    std::string lf = saved;
    // Erasing one character at the match removes the CR and keeps the LF, so the same file is
    // tried with bare LF line ends.
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;)
        lf.erase(at, 1);
    EXPECT_TRUE(CheckSettingsFileShape(lf, error)) << error.toStdString();

    struct Case {
        std::string data;
        const char* message;
    };
    const Case cases[] = {
        {"", "line 1 is not the line of device_name (item 0)"},
        {"127.0.0.1 localhost\n", "line 1 is not the line of device_name (item 0)"},
        {saved.substr(saved.find('\n') + 1), "line 1 is not"},
        {saved.substr(0, saved.rfind('\n') + 1), "it ends after line 90 of 91"},
        {saved.substr(0, saved.find('\n') + 1), "it ends after line 1 of 91"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(CheckSettingsFileShape(c.data, error)) << c.message;
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << error.toStdString();
    }
}

TEST(CliSettings, TheFileOverTheDeviceThenTheOverrides) {
    const Slot device = Reply();
    ConfigItemTexts texts = TextsOf(device);
    texts[ITEM_DEVICE_NAME] = "FROM-FILE";
    texts[ITEM_GATEWAY] = "10.77.0.9x"; // malformed: the device's gateway stays
    texts[ITEM_DNS] = "";               // empty: the device's DNS stays
    const auto file = ParseSettingsFile(BuildSettingsFile(texts));
    ASSERT_TRUE(file);
    const AskedConfig asked = ComposeAskedConfig(
        device.data(), 0, *file, {{ITEM_STATIC_IP, "10.77.3.3"}, {ITEM_DATA_PORT, "5000"}});
    EXPECT_EQ(asked.ItemText(ITEM_DEVICE_NAME), "FROM-FILE");
    EXPECT_EQ(asked.ItemText(ITEM_GATEWAY), "10.77.0.1");
    EXPECT_EQ(asked.ItemText(ITEM_STATIC_IP), "10.77.3.3");
    EXPECT_EQ(asked.ItemText(ITEM_DATA_PORT), "5000");
    EXPECT_EQ(asked.m_strReportedName, "DEV-A");
    // The file never carries the passwords: the device's stays for the password step.
    EXPECT_EQ(asked.m_net.m_wDevicePassword, 1234);
    EXPECT_EQ(asked.m_refusedLines, std::vector<int>{ITEM_GATEWAY + 1});
    EXPECT_NE(std::find(asked.m_emptyLines.begin(), asked.m_emptyLines.end(), ITEM_DNS + 1),
              asked.m_emptyLines.end());
    EXPECT_EQ(CheckAskedConfig(asked).m_nFault, ConfigFault::None);

    // A value outside what the item accepts is not taken, from the file or from --set, and
    // says where it came from and what the item accepts.
    ConfigItemTexts badTexts = TextsOf(device);
    badTexts[ITEM_BAUD_RATE] = "42";
    const auto badFile = ParseSettingsFile(BuildSettingsFile(badTexts));
    ASSERT_TRUE(badFile);
    const AskedConfig badValues =
        ComposeAskedConfig(device.data(), 0, *badFile, {{ITEM_CLIENT_PORT, "70000"}});
    ASSERT_EQ(badValues.m_refusedValues.size(), 2u);
    EXPECT_EQ(RefusedValueText(badValues.m_refusedValues[0], "a.log").toStdString(),
              "baud_rate (item 21): '42' (line 22 of a.log): accepts 0 to 8 (0 921600, 1 115200, "
              "2 57600, 3 38400, 4 19200, 5 9600, 6 4800, 7 2400, 8 1200)");
    EXPECT_EQ(RefusedValueText(badValues.m_refusedValues[1], "a.log").toStdString(),
              "client_destination_port (item 10): '70000' (--set): accepts a number from 100 to "
              "65535");
    EXPECT_EQ(badValues.ItemText(ITEM_BAUD_RATE), "0");
    EXPECT_EQ(badValues.ItemText(ITEM_CLIENT_PORT), "4001");

    // Submit's checks and what they say: a device's own port below 100 is refused unchanged.
    Slot lowPort = device;
    SetClientPort(lowPort.data(), 70);
    const auto lowFile = ParseSettingsFile(BuildSettingsFile(TextsOf(lowPort)));
    ASSERT_TRUE(lowFile);
    const AskedConfig badPort = ComposeAskedConfig(lowPort.data(), 0, *lowFile, {});
    const ConfigCheck check = CheckAskedConfig(badPort);
    EXPECT_EQ(check.m_nFault, ConfigFault::Port);
    EXPECT_EQ(ConfigFaultText(check, badPort).toStdString(),
              "client_destination_port (item 10): '70': a port must be from 100 to 65535");
}

TEST(CliSettings, TheReadBackNamesWhatDiffersOnly) {
    const Slot device = Reply();
    const auto file = ParseSettingsFile(BuildSettingsFile(TextsOf(device)));
    ASSERT_TRUE(file);
    // Written differently, the same value: no difference.
    const AskedConfig same =
        ComposeAskedConfig(device.data(), 0, *file, {{ITEM_GATEWAY, "010.77.000.001"}});
    // The device's unchanged reply serves as the read-back, so a difference can come just from the
    // override. Octets are read as decimal with leading zeros ignored: 010 is 10, not octal 8.
    EXPECT_TRUE(CompareWithReply(same, device.data(), 0).empty());

    const AskedConfig asked =
        ComposeAskedConfig(device.data(), 0, *file, {{ITEM_GATEWAY, "10.77.0.99"}});
    const auto differences = CompareWithReply(asked, device.data(), 0);
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(differences[0].m_nItem, ITEM_GATEWAY);
    EXPECT_EQ(differences[0].m_strAsked, "10.77.0.99");
    EXPECT_EQ(differences[0].m_strReported, "10.77.0.1");
}

TEST(CliSettings, SetTakesWhatTheOwnerConfiguresOnly) {
    ItemOverride o;
    QString error;
    EXPECT_TRUE(ParseItemOverride(QStringLiteral("gateway=10.0.0.1"), o, error));
    EXPECT_EQ(o.m_nItem, ITEM_GATEWAY);
    EXPECT_EQ(o.m_strValue, "10.0.0.1");
    // An item may be given by number, and the text is split at the first '=', so the value keeps
    // the second one.
    EXPECT_TRUE(ParseItemOverride(QStringLiteral("0=A=B"), o, error));
    EXPECT_EQ(o.m_nItem, ITEM_DEVICE_NAME);
    EXPECT_EQ(o.m_strValue, "A=B");
    // Items run from 0 to 90, so 91 is past the end. The refused names include known items, which
    // a settings file may list but --set may not change.
    for (const char* bad : {"gateway", "=1", "nosuch=1", "91=1", "gateway=", "mac_address=1",
                            "device_password=1", "firmware_version=2000", "module_name=X"}) {
        EXPECT_FALSE(ParseItemOverride(QString::fromLatin1(bad), o, error)) << bad;
    }
    // U+0100 is the first character beyond Latin-1, so it has no single-byte form for the name.
    EXPECT_FALSE(ParseItemOverride(QStringLiteral("device_name=\u0100"), o, error));
}

#include "protocol/config_checks.h"
#include "protocol/config_items.h"
#include "protocol/config_limits.h"
#include "unit/protocol/config_check_cases.h"

#include <gtest/gtest.h>

#include <map>

using namespace qvl::protocol;

namespace {

using Texts = std::map<int, std::string>;

// The device: DHCP off, both ports in range, every address given, every list on an entry. The
// values of the shared table are changes to it.
Texts DeviceTexts() {
    Texts texts;
    for (const ConfigItem& item : CONFIG_ITEMS) {
        if (item.m_nTextKind == TextKind::Ipv4 && !item.m_bDecodingOnly)
            texts[item.m_nIndex] = "10.0.0.1";
        else if (item.m_nTextKind == TextKind::Number || item.m_nTextKind == TextKind::ListIndex ||
                 item.m_nTextKind == TextKind::CheckBox || item.m_nTextKind == TextKind::ModeRadio)
            texts.emplace(item.m_nIndex, "1"); // each index once; "= \"1\"" trips GCC 12 -Wrestrict
    }
    texts[ITEM_DEVICE_NAME] = "Dev1";
    texts[ITEM_DHCP] = "0";
    texts[ITEM_NETMASK] = "255.255.255.0";
    texts[ITEM_DATA_PORT] = "4660";
    texts[ITEM_CLIENT_PORT] = "100";
    texts[ITEM_KEEP_ALIVE] = "3";
    texts[ITEM_POWER_ON_OUTPUT] = "1234";
    return texts;
}

ItemTextFn Reader(const Texts& texts) {
    return [&texts](int i) {
        const auto it = texts.find(i);
        return it == texts.end() ? std::string() : it->second;
    };
}

ConfigCheck Check(const Texts& texts, std::u16string_view name, const Texts& device) {
    return CheckConfigTexts(Reader(texts), name, Reader(device));
}

ConfigCheck Check(const Texts& texts, std::u16string_view name) {
    return Check(texts, name, DeviceTexts());
}

ConfigCheck CheckChanged(int i, const std::string& value) {
    Texts texts = DeviceTexts();
    texts[i] = value;
    return Check(texts, NameUnits(texts[ITEM_DEVICE_NAME]));
}

} // namespace

TEST(ConfigChecks, RefusesTheFirstBadItemInItemOrder) {
    struct Case {
        const char* what;
        Texts changes;
        std::u16string name;
        ConfigFault fault;
        int item;
    };
    const Case cases[] = {
        {"all good", {}, u"Dev1", ConfigFault::None, -1},
        {"space in name", {}, u"Dev 1", ConfigFault::Name, ITEM_DEVICE_NAME},
        {"control character", {}, u"Dev\x01", ConfigFault::Name, ITEM_DEVICE_NAME},
        {"beyond Latin-1", {}, u"Dev\x0100", ConfigFault::Name, ITEM_DEVICE_NAME},
        {"Latin-1 letter", {}, u"D\x00e9v", ConfigFault::None, -1},
        {"port below 100", {{ITEM_DATA_PORT, "99"}}, u"D", ConfigFault::Port, ITEM_DATA_PORT},
        {"port above 65535",
         {{ITEM_CLIENT_PORT, "65536"}},
         u"D",
         ConfigFault::Port,
         ITEM_CLIENT_PORT},
        {"port limits", {{ITEM_DATA_PORT, "65535"}}, u"D", ConfigFault::None, -1},
        {"three parts", {{ITEM_GATEWAY, "10.0.1"}}, u"D", ConfigFault::Address, ITEM_GATEWAY},
        {"part above 255",
         {{ITEM_CLIENT_IP, "10.0.0.256"}},
         u"D",
         ConfigFault::Address,
         ITEM_CLIENT_IP},
        {"static IP empty, DHCP off",
         {{ITEM_STATIC_IP, ""}},
         u"D",
         ConfigFault::Address,
         ITEM_STATIC_IP},
        {"netmask empty, DHCP off", {{ITEM_NETMASK, ""}}, u"D", ConfigFault::Address, ITEM_NETMASK},
        {"static IP empty, DHCP on",
         {{ITEM_STATIC_IP, ""}, {ITEM_DHCP, "1"}},
         u"D",
         ConfigFault::None,
         -1},
        {"gateway empty", {{ITEM_GATEWAY, ""}}, u"D", ConfigFault::None, -1},
        // Name (item 0) comes before the data port (item 6), the DHCP switch before the baud rate.
        {"first fault wins", {{ITEM_DATA_PORT, "1"}}, u"a b", ConfigFault::Name, ITEM_DEVICE_NAME},
        {"in item order",
         {{ITEM_BAUD_RATE, "9"}, {ITEM_DHCP, "7"}},
         u"Dev1",
         ConfigFault::Value,
         ITEM_DHCP},
    };
    for (const Case& c : cases) {
        auto texts = DeviceTexts();
        for (const auto& [i, text] : c.changes)
            texts[i] = text;
        const ConfigCheck check = Check(texts, c.name);
        EXPECT_EQ(check.m_nFault, c.fault) << c.what;
        EXPECT_EQ(check.m_nItem, c.item) << c.what;
    }
}

TEST(ConfigChecks, TheReportedNameIsTakenBackWhateverItHolds) {
    const std::string reported("A\x01\xff", 3);
    Texts device = DeviceTexts();
    device[ITEM_DEVICE_NAME] = reported;
    EXPECT_EQ(Check(DeviceTexts(), NameUnits(reported), device).m_nFault, ConfigFault::None);
    EXPECT_EQ(Check(DeviceTexts(), NameUnits(reported)).m_nFault, ConfigFault::Name);
    // A default name of 12 characters (row 100 on) goes back as it is.
    device[ITEM_DEVICE_NAME] = "QEV-C3XXX100";
    EXPECT_EQ(Check(DeviceTexts(), u"QEV-C3XXX100", device).m_nFault, ConfigFault::None);
    EXPECT_EQ(Check(DeviceTexts(), u"QEV-C3XXX101", device).m_nFault, ConfigFault::Name);
    // A space is refused even where the device reported it.
    device[ITEM_DEVICE_NAME] = "A B";
    EXPECT_EQ(Check(DeviceTexts(), u"A B", device).m_nFault, ConfigFault::Name);
}

TEST(ConfigChecks, EveryChangedItemWithinWhatItsControlAccepts) {
    for (const qvltest::ConfigCheckCase& c : qvltest::ConfigCheckCases()) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " '" << c.value << "'");
        const ConfigCheck check = CheckChanged(c.item, c.value);
        if (c.accepted) {
            EXPECT_EQ(check.m_nFault, ConfigFault::None);
        } else {
            EXPECT_NE(check.m_nFault, ConfigFault::None);
            EXPECT_EQ(check.m_nItem, c.item);
        }
        // A Load checks the same value on its own, beside the other items as they stand.
        Texts texts = DeviceTexts();
        texts[c.item] = c.value;
        EXPECT_EQ(CheckItemValue(c.item, Reader(texts)) == ConfigFault::None, c.accepted);
    }
}

TEST(ConfigChecks, TheKindOfEachRefusal) {
    struct Case {
        int item;
        const char* value;
        ConfigFault fault;
    };
    const Case cases[] = {
        {ITEM_BAUD_RATE, "42", ConfigFault::Value},
        {ITEM_BAUD_RATE, "5x", ConfigFault::Value}, // not a whole number
        {ITEM_BAUD_RATE, "", ConfigFault::Value},
        {ITEM_KEEP_ALIVE, "0", ConfigFault::Value}, // the entries' own texts, 1 to 7
        {ITEM_KEEP_ALIVE, "8", ConfigFault::Value},
        {ITEM_KEEP_ALIVE, "7", ConfigFault::None},
        {ITEM_SAFE_ON_OUTPUT, "abcd", ConfigFault::None},
        {ITEM_SAFE_ON_OUTPUT, "abcde", ConfigFault::Value},
        {ITEM_NETMASK, "255.255.255.255", ConfigFault::None},
        {ITEM_NETMASK, "128.0.0.0", ConfigFault::None},
        {ITEM_NETMASK, "255.255.255.1", ConfigFault::Netmask},
        {ITEM_NETMASK, "0.255.255.255", ConfigFault::Netmask},
        {ITEM_NETMASK, "0.0.0.0", ConfigFault::Netmask},
        {ITEM_STATIC_IP, "10.0.0.255", ConfigFault::StaticAddress}, // its segment's broadcast
        {ITEM_STATIC_IP, "10.0.0.254", ConfigFault::None},
        {ITEM_STATIC_IP, "10.0.0.0", ConfigFault::None}, // a network address is not refused
        {ITEM_STATIC_IP, "240.0.0.1", ConfigFault::None},
        {ITEM_STATIC_IP, "224.0.0.1", ConfigFault::StaticAddress},
        {ITEM_DEVICE_NAME, "ABCDEFGHIJKL", ConfigFault::Name},
        // The values the device keeps as its own are not the user's to change.
        {ITEM_FIRMWARE_VERSION, "70000", ConfigFault::None},
        {ITEM_DEVICE_PASSWORD, "70000", ConfigFault::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " '" << c.value << "'");
        EXPECT_EQ(CheckChanged(c.item, c.value).m_nFault, c.fault);
    }
}

TEST(ConfigChecks, OnlyAChangeIsChecked) {
    // A device reporting values outside its lists, a name longer than typed names and an
    // unusable address gets them back unchanged, written as the sheet shows them.
    Texts device = DeviceTexts();
    device[ITEM_BAUD_RATE] = "-1";
    device[ITEM_NETMASK] = "255.0.255.0";
    device[ITEM_STATIC_IP] = "0.0.0.0";
    device[ITEM_TRANSMIT_TIME] = "5000";
    Texts asked = device;
    asked[ITEM_NETMASK] = "255.000.255.000";
    EXPECT_EQ(Check(asked, u"Dev1", device).m_nFault, ConfigFault::None);

    // Turning DHCP off, or changing the netmask, holds the static IP to its rules again.
    device[ITEM_DHCP] = "1";
    device[ITEM_STATIC_IP] = "10.0.0.255";
    device[ITEM_NETMASK] = "255.255.255.0";
    asked = device;
    EXPECT_EQ(Check(asked, u"Dev1", device).m_nFault, ConfigFault::None);
    asked[ITEM_DHCP] = "0";
    EXPECT_EQ(Check(asked, u"Dev1", device).m_nItem, ITEM_STATIC_IP);
    asked = device;
    asked[ITEM_NETMASK] = "255.255.0.0";
    asked[ITEM_DHCP] = "0";
    EXPECT_EQ(Check(asked, u"Dev1", device).m_nFault, ConfigFault::None);
}

TEST(ConfigChecks, TheSameValueWrittenAnotherWay) {
    EXPECT_TRUE(SameItemValue(ITEM_GATEWAY, "010.077.000.001", "10.77.0.1"));
    EXPECT_FALSE(SameItemValue(ITEM_GATEWAY, "10.77.0.1.", "10.77.0.1"));
    EXPECT_TRUE(SameItemValue(ITEM_BAUD_RATE, "05", "5"));
    EXPECT_TRUE(SameItemValue(ITEM_KEEP_ALIVE, "03", "3"));
    EXPECT_FALSE(SameItemValue(ITEM_BAUD_RATE, "", "0"));
    EXPECT_FALSE(SameItemValue(ITEM_DEVICE_NAME, "dev", "DEV"));
    EXPECT_FALSE(SameItemValue(ITEM_POWER_ON_OUTPUT, "0abc", "abc"));
}

TEST(ConfigLimits, WhatAMessageSaysAnItemAccepts) {
    EXPECT_EQ(AcceptedValuesText(ITEM_BAUD_RATE),
              "0 to 8 (0 921600, 1 115200, 2 57600, 3 38400, 4 19200, 5 9600, 6 4800, 7 2400, "
              "8 1200)");
    EXPECT_EQ(AcceptedValuesText(ITEM_DHCP), "0 or 1 (0 Disable, 1 Enable)");
    EXPECT_EQ(AcceptedValuesText(ITEM_UDP), "0 or 1");
    EXPECT_EQ(AcceptedValuesText(ITEM_MAX_CONNECTION), "0 to 15 (the entries \"1\" to \"16\")");
    EXPECT_EQ(AcceptedValuesText(ITEM_DATA_PORT), "a number from 100 to 65535");
    EXPECT_EQ(AcceptedValuesText(ITEM_TRANSMIT_TIME), "a number from 0 to 1000");
    EXPECT_EQ(AcceptedValuesText(ITEM_DEVICE_NAME), "at most 11 characters");
    EXPECT_EQ(AcceptedValuesText(ITEM_NETMASK), "a contiguous netmask such as 255.255.255.0");
    EXPECT_EQ(AcceptedValuesText(ITEM_MAC), "");
    // The pages' own limits: the edits show every port, Submit takes 100 and up.
    EXPECT_EQ(ConfigItemAccepts(ITEM_DATA_PORT), (ItemAccepts{AcceptKind::Number, 0, 65535}));
    EXPECT_EQ(ConfigItemAccepts(ITEM_MAC), (ItemAccepts{AcceptKind::Text, 0, 23}));
    EXPECT_EQ(ConfigItemAccepts(ITEM_MODULE_NAME), (ItemAccepts{AcceptKind::Text, 0, 12}));
}

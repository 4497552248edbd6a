#include "protocol/config_checks.h"
#include "protocol/config_items.h"

#include <gtest/gtest.h>

#include <map>

using namespace qvl::protocol;

namespace {

// A configuration that passes: DHCP off, both ports in range, every address given.
std::map<int, std::string> GoodTexts() {
    std::map<int, std::string> texts = {
        {ITEM_DHCP, "0"}, {ITEM_DATA_PORT, "4660"}, {ITEM_CLIENT_PORT, "100"}};
    for (const ConfigItem& item : CONFIG_ITEMS) {
        if (item.m_nTextKind == TextKind::Ipv4 && !item.m_bDecodingOnly)
            texts[item.m_nIndex] = "10.0.0.1";
    }
    return texts;
}

ConfigCheck Check(const std::map<int, std::string>& texts, std::u16string_view name,
                  std::string_view reported = "") {
    return CheckConfigTexts(
        [&](int i) {
            const auto it = texts.find(i);
            return it == texts.end() ? std::string() : it->second;
        },
        name, reported);
}

} // namespace

TEST(ConfigChecks, RefusesTheFirstBadItemInItemOrder) {
    struct Case {
        const char* what;
        std::map<int, std::string> changes;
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
        // Name (item 0) comes before the data port (item 6).
        {"first fault wins", {{ITEM_DATA_PORT, "1"}}, u"a b", ConfigFault::Name, ITEM_DEVICE_NAME},
    };
    for (const Case& c : cases) {
        auto texts = GoodTexts();
        for (const auto& [i, text] : c.changes)
            texts[i] = text;
        const ConfigCheck check = Check(texts, c.name);
        EXPECT_EQ(check.m_nFault, c.fault) << c.what;
        EXPECT_EQ(check.m_nItem, c.item) << c.what;
    }
}

TEST(ConfigChecks, TheReportedNameIsTakenBackWhateverItHolds) {
    const std::string reported("A\x01\xff", 3);
    EXPECT_EQ(Check(GoodTexts(), NameUnits(reported), reported).m_nFault, ConfigFault::None);
    EXPECT_EQ(Check(GoodTexts(), NameUnits(reported), "other").m_nFault, ConfigFault::Name);
    // A space is refused even where the device reported it.
    EXPECT_EQ(Check(GoodTexts(), u"A B", "A B").m_nFault, ConfigFault::Name);
}

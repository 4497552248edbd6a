// apply's decisions before anything is sent, and the result objects every device command
// prints.
#include "cli/apply_plan.h"
#include "cli/cli_results.h"

#include "protocol/config_record.h"
#include "protocol/message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace qvlctl;
using namespace qvl::protocol;
using namespace qvl::setup;

namespace {

using Slot = std::array<uint8_t, MAX_DATAGRAM>;

// A server at 10.77.1.1/16 with a static address, named "DEV-A", MAC 00-1A-2B-00-00-01.
Slot Reply(uint8_t nMacLast = 1, const char* name = "DEV-A", uint32_t nIp = 0x0A4D0101) {
    Slot slot;
    slot.fill(0xCC);
    std::memset(slot.data(), 0, REQUEST_LENGTH);
    std::memcpy(slot.data(), PROTOCOL_TAG, TAG_LENGTH);
    slot[8] = MSG_DEVICE_INFO;
    std::memcpy(&slot[10], name, std::strlen(name));
    const uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x00, 0x00, nMacLast};
    std::memcpy(&slot[26], mac, 6);
    SetIpv4(slot.data(), ConfigDatagram::DYNAMIC_IP, nIp);
    SetIpv4(slot.data(), ConfigDatagram::STATIC_IP, nIp);
    SetIpv4(slot.data(), ConfigDatagram::NETMASK, 0xFFFF0000);
    SetIpv4(slot.data(), ConfigDatagram::GATEWAY, 0x0A4D0001);
    SetDataPort(slot.data(), 4001);
    SetClientPort(slot.data(), 4001);
    SetBaudRate(slot.data(), 5);
    SetKeepAlive(slot.data(), 3);
    return slot;
}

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

struct Planned {
    SettingsFileValues file;
    ApplyPlan plan;
};

Planned Plan(const Slot& device, const ConfigItemTexts& texts,
             std::vector<ItemOverride> overrides = {}, bool bWithIdentity = false) {
    Planned p;
    p.file = *ParseSettingsFile(BuildSettingsFile(texts));
    ApplyRequest request;
    request.m_pFile = &p.file;
    request.m_strFile = QStringLiteral("a.log");
    request.m_overrides = std::move(overrides);
    request.m_bWithIdentity = bWithIdentity;
    p.plan = PlanApply(device.data(), 0, QStringLiteral("10.77.1.1"), request);
    return p;
}

} // namespace

TEST(ApplyPlan, TheDevicesOwnFileChangesNothing) {
    const Slot device = Reply();
    ConfigItemTexts texts = TextsOf(device);
    texts[ITEM_GATEWAY] = "010.077.000.001"; // the same value, spelled otherwise
    texts[ITEM_BAUD_RATE] = "05";
    const Planned same = Plan(device, texts);
    EXPECT_TRUE(same.plan.m_refusals.isEmpty()) << same.plan.m_refusals.join(" ").toStdString();
    EXPECT_TRUE(same.plan.m_changes.empty());
    EXPECT_TRUE(same.plan.m_strIdentity.isEmpty());
    EXPECT_TRUE(same.plan.m_strNewStaticIp.isEmpty());

    const Planned changed =
        Plan(device, texts, {{ITEM_BAUD_RATE, "1"}, {ITEM_GATEWAY, "10.77.0.9"}});
    ASSERT_EQ(changed.plan.m_changes.size(), 2u);
    EXPECT_EQ(changed.plan.m_changes[0].m_nItem, ITEM_GATEWAY);
    EXPECT_EQ(changed.plan.m_changes[0].m_strBefore, "10.77.0.1");
    EXPECT_EQ(changed.plan.m_changes[0].m_strAfter, "10.77.0.9");
    EXPECT_EQ(changed.plan.m_changes[1].m_nItem, ITEM_BAUD_RATE);
    EXPECT_EQ(DiffLines(changed.plan.m_changes), "gateway (item 17): '10.77.0.1' -> '10.77.0.9'\n"
                                                 "baud_rate (item 21): '5' -> '1'\n");
}

TEST(ApplyPlan, AFileFromAnotherDeviceLeavesTheTargetItsIdentity) {
    const Slot other = Reply(9, "PUMP-9", 0x0A4D0109);
    const Slot target = Reply(1, "DEV-A", 0x0A4D0101);
    ConfigItemTexts texts = TextsOf(other);
    texts[ITEM_BAUD_RATE] = "2";

    const Planned kept = Plan(target, texts);
    EXPECT_EQ(kept.plan.m_strIdentity, "target");
    EXPECT_EQ(kept.plan.m_asked.ItemText(ITEM_DEVICE_NAME), "DEV-A");
    EXPECT_EQ(kept.plan.m_asked.ItemText(ITEM_STATIC_IP), "10.77.1.1");
    EXPECT_TRUE(kept.plan.m_strNewStaticIp.isEmpty());
    ASSERT_EQ(kept.plan.m_changes.size(), 1u);
    EXPECT_EQ(kept.plan.m_changes[0].m_nItem, ITEM_BAUD_RATE);
    ASSERT_EQ(kept.plan.m_notes.size(), 1);
    EXPECT_EQ(kept.plan.m_notes[0].toStdString(),
              "a.log was saved from 00-1A-2B-00-00-09: the device keeps its name 'DEV-A' and "
              "static IP '10.77.1.1' (--with-identity takes the file's)");

    // --set gives one of them: the other is still kept.
    const Planned named = Plan(target, texts, {{ITEM_DEVICE_NAME, "NEW-1"}});
    EXPECT_EQ(named.plan.m_asked.ItemText(ITEM_DEVICE_NAME), "NEW-1");
    EXPECT_EQ(named.plan.m_asked.ItemText(ITEM_STATIC_IP), "10.77.1.1");

    const Planned taken = Plan(target, texts, {}, true);
    EXPECT_EQ(taken.plan.m_strIdentity, "file");
    EXPECT_EQ(taken.plan.m_asked.ItemText(ITEM_DEVICE_NAME), "PUMP-9");
    EXPECT_EQ(taken.plan.m_strNewStaticIp, "10.77.1.9"); // to be asked before the setup

    // A file whose MAC line is the target's own: nothing said, nothing kept.
    EXPECT_TRUE(Plan(target, TextsOf(target)).plan.m_notes.isEmpty());
}

TEST(ApplyPlan, RefusedBeforeAnythingIsSent) {
    const Slot device = Reply();
    const ConfigItemTexts texts = TextsOf(device);
    const Planned bad = Plan(device, texts, {{ITEM_DHCP, "7"}, {ITEM_STOP_BITS, "9"}});
    ASSERT_EQ(bad.plan.m_refusals.size(), 2);
    EXPECT_EQ(bad.plan.m_refusals[0].toStdString(),
              "dhcp (item 3): '7' (--set): accepts 0 or 1 (0 Disable, 1 Enable)");
    EXPECT_TRUE(
        bad.plan.m_refusals[1].startsWith("stop_bits (item 24): '9' (--set): accepts 0 to 2"));

    // A file from another device whose name the target does not take cannot refuse it.
    ConfigItemTexts longName = texts;
    longName[ITEM_MAC] = "00-1A-2B-00-00-09";
    longName[ITEM_DEVICE_NAME] = "ABCDEFGHIJKLMNOPQRST";
    EXPECT_TRUE(Plan(device, longName).plan.m_refusals.isEmpty());
    EXPECT_EQ(Plan(device, longName, {}, true).plan.m_refusals.size(), 1);

    // The check across items: the new static address with DHCP off.
    const Planned broadcast = Plan(device, texts, {{ITEM_STATIC_IP, "10.77.255.255"}});
    ASSERT_EQ(broadcast.plan.m_refusals.size(), 1);
    EXPECT_TRUE(broadcast.plan.m_refusals[0].startsWith("server_static_listening_ip (item 5): "
                                                        "'10.77.255.255'"));
}

TEST(DeviceResult, OneLineOrOneObjectPerDevice) {
    DeviceResult r;
    r.m_strAddress = QStringLiteral("10.77.1.3");
    r.m_strMac = QStringLiteral("00-1A-2B-00-00-03");
    r.m_strResult = QLatin1String(result::DIFFERS);
    r.m_strReason = QStringLiteral("applied; \"quoted\" \x01");
    r.m_bSent = true;
    r.m_changes = {{ITEM_DEVICE_NAME, "OLD", std::string("N\xE9W\x1B", 4)}};
    r.m_differences = {{ITEM_GATEWAY, "10.0.0.9", "10.0.0.1"}};
    EXPECT_EQ(ResultPlain(r), "10.77.1.3 00-1A-2B-00-00-03 differs\n");

    const std::string json = ResultJson(r);
    ASSERT_EQ(json.back(), '\n');
    EXPECT_EQ(json.find('\n'), json.size() - 1); // one line
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json;
    EXPECT_EQ(o["address"].toString(), "10.77.1.3");
    EXPECT_EQ(o["mac"].toString(), "00-1A-2B-00-00-03");
    EXPECT_EQ(o["result"].toString(), "differs");
    EXPECT_TRUE(o["sent"].toBool());
    EXPECT_EQ(o["reason"].toString(), QStringLiteral("applied; \"quoted\" \x01"));
    const QJsonObject change = o["changes"].toArray().at(0).toObject();
    EXPECT_EQ(change["item"].toInt(), 0);
    EXPECT_EQ(change["name"].toString(), "device_name");
    EXPECT_EQ(change["before"].toString(), "OLD");
    EXPECT_EQ(change["after"].toString(), QString::fromLatin1("N\xE9W\x1B", 4));
    EXPECT_EQ(o["differences"].toArray().at(0).toObject()["device"].toString(), "10.0.0.1");
    EXPECT_FALSE(o.contains("conflict_mac"));

    // What is not known is null, and a MAC alone names a device not found.
    const DeviceResult missing =
        ResultForArgument(QStringLiteral("00:1a:2b:00:00:07"), result::NOT_FOUND, QString());
    EXPECT_EQ(ResultPlain(missing), "- 00-1A-2B-00-00-07 not-found\n");
    const QJsonObject m =
        QJsonDocument::fromJson(QByteArray::fromStdString(ResultJson(missing))).object();
    EXPECT_TRUE(m["address"].isNull());
    EXPECT_TRUE(m["reason"].isNull());
    EXPECT_FALSE(m["sent"].toBool());
    EXPECT_TRUE(m["changes"].toArray().isEmpty());
    EXPECT_EQ(ResultPlain(ResultForArgument(QStringLiteral("10.77.1.9"), result::REFUSED, "x")),
              "10.77.1.9 - refused\n");
}

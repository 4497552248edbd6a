#include "cli/cli_settings.h"

#include "cli/cli_output.h"
#include "protocol/config_item_names.h"
#include "protocol/config_items.h"
#include "protocol/config_limits.h"
#include "protocol/config_record.h"
#include "protocol/ipv4_text.h"

using namespace qvl::protocol;
using namespace qvl::setup;

namespace qvlctl {

namespace {

std::string_view TrimEnd(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

QString ItemLabel(int i) {
    return QStringLiteral("%1 (item %2)").arg(QString::fromStdString(ConfigItemName(i))).arg(i);
}

bool CheckSettingsFileShape(std::string_view data, QString& error) {
    std::size_t pos = 0;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i) {
        if (pos >= data.size() && i > 0) {
            error = QStringLiteral("not a settings file: it ends after line %1 of %2")
                        .arg(i)
                        .arg(CONFIG_ITEM_COUNT);
            return false;
        }
        const std::size_t nEnd = data.find('\n', pos);
        const std::string_view line =
            data.substr(pos, nEnd == std::string_view::npos ? std::string_view::npos : nEnd - pos);
        pos = nEnd == std::string_view::npos ? data.size() : nEnd + 1;
        // Kept in a local string because the trimmed view below points into it.
        const std::string strComment = CommentRecord(i);
        if (strComment.empty())
            continue; // the last line has none
        const std::string_view comment = TrimEnd(strComment);
        const std::string_view trimmed = TrimEnd(line);
        // Tests the end of the line alone; the value in front of the comment is not judged here.
        if (trimmed.size() < comment.size() ||
            trimmed.substr(trimmed.size() - comment.size()) != comment) {
            error = QStringLiteral("not a settings file: line %1 is not the line of %2")
                        .arg(i + 1)
                        .arg(ItemLabel(i));
            return false;
        }
    }
    return true;
}

std::string AskedConfig::ItemText(int i) const {
    return ConfigItemText(i, m_net, m_serial);
}

AskedConfig ComposeAskedConfig(const uint8_t* reply, int nRow, const SettingsFileValues& file,
                               const std::vector<ItemOverride>& overrides) {
    AskedConfig asked;
    if (DecodeConfigReply(reply, nRow, asked.m_net, asked.m_serial, asked.m_nDhcpDecoded)
            .m_bDecoded)
        asked.m_strReportedName = asked.m_net.m_strDeviceName;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i)
        asked.m_strReportedTexts[std::size_t(i)] = asked.ItemText(i);
    const LoadContext context{[&](int i) { return asked.ItemText(i); },
                              [&](int i) { return asked.m_strReportedTexts[std::size_t(i)]; }};
    LoadOutcome outcome = LoadSettingsValues(
        file,
        [&](const std::string& value, int i) {
            return TakeConfigItemText(value, i, asked.m_net, asked.m_serial, asked.m_nDhcpDecoded);
        },
        {}, context);
    asked.m_emptyLines = std::move(outcome.m_emptyLines);
    asked.m_refusedLines = std::move(outcome.m_refusedAddressLines);
    for (const int nLine : outcome.m_refusedValueLines)
        asked.m_refusedValues.push_back(
            {nLine - 1, file.m_strValues[std::size_t(nLine - 1)], nLine});
    for (const ItemOverride& o : overrides) {
        switch (ClassifyLoadValue(o.m_nItem, o.m_strValue, context)) {
        case LoadAction::RefuseAddress:
        case LoadAction::RefuseValue:
            asked.m_refusedValues.push_back({o.m_nItem, o.m_strValue, 0});
            continue;
        case LoadAction::Offer:
        case LoadAction::Skip:
            break;
        }
        if (TakeConfigItemText(o.m_strValue, o.m_nItem, asked.m_net, asked.m_serial,
                               asked.m_nDhcpDecoded) != 1)
            asked.m_refusedOverrides.push_back(o.m_nItem);
    }
    return asked;
}

ConfigCheck CheckAskedConfig(const AskedConfig& asked) {
    return CheckConfigTexts([&](int i) { return asked.ItemText(i); },
                            NameUnits(asked.m_net.m_strDeviceName),
                            [&](int i) { return asked.m_strReportedTexts[std::size_t(i)]; });
}

QString RefusedValueText(const RefusedValue& refused, const QString& file, const QString& source) {
    const QString strFrom = refused.m_nLine > 0
                                ? QStringLiteral(" (line %1 of %2)").arg(refused.m_nLine).arg(file)
                                : QStringLiteral(" (%1)").arg(source);
    return QStringLiteral("%1: '%2'%3: accepts %4")
        .arg(ItemLabel(refused.m_nItem), QString::fromStdString(SafeText(refused.m_strValue)),
             strFrom, QString::fromStdString(AcceptedValuesText(refused.m_nItem)));
}

QString ConfigFaultText(const ConfigCheck& check, const AskedConfig& asked) {
    const QString strText = QString::fromStdString(SafeText(asked.ItemText(check.m_nItem)));
    switch (check.m_nFault) {
    case ConfigFault::None:
        return {};
    case ConfigFault::Name:
        return QStringLiteral("%1: '%2': a device name holds no spaces and no control "
                              "characters, at most %3")
            .arg(ItemLabel(check.m_nItem), strText,
                 QString::fromStdString(AcceptedValuesText(check.m_nItem)));
    case ConfigFault::Port:
        return QStringLiteral("%1: '%2': a port must be from 100 to 65535")
            .arg(ItemLabel(check.m_nItem), strText);
    case ConfigFault::Address:
        return QStringLiteral("%1: '%2': must be an IPv4 address, four numbers from 0 to 255 "
                              "separated by dots%3")
            .arg(ItemLabel(check.m_nItem), strText,
                 strText.isEmpty() ? QStringLiteral(" (required while DHCP is off)") : QString());
    case ConfigFault::Value:
    case ConfigFault::Netmask:
    case ConfigFault::StaticAddress:
        return QStringLiteral("%1: '%2': accepts %3")
            .arg(ItemLabel(check.m_nItem), strText,
                 QString::fromStdString(AcceptedValuesText(check.m_nItem)));
    }
    return {};
}

std::vector<ItemDifference> CompareWithReply(const AskedConfig& asked, const uint8_t* reply,
                                             int nRow) {
    return CompareConfigWithReply([&](int i) { return asked.ItemText(i); }, reply, nRow);
}

} // namespace qvlctl

#pragma once
// save and apply without the network: the check that a file is a settings file, the
// configuration apply asks for (the device's, then the file as Load takes it, then --set), the
// refusal texts of Submit's checks, and the read-back comparison.

#include "cli/cli_options.h"
#include "protocol/config_checks.h"
#include "protocol/config_codec.h"
#include "settings/settings_file.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvlctl {

// A settings file as Save writes it: lines 1..90 each end with their item's comment (line
// ends LF or CR LF, blanks after the comment allowed) and a 91st line follows. False with the
// first line that is not so.
bool CheckSettingsFileShape(std::string_view data, QString& error);

// A value the whole-configuration check refused before it was taken: from line m_nLine of the
// file, or from --set (m_nLine 0).
struct RefusedValue {
    int m_nItem;
    std::string m_strValue;
    int m_nLine;
};

struct AskedConfig {
    qvl::protocol::NetworkPageValues m_net;
    qvl::protocol::SerialPageValues m_serial;
    int m_nDhcpDecoded = 0;
    std::string m_strReportedName;                  // the name as the device reported it
    qvl::setup::ConfigItemTexts m_strReportedTexts; // every item as the device reported it
    std::vector<int> m_emptyLines;                  // file lines the Load took nothing from
    std::vector<int> m_refusedLines;           // address lines that were not four decimal parts
    std::vector<int> m_refusedOverrides;       // --set items the values did not take (empty value)
    std::vector<RefusedValue> m_refusedValues; // outside what the item's control accepts

    std::string ItemText(int i) const;
};

// The device's reply (as in row nRow) decoded, the file's values over it as Load takes them,
// then the overrides; a value outside what its item's control accepts, unless it means the
// device's own, is not taken (m_refusedValues).
AskedConfig ComposeAskedConfig(const uint8_t* reply, int nRow,
                               const qvl::setup::SettingsFileValues& file,
                               const std::vector<ItemOverride>& overrides);

// "name (item i)": how messages name an item.
QString ItemLabel(int i);

// The whole-configuration check on the asked configuration, against the device's.
qvl::protocol::ConfigCheck CheckAskedConfig(const AskedConfig& asked);
// What a refused value says: the item, the value, where it came from and what the item accepts.
// source: where a value without a line came from ("--set", a plan's column).
QString RefusedValueText(const RefusedValue& refused, const QString& file,
                         const QString& source = QStringLiteral("--set"));
// What a refusal says, naming the item.
QString ConfigFaultText(const qvl::protocol::ConfigCheck& check, const AskedConfig& asked);

using qvl::protocol::ItemDifference;
// The settable items whose text in the device's reply (as in row nRow) is not the one asked.
std::vector<ItemDifference> CompareWithReply(const AskedConfig& asked, const uint8_t* reply,
                                             int nRow);

} // namespace qvlctl

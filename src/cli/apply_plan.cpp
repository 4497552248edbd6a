#include "cli/apply_plan.h"

#include "cli/cli_output.h"
#include "protocol/config_item_names.h"
#include "protocol/config_items.h"
#include "protocol/config_record.h"
#include "protocol/device_row.h"
#include "protocol/ipv4_text.h"
#include "protocol/message.h"

#include <algorithm>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

QString Text(const std::string& latin1) {
    return QString::fromStdString(SafeText(latin1));
}

bool IsOverridden(const std::vector<ItemOverride>& overrides, int i) {
    return std::any_of(overrides.begin(), overrides.end(),
                       [i](const ItemOverride& o) { return o.m_nItem == i; });
}

// The canonical MAC of a settings file's second line; empty when it holds none.
QString FileMac(const qvl::setup::SettingsFileValues& file) {
    if (file.m_nItems <= ITEM_MAC)
        return {};
    const auto mac = ParseMacText(file.m_strValues[std::size_t(ITEM_MAC)]);
    return mac ? QString::fromLatin1(MacText(mac->data()).c_str()) : QString();
}

// A file from another device: its name and static IP would give the target that device's
// identity (two devices at one address), so the target keeps its own unless told otherwise.
void ChooseIdentity(const uint8_t* reply, const ApplyRequest& request, ApplyPlan& plan) {
    const QString strFileMac = FileMac(*request.m_pFile);
    const QString strTargetMac = QString::fromLatin1(MacText(reply + ID_MAC_OFFSET).c_str());
    if (strFileMac.isEmpty() || strFileMac == strTargetMac)
        return;
    AskedConfig& asked = plan.m_asked;
    if (request.m_bWithIdentity) {
        plan.m_strIdentity = QStringLiteral("file");
        plan.m_notes << QStringLiteral("%1 was saved from %2: its name and static IP are taken "
                                       "(--with-identity)")
                            .arg(request.m_strFile, strFileMac);
        return;
    }
    plan.m_strIdentity = QStringLiteral("target");
    QStringList kept;
    for (const int i : {ITEM_DEVICE_NAME, ITEM_STATIC_IP}) {
        if (IsOverridden(request.m_overrides, i))
            continue;
        const std::string& strOwn = asked.m_strReportedTexts[std::size_t(i)];
        (i == ITEM_DEVICE_NAME ? asked.m_net.m_strDeviceName : asked.m_net.m_strStaticIp) = strOwn;
        // A file's value it does not take cannot refuse the apply.
        std::erase_if(asked.m_refusedValues,
                      [i](const RefusedValue& r) { return r.m_nItem == i && r.m_nLine > 0; });
        kept << QStringLiteral("%1 '%2'").arg(i == ITEM_DEVICE_NAME ? QStringLiteral("name")
                                                                    : QStringLiteral("static IP"),
                                              Text(strOwn));
    }
    if (kept.isEmpty())
        plan.m_notes << QStringLiteral("%1 was saved from %2: the name and static IP come from "
                                       "--set")
                            .arg(request.m_strFile, strFileMac);
    else
        plan.m_notes << QStringLiteral("%1 was saved from %2: the device keeps its %3 "
                                       "(--with-identity takes the file's)")
                            .arg(request.m_strFile, strFileMac, kept.join(QStringLiteral(" and ")));
}

} // namespace

ApplyPlan PlanApply(const uint8_t* reply, int nRow, const QString& targetIp,
                    const ApplyRequest& request) {
    ApplyPlan plan;
    plan.m_asked = ComposeAskedConfig(reply, nRow, *request.m_pFile, request.m_overrides);
    AskedConfig& asked = plan.m_asked;
    ChooseIdentity(reply, request, plan);

    const std::string strNotice =
        qvl::setup::LoadNoticeText(asked.m_emptyLines, asked.m_refusedLines);
    if (!strNotice.empty())
        plan.m_notes << QStringLiteral("%1: %2 (the device's values kept)")
                            .arg(request.m_strFile, QString::fromStdString(strNotice).replace(
                                                        QLatin1Char('\n'), QLatin1Char(' ')));
    for (const RefusedValue& refused : asked.m_refusedValues)
        plan.m_refusals << RefusedValueText(refused, request.m_strFile,
                                            request.m_strOverrideSource);
    for (const int i : asked.m_refusedOverrides)
        plan.m_refusals << QStringLiteral("%1 %2 was not taken")
                               .arg(request.m_strOverrideSource,
                                    QString::fromStdString(ConfigItemName(i)));
    if (plan.m_refusals.isEmpty()) {
        if (const ConfigCheck check = CheckAskedConfig(asked); check.m_nFault != ConfigFault::None)
            plan.m_refusals << ConfigFaultText(check, asked);
    }

    for (const ItemDifference& d : CompareWithReply(asked, reply, nRow))
        plan.m_changes.push_back({d.m_nItem, d.m_strReported, d.m_strAsked});

    if (asked.m_net.m_nDhcp == 0) {
        if (const auto quad = ParseDottedQuad(asked.m_net.m_strStaticIp)) {
            const QString strIp = QString::fromStdString(Ipv4Text(quad->data()));
            if (strIp != targetIp)
                plan.m_strNewStaticIp = strIp;
        }
    }
    return plan;
}

} // namespace qvlctl

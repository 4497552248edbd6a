#pragma once
// apply's decisions before anything is sent, apart from the exchange with the device: the
// configuration asked (the device's, the file's, --set), the whole-configuration check, what
// would change against the device's configuration read first, whose name and static IP a file
// from another device leaves, and whether the setup gives the device a new static address that
// must be free. No sockets here.

#include "cli/cli_results.h"
#include "cli/cli_settings.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace qvlctl {

struct ApplyRequest {
    const qvl::setup::SettingsFileValues* m_pFile = nullptr;
    QString m_strFile; // its name, for messages
    std::vector<ItemOverride> m_overrides;
    bool m_bWithIdentity = false; // --with-identity: a file's name and static IP too
    QString m_strOverrideSource = QStringLiteral("--set"); // where the overrides came from
    QString m_strDiffPrefix; // put before each --diff line (provision: the device and its row)
};

struct ApplyPlan {
    AskedConfig m_asked;
    QStringList m_refusals;            // why it must not be sent; empty: it may
    QStringList m_notes;               // what the file left or what was kept, for standard error
    std::vector<ItemChange> m_changes; // the device's value -> the asked one, in item order
    QString m_strIdentity;             // "target", "file", or empty (the file is the device's)
    QString m_strNewStaticIp;          // the static address the setup moves the device to
};

// reply: the device's answer read first (as in row nRow); targetIp: where it answered.
ApplyPlan PlanApply(const uint8_t* reply, int nRow, const QString& targetIp,
                    const ApplyRequest& request);

} // namespace qvlctl

#pragma once
// What every command runs with: the parsed command line and the adapter it works on.

#include "cli/cli_options.h"

#include <QString>

namespace qvlctl {

// --adapter: the interface every socket works on. An empty name: every interface, as routed.
struct LinkAdapter {
    QString m_strName;
    QString m_strIp;
    QString m_strMask;
    unsigned m_nIndex = 0; // the interface to send from; 0: as routed
};

struct CliContext {
    const CliOptions& m_options;
    LinkAdapter m_adapter;
};

} // namespace qvlctl

#include "cli/command_table.h"

namespace qvlctl {

namespace {

const CommandSpec* const COMMANDS[] = {
    &SEARCH_COMMAND,  &SHOW_COMMAND,    &SAVE_COMMAND,   &APPLY_COMMAND,
    &UPGRADE_COMMAND, &RESTORE_COMMAND, &REBOOT_COMMAND, &PROVISION_COMMAND,
};

} // namespace

std::span<const CommandSpec* const> Commands() {
    return COMMANDS;
}

const CommandSpec* FindCommand(const QString& name) {
    for (const CommandSpec* pCommand : COMMANDS) {
        if (name == QLatin1String(pCommand->m_pszName))
            return pCommand;
    }
    return nullptr;
}

} // namespace qvlctl

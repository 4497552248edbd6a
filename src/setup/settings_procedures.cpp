#include "setup/settings_procedures.h"

#include "setup/config_item_access.h"

bool SaveSettingsFile(IConfigItemAccess&) {
    return true;
}

bool LoadSettingsFile(IConfigItemAccess&) {
    return true;
}

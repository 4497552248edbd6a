#pragma once
// The setup sheet's Save and Load procedures, run after its password gate let them through.
// Both return true: the sheet stays open afterwards.

class IConfigItemAccess;

bool SaveSettingsFile(IConfigItemAccess& items);
bool LoadSettingsFile(IConfigItemAccess& items);

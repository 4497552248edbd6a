#pragma once
// The setup sheet's Save and Load procedures, run after its password gate let them through.
// The sheet stays open afterwards, whatever they did.

class IConfigItemAccess;

void SaveSettingsFile(IConfigItemAccess& items);
void LoadSettingsFile(IConfigItemAccess& items);

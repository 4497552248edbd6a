#pragma once
// What the settings-file procedures need of the setup sheet: its items by index, and the
// refresh of both pages after a change. The sheet implements it; tests use a fake.

#include <string>

class CWnd;

class IConfigItemAccess {
public:
    virtual ~IConfigItemAccess() = default;
    // Item i's text form, read from its control at the moment of the call (single-byte text).
    virtual std::string GetConfigItemText(int i) = 0;
    // Puts item i's text form into the page that holds it: 1 when taken, 0 when the text was
    // empty (and nothing changed). The table of what each item does lives with the sheet.
    virtual int SetConfigItemText(const std::string& text, int i) = 0;
    // Item i's text form as the device reported it at the last decode: a Load takes a value
    // that means the same whatever it is, and holds any other to what the control offers.
    virtual std::string ReportedItemText(int i) = 0;
    // Both pages' activation refresh (network page first), then the dynamic listening IP's
    // field disabled.
    virtual void RefreshPages() = 0;
    // The window that owns the procedures' message boxes and file dialogs.
    virtual CWnd* ItemAccessOwner() = 0;
};

#pragma once
// The check of an address the user typed, made when the dialog is confirmed: four decimal
// parts (leading zeros decimal), and for a multicast group an address in 224..239.

#include <QString>

class CDialog;

// The message for a wrong address in the field, or empty when the text is a good one.
QString TypedAddressProblem(const QString& text, const QString& field, bool multicastGroup);

// Shows the message and puts the focus on the edit, its text selected, so that the user can
// correct it; the dialog stays open. True when the address is good.
bool CheckTypedAddress(CDialog& dlg, int editId, const QString& text, const QString& field,
                       bool multicastGroup);

/*
 * Tests a typed IPv4 address and, when it is bad, shows the reason and returns the user to the
 * field. An empty problem text means the address is good.
 */
#include "dialogs/typed_address.h"

#include "platform/dialog.h"
#include "platform/message_box.h"
#include "protocol/ipv4_text.h"

QString TypedAddressProblem(const QString& text, const QString& field, bool multicastGroup) {
    const auto value = qvl::protocol::ParseDottedQuadValue(text.toStdString());
    if (!value)
        return QStringLiteral("The %1 address \"%2\" is not an IPv4 address. Please enter four "
                              "numbers from 0 to 255 separated by dots, such as 192.168.0.50.")
            .arg(field, text);
    if (multicastGroup && !qvl::protocol::IsMulticastValue(*value))
        return QStringLiteral("The %1 address \"%2\" is not a multicast group. Please enter an "
                              "address from 224.0.0.0 to 239.255.255.255.")
            .arg(field, text);
    return QString();
}

bool CheckTypedAddress(CDialog& dlg, int editId, const QString& text, const QString& field,
                       bool multicastGroup) {
    const QString strProblem = TypedAddressProblem(text, field, multicastGroup);
    if (strProblem.isEmpty())
        return true;
    AfxMessageBox(strProblem, MB_OK | MB_ICONEXCLAMATION);
    CControl edit = dlg.GetDlgItem(editId);
    edit.SetFocus();
    // Selects the whole text, so typing replaces the bad address.
    edit.SetSel(0, -1);
    return false;
}

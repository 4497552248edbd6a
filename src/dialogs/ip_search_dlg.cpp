#include "dialogs/ip_search_dlg.h"

#include "dialogs/typed_address.h"
#include "res/resource.h"

namespace {

constexpr int ADDRESS_MAX_CHARS = 15;
constexpr unsigned PORT_MIN = 1024;
constexpr unsigned PORT_MAX = 65535;

} // namespace

// The main dialog replaces the address at start-up with one in the host's own segment.
CIPSearchDlg::CIPSearchDlg(CWnd* parent)
    : CDialog(IPSearchDialogTemplate(), parent), m_strIP(QStringLiteral("192.168.0.3")),
      m_nPort(25122) {}

void CIPSearchDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_EDIT_IP, m_strIP);
    DDV_MaxChars(pDX, m_strIP, ADDRESS_MAX_CHARS);
    DDX_Text(pDX, IDC_EDIT_IP_PORT, m_nPort);
    DDV_MinMaxUInt(pDX, m_nPort, PORT_MIN, PORT_MAX);
}

void CIPSearchDlg::OnOK() {
    if (!UpdateData(true))
        return;
    if (CheckTypedAddress(*this, IDC_EDIT_IP, m_strIP, QStringLiteral("IP"), false))
        EndDialog(IDOK);
}

// The address typed stays in m_strIP even on Cancel.
void CIPSearchDlg::OnCancel() {
    UpdateData(true);
    if (m_nPort >= PORT_MIN && m_nPort <= PORT_MAX)
        EndDialog(IDCANCEL);
}

/*
 * Collects the settings for a multicast or broadcast search. DoDataExchange links the controls to
 * the public members, and the radio, OK and Cancel handlers begin with UpdateData(true) so that
 * they act on what is typed now. The chosen method then decides which fields are enabled and which
 * address OnOK tests.
 */
#include "dialogs/search_dlg.h"

#include "dialogs/typed_address.h"
#include "platform/host_address.h"
#include "res/resource.h"

namespace {

constexpr int ADDRESS_MAX_CHARS = 15;
constexpr unsigned PORT_MIN = 1024;
constexpr unsigned PORT_MAX = 65535;
constexpr unsigned TTL_MIN = 1;
constexpr unsigned TTL_MAX = 128;
constexpr int METHOD_MULTICAST = 0;
constexpr int METHOD_BROADCAST = 1;

bool PortInRange(unsigned port) {
    return port >= PORT_MIN && port <= PORT_MAX;
}

} // namespace

// The numeric defaults lie inside the limits above, so untouched fields pass the range tests of
// both OK and Cancel.
CSearchDlg::CSearchDlg(CWnd* parent)
    : CDialog(SearchDialogTemplate(), parent), m_strBroadcastIP(DefaultBroadcastAddress()),
      m_nBroadcastPort(25122), m_strMulticastIP(QStringLiteral("225.1.2.3")),
      m_nMulticastPort(25123), m_nTTL(1), m_nSearchMethod(METHOD_BROADCAST), m_bLoopback(1) {}

void CSearchDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // Each limit check comes after the read of its member, because it tests the value just read.
    DDX_Text(pDX, IDC_EDIT_BROADCAST_IP, m_strBroadcastIP);
    DDV_MaxChars(pDX, m_strBroadcastIP, ADDRESS_MAX_CHARS);
    DDX_Text(pDX, IDC_EDIT_BROADCAST_PORT, m_nBroadcastPort);
    DDV_MinMaxUInt(pDX, m_nBroadcastPort, PORT_MIN, PORT_MAX);
    DDX_Text(pDX, IDC_EDIT_MULTICAST_IP, m_strMulticastIP);
    DDV_MaxChars(pDX, m_strMulticastIP, ADDRESS_MAX_CHARS);
    DDX_Text(pDX, IDC_EDIT_MULTICAST_PORT, m_nMulticastPort);
    DDV_MinMaxUInt(pDX, m_nMulticastPort, PORT_MIN, PORT_MAX);
    DDX_Text(pDX, IDC_EDIT_TTL, m_nTTL);
    DDV_MinMaxUInt(pDX, m_nTTL, TTL_MIN, TTL_MAX);
    DDX_Radio(pDX, IDC_RADIO_MULTICAST, m_nSearchMethod);
    DDX_Check(pDX, IDC_CHECK_LOOPBACK, m_bLoopback);
}

bool CSearchDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Both address edits are labelled "IP"; say which method each one belongs to.
    for (int id : {IDC_EDIT_MULTICAST_IP, IDC_EDIT_TTL, IDC_EDIT_MULTICAST_PORT})
        GetDlgItem(id).SetAccessibleDescription(QStringLiteral("Multicast"));
    for (int id : {IDC_EDIT_BROADCAST_IP, IDC_EDIT_BROADCAST_PORT})
        GetDlgItem(id).SetAccessibleDescription(QStringLiteral("Broadcast"));
    // Each call returns unless its own method is selected, so with the Broadcast default only the
    // second one changes the controls.
    OnMulticast();
    OnBroadcast();
    return true;
}

void CSearchDlg::OnMulticast() {
    UpdateData(true);
    if (m_nSearchMethod != METHOD_MULTICAST)
        return;
    GetDlgItem(IDC_EDIT_MULTICAST_IP).EnableWindow(true);
    GetDlgItem(IDC_EDIT_TTL).EnableWindow(true);
    GetDlgItem(IDC_CHECK_LOOPBACK).EnableWindow(true);
    GetDlgItem(IDC_EDIT_BROADCAST_IP).EnableWindow(false);
}

void CSearchDlg::OnBroadcast() {
    UpdateData(true);
    if (m_nSearchMethod != METHOD_BROADCAST)
        return;
    GetDlgItem(IDC_EDIT_MULTICAST_IP).EnableWindow(false);
    GetDlgItem(IDC_EDIT_TTL).EnableWindow(false);
    GetDlgItem(IDC_CHECK_LOOPBACK).EnableWindow(false);
    GetDlgItem(IDC_EDIT_BROADCAST_IP).EnableWindow(true);
}

void CSearchDlg::OnOK() {
    if (!UpdateData(true))
        return;
    // Only the chosen method's address has to parse: with Broadcast selected, 10.0.0 left in the
    // multicast field does not stop OK. The last argument demands a multicast group.
    const bool bGood = m_nSearchMethod == METHOD_MULTICAST
                           ? CheckTypedAddress(*this, IDC_EDIT_MULTICAST_IP, m_strMulticastIP,
                                               QStringLiteral("Multicast IP"), true)
                           : CheckTypedAddress(*this, IDC_EDIT_BROADCAST_IP, m_strBroadcastIP,
                                               QStringLiteral("Broadcast IP"), false);
    if (bGood)
        EndDialog(IDOK);
}

// Cancel keeps what was read; only the numbers decide whether it may close, so a TTL that
// is not a number (member unchanged) still lets it close after the prompt.
void CSearchDlg::OnCancel() {
    // The result is ignored because the members themselves are tested next: a typed TTL of 200
    // exceeds TTL_MAX and keeps the dialog open.
    UpdateData(true);
    if (m_nTTL >= TTL_MIN && m_nTTL <= TTL_MAX && PortInRange(m_nBroadcastPort) &&
        PortInRange(m_nMulticastPort))
        EndDialog(IDCANCEL);
}

void CSearchDlg::OnCommand(int id) {
    switch (id) {
    case IDC_RADIO_MULTICAST:
        OnMulticast();
        break;
    case IDC_RADIO_BROADCAST:
        OnBroadcast();
        break;
    default:
        CDialog::OnCommand(id);
        break;
    }
}

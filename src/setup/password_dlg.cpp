/*
 * Exchanges the password between edit and member, accepting numbers from 0 to 65535.
 */
#include "setup/password_dlg.h"

#include "res/resource.h"

CPasswordDlg::CPasswordDlg(CWnd* parent) : CDialog(CheckPasswordDialogTemplate(), parent) {}

void CPasswordDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_EDIT_PASSWORD, m_nPassword);
    DDV_MinMaxInt(pDX, m_nPassword, 0, 65535);
}

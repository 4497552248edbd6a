#include "dialogs/setting_dlg.h"

#include "protocol/operation_waits.h"
#include "res/resource.h"

namespace {

constexpr int SEARCH_PERIOD_MIN = 5;
constexpr int REBOOT_PERIOD_MIN = 10;
constexpr int RESTORE_PERIOD_MIN = 10;
constexpr int PERIOD_MAX = 1000;

bool InRange(int value, int minVal) {
    return value >= minVal && value <= PERIOD_MAX;
}

} // namespace

CSettingDlg::CSettingDlg(CWnd* parent)
    : CDialog(SettingDialogTemplate(), parent),
      m_nSearchPeriod(qvl::protocol::DEFAULT_SEARCH_PERIOD),
      m_nRebootPeriod(qvl::protocol::DEFAULT_REBOOT_PERIOD),
      m_nRestorePeriod(qvl::protocol::DEFAULT_RESTORE_PERIOD) {}

void CSettingDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_EDIT_SEARCH_PERIOD, m_nSearchPeriod);
    DDV_MinMaxInt(pDX, m_nSearchPeriod, SEARCH_PERIOD_MIN, PERIOD_MAX);
    DDX_Text(pDX, IDC_EDIT_REBOOT_PERIOD, m_nRebootPeriod);
    DDV_MinMaxInt(pDX, m_nRebootPeriod, REBOOT_PERIOD_MIN, PERIOD_MAX);
    DDX_Text(pDX, IDC_EDIT_RESTORE_PERIOD, m_nRestorePeriod);
    DDV_MinMaxInt(pDX, m_nRestorePeriod, RESTORE_PERIOD_MIN, PERIOD_MAX);
}

bool CSettingDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The unit labels sit beside the edits; read them out with the field.
    GetDlgItem(IDC_EDIT_SEARCH_PERIOD).SetAccessibleDescription(QStringLiteral("(100ms)"));
    GetDlgItem(IDC_EDIT_RESTORE_PERIOD).SetAccessibleDescription(QStringLiteral("(100ms)"));
    GetDlgItem(IDC_EDIT_REBOOT_PERIOD).SetAccessibleDescription(QStringLiteral("(sec / unit)"));
    return true;
}

// Cancel keeps what was read: a field that is not a number leaves its old (valid) value, so
// only a number out of range holds the dialog open.
void CSettingDlg::OnCancel() {
    UpdateData(true);
    if (InRange(m_nSearchPeriod, SEARCH_PERIOD_MIN) &&
        InRange(m_nRebootPeriod, REBOOT_PERIOD_MIN) &&
        InRange(m_nRestorePeriod, RESTORE_PERIOD_MIN))
        EndDialog(IDCANCEL);
}

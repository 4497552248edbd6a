/*
 * Lets the user edit a firmware path, a boot-loader address and an upgrade period, and remembers
 * the first two in fwupdate.dat. OnInitDialog loads the file; OnOK validates the fields and writes
 * it back. Path and period travel between members and controls through UpdateData and
 * DoDataExchange, while the address is set on and read from its control directly.
 */
#include "upgrade/upgrade_dlg.h"

#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "res/resource.h"
#include "upgrade/fwupdate_file.h"

#include <QLabel>
#include <QPushButton>

using qvl::upgrade::FwUpdateAddress;
using qvl::upgrade::FwUpdateLines;

namespace {

const QString CAPTION_ERROR = QStringLiteral("ERROR");

} // namespace

CUpgradeDlg::CUpgradeDlg(CWnd* parent) : CDialog(UpgradeDialogTemplate(), parent) {}

void CUpgradeDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // OnInitDialog sets the address before its own UpdateData(false), so it relies on the base
    // class call having run this exchange and attached the controls.
    m_ipBootLoader = GetDlgItem(IDC_IP_BOOT_LOADER);
    m_iconBrowse = GetDlgItem(IDC_ICON_BROWSE);
    m_btnBrowse = GetDlgItem(IDC_BUTTON_BROWSE);
    DDX_Text(pDX, IDC_EDIT_FIRMWARE_PATH, m_strFirmwarePath);
    DDV_MaxChars(pDX, m_strFirmwarePath, PATH_MAX_BYTES);
    // Characters above U+007F take more than one byte in the file field.
    if (pDX->m_bSaveAndValidate && !pDX->m_bFailed &&
        m_strFirmwarePath.toUtf8().size() > PATH_MAX_BYTES) {
        AfxMessageBox(
            QStringLiteral("Please enter no more than %1 characters.").arg(PATH_MAX_BYTES),
            MB_OK | MB_ICONEXCLAMATION);
        pDX->Fail();
    }
    DDX_Text(pDX, IDC_EDIT_UPGRADE_PERIOD, m_nUpgradePeriod);
    DDV_MinMaxInt(pDX, m_nUpgradePeriod, PERIOD_MIN, PERIOD_MAX);
}

bool CUpgradeDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    FwUpdateLines lines;
    if (!qvl::upgrade::ReadFwUpdateFile(lines)) {
        MessageBox(this, QStringLiteral("Couldn't find the fwupdate.dat file for reading data!!"),
                   CAPTION_ERROR, MB_OK);
    } else {
        m_strFirmwarePath = lines.path;
        m_ipBootLoader.SetAddress(FwUpdateAddress(lines.address));
    }
    // Shows the path just loaded or, after a failed read, the values the members already had.
    UpdateData(false);

    // With a device checked the boot loader takes that device's address.
    if (m_bNoDeviceChecked == 0)
        m_ipBootLoader.EnableWindow(false);

    if (auto* pButton = qobject_cast<QPushButton*>(m_btnBrowse.widget())) {
        // The label serves as the source of the picture, which the button takes over at the
        // label's size.
        if (auto* pIcon = qobject_cast<QLabel*>(m_iconBrowse.widget())) {
            const QPixmap pixmap = pIcon->pixmap();
            pButton->setIcon(QIcon(pixmap));
            pButton->setIconSize(pIcon->size());
        }
        pButton->setAccessibleName(QStringLiteral("Browse"));
        pButton->setToolTip(QStringLiteral("Browse for the production firmware file"));
    }
    // The fields sit in frames, not beside labels: name them after their frames.
    GetDlgItem(IDC_EDIT_FIRMWARE_PATH)
        .widget()
        ->setAccessibleName(QStringLiteral("Production Firmware Path"));
    m_ipBootLoader.widget()->setAccessibleName(QStringLiteral("IP Address for Boot Loader"));
    GetDlgItem(IDC_EDIT_UPGRADE_PERIOD)
        .widget()
        ->setAccessibleName(QStringLiteral("Upgrade Period"));
    GetDlgItem(IDC_EDIT_UPGRADE_PERIOD).SetAccessibleDescription(QStringLiteral("(sec / device)"));
    return true;
}

void CUpgradeDlg::OnCommand(int id) {
    if (id == IDC_BUTTON_BROWSE)
        OnBrowseFirmware();
    else
        CDialog::OnCommand(id);
}

void CUpgradeDlg::OnBrowseFirmware() {
    FileDialogRequest request;
    request.save = false;
    request.defaultExt = QStringLiteral("bin");
    request.filter = QStringLiteral("Binary files(*.bin)|*.bin|");
    const std::optional<QString> path = RunFileDialog(this, request);
    // Without a chosen file the path stays as it is.
    if (!path)
        return;
    m_strFirmwarePath = *path;
    UpdateData(false);
}

void CUpgradeDlg::OnOK() {
    // A failed check leaves the dialog open and the file unwritten.
    if (!UpdateData(true))
        return;
    uint32_t nAddress = 0;
    m_ipBootLoader.GetAddress(nAddress); // blank: 0.0.0.0
    // A failed write is reported but does not keep the dialog from closing with OK; the path is
    // still in m_strFirmwarePath.
    if (!qvl::upgrade::WriteFwUpdateFile(m_strFirmwarePath, nAddress))
        MessageBox(this, QStringLiteral("Couldn't find the fwupdate.dat file for writing data!!"),
                   CAPTION_ERROR, MB_OK);
    CDialog::OnOK();
}

// Cancel keeps what was read, so a typed path or period stays in memory; only a period out
// of range holds the dialog open.
void CUpgradeDlg::OnCancel() {
    // The result is ignored so that a path that fails its check does not block cancelling; the
    // test below looks at the period alone.
    UpdateData(true);
    if (m_nUpgradePeriod >= PERIOD_MIN && m_nUpgradePeriod <= PERIOD_MAX)
        EndDialog(IDCANCEL);
}

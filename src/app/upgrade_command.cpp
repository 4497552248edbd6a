// Upgrade: one device (or a boot loader already waiting) at a time. The command checks,
// asks, checks the image, sends the device into its boot loader and starts the firmware run,
// which goes on from the event loop; its end starts the wait before the new search.
#include "app/main_dlg.h"
#include "net/broadcast_socket.h"
#include "ops/upgrade_setup.h"
#include "platform/async_socket.h"
#include "platform/command.h"
#include "platform/file_io.h"
#include "platform/host_address.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "protocol/config_record.h"
#include "protocol/message.h"
#include "res/resource.h"
#include "upgrade/engine/firmware_file.h"
#include "upgrade/fwupdate_file.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <sys/stat.h>

using namespace qvl::firmware;
using namespace qvl::protocol;

namespace {

const QString CAPTION_ERROR = QStringLiteral("ERROR");
const QString CAPTION_UPGRADE_ERROR = QStringLiteral("UPGRADE ERROR");

unsigned MessageIcon(EIcon icon) {
    switch (icon) {
    case EIcon::Error:
        return MB_ICONERROR;
    case EIcon::Information:
        return MB_ICONINFORMATION;
    case EIcon::Exclamation:
        break;
    }
    return MB_ICONEXCLAMATION;
}

} // namespace

bool CMainDlg::IsFirmwareRunning() const {
    return m_pFirmwareDriver && m_pFirmwareDriver->Running();
}

std::string CMainDlg::UpgradeModuleName(int row) const {
    if (row >= 0 && row < DEVICE_SLOTS)
        return ModuleNameText(m_byReply[row], row);
    return m_dlgDeviceSetup.m_pageNetwork.m_strModuleName;
}

void CMainDlg::OnUpgrade() {
    if (IsFirmwareRunning())
        return;

    // Count the checked rows: with none, the dialog lets the boot loader's address be typed.
    CountCheckedRows();
    m_dlgUpgrade.m_bNoDeviceChecked = m_nCheckedCount == 0 ? 1 : 0;

    // At most one device, and a checked one in the host's segment.
    if (m_nCheckedCount > 1) {
        AfxMessageBox(QStringLiteral("Please set ONE device server each time !!"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The row's adapter serves the boot loader: its address goes into the BOOTP reply.
    if (m_nCheckedCount == 1)
        UseRowAdapter(m_nSelectedRow);
    if (m_nCheckedCount == 1 && !SegmentCheck(RowIP(m_nSelectedRow))) {
        m_listDevices.SetCheck(m_nSelectedRow, false);
        UpdateData(false);
        return;
    }

    // The upgrade dialog; Cancel ends here.
    if (m_dlgUpgrade.DoModal() != IDOK)
        return;

    // The rows to upgrade, from an empty list and fresh reply stores.
    m_nUpgradeArrayCount = 0;
    m_nUpgradeRemaining = 0;
    std::fill(std::begin(m_nUpgradeArray), std::end(m_nUpgradeArray), -1);
    m_nRowCount = 0;
    m_pBroadcastSocket->Reset();
    const int nLastChecked = CollectCheckedRows(m_nUpgradeArray, m_nUpgradeRemaining);

    // Confirmed, with a firmware path set and its file there.
    if (MessageBox(this, QStringLiteral("Do you really want to upgrade Velmor firmware code?"),
                   QStringLiteral("Upgrade Info"), MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    const QString strPath = m_dlgUpgrade.m_strFirmwarePath;
    if (strPath.isEmpty()) {
        AfxMessageBox(QStringLiteral("Please press 'Setting' button to set the production "
                                     "firmware path first !!"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (struct stat st{}; ::stat(NativePath(strPath).c_str(), &st) != 0) { // by its own bytes
        AfxMessageBox(QStringLiteral("Can not open the production firmware file!!"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }

    // The image is checked against the device's module code before the device is sent into
    // its boot loader: an image refused now leaves the device as it was.
    m_strServedModuleName = UpgradeModuleName(nLastChecked);
    ServedImage image;
    const EImageCheck check = LoadServedImage(NativePath(strPath), m_strServedModuleName, image);
    if (check != EImageCheck::Ok) {
        const QString strText = QString::fromStdString(ImageCheckMessage(check));
        if (ImageCheckUsesUpgradeErrorCaption(check))
            MessageBox(this, strText, CAPTION_UPGRADE_ERROR, MB_OK | MB_ICONERROR);
        else
            AfxMessageBox(strText, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_servedImage = std::move(image);

    // The addresses the BOOTP reply hands out: the checked device's own, else the one in
    // fwupdate.dat, else the selected row's, else broadcast; the server's is the host address.
    if (nLastChecked >= 0) {
        m_upgradeAddresses.clientIp = InetAddr(RowIP(nLastChecked));
    } else {
        qvl::upgrade::FwUpdateLines lines;
        if (qvl::upgrade::ReadFwUpdateFile(lines))
            m_upgradeAddresses.clientIp = htonl(qvl::upgrade::FwUpdateAddress(lines.address));
        else {
            MessageBox(this, QStringLiteral("Couldn't find the fwupdate.dat file!!"), CAPTION_ERROR,
                       MB_OK);
            m_upgradeAddresses.clientIp =
                m_nSelectedRow >= 0 &&
                        m_nSelectedRow <
                            std::min(m_listDevices.CountRows(rowstate::Any), DEVICE_SLOTS)
                    ? InetAddr(RowIP(m_nSelectedRow))
                    : 0xFFFFFFFFu;
        }
    }
    if (nLastChecked < 0)
        UseAdapterFor(InetNtoa(m_upgradeAddresses.clientIp));
    m_upgradeAddresses.serverIp = InetAddr(m_strHostIP);

    // Buttons off, the wait that searches again once the run is over started, and the
    // upgrade request sent to the first row of the list.
    EnableAllButtons(false);
    m_nTimerHandle[TIMER_UPGRADE_WAIT] =
        SetTimer(TIMER_UPGRADE_WAIT, unsigned(m_dlgUpgrade.m_nUpgradePeriod) * 100);
    DF_SendUpgReq(m_nUpgradeArray[m_nUpgradeArrayCount]);
    if (m_nUpgradeRemaining > 0 && nLastChecked >= 0) {
        ++m_nUpgradeArrayCount;
        --m_nUpgradeRemaining;
    }
}

void CMainDlg::DF_SendUpgReq(int row) {
    const bool bRow = row >= 0 && row < DEVICE_SLOTS;
    qvl::ops::UpgradeTarget target;
    target.clientIp = m_upgradeAddresses.clientIp;
    if (bRow) {
        // The name cell as the device sent it (Latin-1), and the MAC of its stored reply.
        target.name = m_listDevices.GetItemText(row, 2).toLatin1().toStdString();
        MacAddress mac;
        std::memcpy(mac.data(), &m_byReply[row][ID_MAC_OFFSET], mac.size());
        target.mac = mac;
    }
    qvl::ops::UpgradeImage image;
    image.served = std::move(m_servedImage);
    m_servedImage.reset();
    image.path = m_dlgUpgrade.m_strFirmwarePath;
    image.moduleName = m_strServedModuleName;
    SetProgress(0);
    ShowStatus(QStringLiteral(" Upgrading ..."));
    // When a port of the run cannot be bound the run ends here with its message, and no device
    // is sent into a boot loader that nobody would serve.
    const std::optional<qvl::ops::UpgradeRequestBytes> request =
        qvl::ops::MakeUpgrade(*m_pFirmwareDriver, target, std::move(image), m_strHostIP);
    if (!request)
        return;

    OpenUnicastOnFirstUse();
    QString strDestination;
    if (bRow) {
        strDestination = RowIP(row);
    } else {
        qvl::upgrade::FwUpdateLines lines;
        if (qvl::upgrade::ReadFwUpdateFile(lines)) {
            strDestination = InetNtoa(htonl(qvl::upgrade::FwUpdateAddress(lines.address)));
        } else {
            MessageBox(this,
                       QStringLiteral("DF_SendUpgReq: Couldn't find the fwupdate.dat file for "
                                      "reading data!!"),
                       CAPTION_ERROR, MB_OK);
        }
    }
    if (!strDestination.isEmpty())
        SendUnicast(request->data(), int(request->size()), strDestination);

    // The device's neighbour entry goes stale when it restarts into its boot loader.
    if (!strDestination.isEmpty())
        RemoveNeighbourEntry(strDestination, m_strHostIP);
}

void CMainDlg::OnFirmwareStatus(const QString& text) {
    ShowStatus(text.startsWith(QLatin1Char(' ')) ? text : QLatin1Char(' ') + text);
}

void CMainDlg::OnFirmwareProgress(int blocksAcked, int blocksTotal) {
    // The transfer fills the bar to 200; the wait for the restart takes it on from there.
    if (blocksTotal > 0)
        SetProgress(std::clamp(blocksAcked, 0, blocksTotal) * 200 / blocksTotal);
}

void CMainDlg::OnFirmwareMessage(const RunMessage& message) {
    const QString strText = QString::fromStdString(message.text);
    const unsigned nType = MB_OK | MessageIcon(message.icon);
    if (message.caption.empty())
        AfxMessageBox(strText, nType);
    else
        MessageBox(this, strText, QString::fromStdString(message.caption), nType);
}

void CMainDlg::OnFirmwareEnded(bool /*success*/) {
    m_nTimerHandle[TIMER_RESEARCH_WAIT] = SetTimer(TIMER_RESEARCH_WAIT, 1000);
}

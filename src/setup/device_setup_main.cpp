#include "setup/device_setup_main.h"

#include "platform/message_box.h"
#include "protocol/ipv4_text.h"
#include "res/resource.h"
#include "setup/page_exchange.h"
#include "setup/password_dlg.h"
#include "setup/settings_procedures.h"

#include <cstring>

using namespace qvl::protocol;

int g_nNewPassword = 0;

namespace {

const QString CAPTION_ERROR_INFO = QStringLiteral("Error Info");
const QString TEXT_NAME =
    QStringLiteral("Device name must LESS THAN 11 LETTERS\n2. NO SPACES between the letters.");
const QString TEXT_PORT =
    QStringLiteral("Port number(s) should greater than 100 or smaller than 65535.");
const QString TEXT_PASSWORD = QStringLiteral("Password Error !!");
const QString CAPTION_PASSWORD = QStringLiteral("Password Check Error");

// A name the device can hold: one byte per character and no control characters.
bool IsStorableName(const QString& name) {
    for (QChar ch : name) {
        const char16_t c = ch.unicode();
        if (c > 0xFF || c < 0x20 || (c >= 0x7F && c < 0xA0))
            return false;
    }
    return true;
}

// What the address message calls the field of item i.
QString AddressFieldName(int i) {
    switch (i) {
    case ITEM_DYNAMIC_IP:
        return QStringLiteral("Listening IP (DHCP)");
    case ITEM_STATIC_IP:
        return QStringLiteral("Listening IP");
    case ITEM_CLIENT_IP:
        return QStringLiteral("Client/Slave IP Address (UID row 1)");
    case ITEM_NETMASK:
        return QStringLiteral("Netmask");
    case ITEM_GATEWAY:
        return QStringLiteral("Gateway");
    case ITEM_DNS:
        return QStringLiteral("DNS Server");
    default:
        return QStringLiteral("Client/Slave IP Address (UID row %1)")
            .arg(i - ITEM_UID_IP_FIRST + 2);
    }
}

} // namespace

CDeviceSetupMain::CDeviceSetupMain(CWnd* owner) : CPropertySheet(QString(), owner) {
    AddPage(&m_pageNetwork);
    AddPage(&m_pageSerial);
}

int CDeviceSetupMain::DoModal() {
    // Every opening starts on the network page, whichever page the last one ended on.
    SetActivePage(0);
    return CPropertySheet::DoModal();
}

bool CDeviceSetupMain::OnInitDialog() {
    const bool bResult = CPropertySheet::OnInitDialog();
    CControl ctl = GetDlgItem(IDOK);
    ctl.SetWindowText(QStringLiteral("Submit"));
    ctl = GetDlgItem(IDCANCEL);
    ctl.SetWindowText(QStringLiteral("Save"));
    ctl = GetDlgItem(IDHELP);
    ctl.SetWindowText(QStringLiteral("Password"));
    ctl.ShowWindow(false);
    ctl = GetDlgItem(ID_APPLY_NOW);
    ctl.SetWindowText(QStringLiteral("Load"));
    ctl.EnableWindow(true);

    // Both pages are activated once before the decode, which the owner runs synchronously.
    SetActivePage(1);
    SetActivePage(0);
    if (CWnd* pOwner = GetParent())
        pOwner->SendMessage(WM_SETUP_SHEET_READY, 0, 0);
    return bResult;
}

intptr_t CDeviceSetupMain::WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_SETUP_SHEET_REPLY)
        return OnConfigReply(wParam, lParam);
    return CPropertySheet::WindowProc(message, wParam, lParam);
}

intptr_t CDeviceSetupMain::OnConfigReply(uintptr_t wParam, intptr_t lParam) {
    const auto* pReply = reinterpret_cast<const uint8_t*>(wParam);
    const auto* pRow = reinterpret_cast<const int*>(lParam);
    if (!pReply || !pRow)
        return 0;
    const DecodeOutcome outcome =
        DecodeConfigReply(pReply, *pRow, m_pageNetwork, m_pageSerial, m_bDhcpDecoded);
    if (outcome.m_bDecoded) {
        m_strReportedName = m_pageNetwork.m_strDeviceName;
        if (outcome.m_bShowDynamicIp) {
            m_pageNetwork.GetDlgItem(IDC_EDIT_DYNAMIC_IP).ShowWindow(true);
            m_pageNetwork.GetDlgItem(IDC_EDIT_STATIC_IP).ShowWindow(false);
        }
        RefreshPages();
    }
    std::memcpy(m_byLastReply, pReply, sizeof m_byLastReply);
    return 1;
}

void CDeviceSetupMain::RefreshPages() {
    if (!m_pageNetwork.HasWindow())
        return;
    m_pageNetwork.OnSetActive();
    m_pageSerial.OnSetActive();
    m_pageNetwork.GetDlgItem(IDC_EDIT_DYNAMIC_IP).EnableWindow(false);
}

void CDeviceSetupMain::OnCommand(int id) {
    CPasswordDlg dlgPassword(this);
    switch (id) {
    case IDOK:
        Submit(dlgPassword);
        break;
    case IDHELP:
        break;
    case IDCANCEL:
        if (PasswordGate(dlgPassword))
            SaveSettingsFile(*this);
        break;
    case ID_APPLY_NOW:
        if (PasswordGate(dlgPassword))
            LoadSettingsFile(*this);
        // Load, not Apply: it stays available whatever the pages report.
        GetDlgItem(ID_APPLY_NOW).EnableWindow(true);
        break;
    default:
        CPropertySheet::OnCommand(id);
        break;
    }
}

bool CDeviceSetupMain::PasswordGate(CPasswordDlg& dlgPassword) {
    if (dlgPassword.DoModal() != IDOK)
        return false;
    if (dlgPassword.m_nPassword != m_pageNetwork.m_wDevicePassword) {
        MessageBox(this, TEXT_PASSWORD, CAPTION_PASSWORD, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

CPropertyPage* CDeviceSetupMain::PageOf(int i) {
    const ConfigItem* pItem = FindConfigItem(i);
    if (!pItem)
        return nullptr;
    if (pItem->m_nPage == ConfigPage::Network)
        return &m_pageNetwork;
    if (pItem->m_nPage == ConfigPage::Serial)
        return &m_pageSerial;
    return nullptr;
}

bool CDeviceSetupMain::CheckActivePage() {
    // What the user typed last has not been through the page's limits yet, and a settings
    // file may have put a number out of its range into the page that is not shown: both
    // pages are checked, the active one first, so nothing out of range is ever encoded.
    CPropertyPage* pActive = GetActivePage();
    if (pActive && pActive->HasWindow() && !pActive->UpdateData(true))
        return false;
    for (int n = 0; n < GetPageCount(); ++n) {
        CPropertyPage* pPage = GetPage(n);
        if (pPage == pActive || !pPage->HasWindow() || pPage->UpdateData(true))
            continue;
        SetActivePage(pPage);
        return false;
    }
    return true;
}

bool CDeviceSetupMain::RefuseField(int i, const QString& message) {
    CPropertyPage* pPage = PageOf(i);
    if (pPage && GetActivePage() != pPage)
        SetActivePage(pPage);
    MessageBox(this, message, CAPTION_ERROR_INFO, MB_OK | MB_ICONERROR);
    if (pPage && GetActivePage() == pPage) {
        CControl ctl = pPage->GetDlgItem(FindConfigItem(i)->Control());
        if (ctl.IsWindowVisible() && ctl.IsWindowEnabled()) {
            ctl.SetFocus();
            ctl.SetSel(0, -1);
        }
    }
    return false;
}

bool CDeviceSetupMain::CheckItemTexts() {
    const bool bDhcpOff = GetConfigItemText(ITEM_DHCP) == "0";
    for (const ConfigItem& item : CONFIG_ITEMS) {
        const int i = item.m_nIndex;
        if (i == ITEM_DEVICE_NAME) {
            const QString strName = m_pageNetwork.GetDlgItemText(IDC_EDIT_DEVICE_NAME);
            if (strName.contains(QLatin1Char(' '))) {
                MessageBox(this, TEXT_NAME, CAPTION_ERROR_INFO, MB_OK | MB_ICONERROR);
                return false;
            }
            const bool bUnchanged = IsLatin1(strName) && ToLatin1(strName) == m_strReportedName;
            if (!bUnchanged && !IsStorableName(strName)) {
                MessageBox(this, TEXT_NAME, CAPTION_ERROR_INFO, MB_OK | MB_ICONERROR);
                return false;
            }
        } else if (i == ITEM_DATA_PORT || i == ITEM_CLIENT_PORT) {
            const int nPort = ParseDecimal(GetConfigItemText(i));
            if (nPort < 100 || nPort > 65535) {
                MessageBox(this, TEXT_PORT, QStringLiteral("Searching Result"),
                           MB_OK | MB_ICONINFORMATION);
                return false;
            }
        } else if (item.m_nTextKind == TextKind::Ipv4 && !item.m_bDecodingOnly) {
            const std::string strText = GetConfigItemText(i);
            // 0.0.0.0 as the device's own address or mask would leave it unreachable.
            const bool bRequired = bDhcpOff && (i == ITEM_STATIC_IP || i == ITEM_NETMASK);
            const bool bValid = strText.empty() ? !bRequired : ParseDottedQuad(strText).has_value();
            if (!bValid)
                return RefuseField(
                    i, QStringLiteral("%1 must be an IPv4 address: four numbers from 0 to 255 "
                                      "separated by dots.")
                           .arg(AddressFieldName(i)));
        }
    }
    return true;
}

void CDeviceSetupMain::Submit(CPasswordDlg& dlgPassword) {
    std::memset(m_bySetupRequest, 0, sizeof m_bySetupRequest);
    if (!CheckActivePage() || !CheckItemTexts())
        return;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i) {
        const std::string strText = GetConfigItemText(i);
        EncodeConfigItem(m_bySetupRequest, i, strText, m_byLastReply, g_nNewPassword);
        if (i != ITEM_NEW_PASSWORD)
            continue;
        // The password step: item 27, encoded later, carries what it leaves here.
        uint16_t& wPassword = m_pageNetwork.m_wDevicePassword;
        if (wPassword == SENTINEL_PASSWORD) {
            if (g_nNewPassword != 0)
                wPassword = uint16_t(g_nNewPassword);
            continue;
        }
        if (dlgPassword.DoModal() != IDOK || dlgPassword.m_nPassword != wPassword) {
            MessageBox(this, TEXT_PASSWORD, CAPTION_PASSWORD, MB_OK | MB_ICONERROR);
            // Closed, but not with IDOK: nothing is sent.
            SetModalResult(0);
            DefaultCommand(IDOK);
            if (IsOpen())
                EndDialog(0);
            return;
        }
        if (g_nNewPassword != SENTINEL_PASSWORD)
            wPassword = uint16_t(g_nNewPassword);
    }
    SetModalResult(IDOK);
    DefaultCommand(IDOK);
}

std::string CDeviceSetupMain::GetConfigItemText(int i) {
    const ConfigItem* pItem = FindConfigItem(i);
    if (!pItem || pItem->m_bDecodingOnly)
        return {};
    if (i == ITEM_DEVICE_PASSWORD)
        return std::to_string(m_pageNetwork.m_wDevicePassword);
    if (i == ITEM_FIRMWARE_VERSION)
        return std::to_string(m_pageNetwork.m_nFirmwareVersion);
    CPropertyPage* pPage = PageOf(i);
    if (!pPage)
        return {};
    if (!pPage->HasWindow())
        return ConfigItemText(i, m_pageNetwork, m_pageSerial);
    CControl ctl = pPage->GetDlgItem(pItem->Control());
    switch (pItem->m_nTextKind) {
    case TextKind::ModeRadio:
        // Anything but Server/Master, no selection included, is client mode.
        return ctl.GetCheck() == 1 ? "0" : "1";
    case TextKind::ListIndex:
        return std::to_string(ctl.GetCurSel());
    case TextKind::KeepAliveList: {
        const int nSel = ctl.GetCurSel();
        return nSel < 0 ? std::string() : ToLatin1(ctl.GetLBText(nSel));
    }
    case TextKind::CheckBox:
        return ctl.GetCheck() == 1 ? "1" : "0";
    case TextKind::NoText:
        return {};
    default:
        return ToLatin1(ctl.GetWindowText());
    }
}

int CDeviceSetupMain::SetConfigItemText(const std::string& text, int i) {
    CDeviceSetupNetworkPage& net = m_pageNetwork;
    CDeviceSetupSerialPage& serial = m_pageSerial;
    const int v = ParseDecimal(text);
    const auto u = unsigned(v);
    int nTaken = text.empty() ? 0 : 1;
    switch (i) {
    // Not taken, and counted as taken even when empty: read-only, display-only or held
    // values, and the two passwords, so that a file never changes what the password checks
    // compare against.
    case ITEM_MAC:
    case ITEM_BROADCAST_PORT:
    case ITEM_MULTICAST_PORT:
    case ITEM_NEW_PASSWORD:
    case ITEM_DEVICE_PASSWORD:
    case ITEM_UID_STARTS:
    case ITEM_UID_ENDS:
    case ITEM_UID_IPS:
    case ITEM_UID_PORTS:
    case ITEM_MODULE_NAME:
    case ITEM_MODBUS_FLAGS:
    case ITEM_DI_STATUS:
    case ITEM_DO_STATUS:
        nTaken = 1;
        break;
    case ITEM_DYNAMIC_IP:
        nTaken = 1;
        if (m_bDhcpDecoded == 1) {
            net.GetDlgItem(IDC_EDIT_DYNAMIC_IP).ShowWindow(true);
            net.GetDlgItem(IDC_EDIT_STATIC_IP).ShowWindow(false);
        }
        break;
    case ITEM_KEEP_ALIVE: // the list keeps its selection
        break;
    default:
        if (!nTaken)
            break;
        switch (i) {
        case ITEM_DEVICE_NAME:
            net.m_strDeviceName = text;
            break;
        case ITEM_MODE:
            net.m_nMode = v;
            break;
        case ITEM_DHCP:
            net.m_nDhcp = v;
            m_bDhcpDecoded = v != 0 ? 1 : 0;
            break;
        case ITEM_STATIC_IP:
            if (m_bDhcpDecoded == 0) {
                net.GetDlgItem(IDC_EDIT_DYNAMIC_IP).ShowWindow(false);
                net.GetDlgItem(IDC_EDIT_STATIC_IP).ShowWindow(true);
            }
            net.m_strStaticIp = text;
            break;
        case ITEM_DATA_PORT:
            net.m_nDataPort = u;
            break;
        case ITEM_CLIENT_IP:
            net.m_strClientIp = text;
            break;
        case ITEM_CLIENT_PORT:
            net.m_nClientPort = u;
            break;
        case ITEM_UDP:
            net.m_bUdp = v;
            break;
        case ITEM_AUTO_CONNECT:
            net.m_bAutoConnect = v;
            break;
        case ITEM_TCP:
            net.m_bTcp = v;
            break;
        case ITEM_BROADCAST:
            net.m_bBroadcast = v;
            break;
        case ITEM_MULTICAST:
            net.m_bMulticast = v;
            break;
        case ITEM_NETMASK:
            net.m_strNetmask = text;
            break;
        case ITEM_GATEWAY:
            net.m_strGateway = text;
            break;
        case ITEM_DNS:
            net.m_strDns = text;
            break;
        case ITEM_TRANSMIT_TIME:
            net.m_nTransmitTime = u;
            break;
        case ITEM_BAUD_RATE:
            serial.m_nBaudRate = v;
            break;
        case ITEM_DATA_BITS:
            serial.m_nDataBits = v;
            break;
        case ITEM_PARITY:
            serial.m_nParity = v;
            break;
        case ITEM_STOP_BITS:
            serial.m_nStopBits = v;
            break;
        case ITEM_FLOW_CONTROL:
            serial.m_nFlowControl = v;
            break;
        case ITEM_FIRMWARE_VERSION:
            net.m_nFirmwareVersion = v;
            break;
        case ITEM_HEART_BEAT:
            net.m_nHeartBeat = v;
            break;
        case ITEM_MAX_CONNECTION:
            net.m_nMaxConnection = v;
            break;
        case ITEM_SLAVE_ID:
            serial.m_nSlaveId = u;
            break;
        case ITEM_POLLING:
            serial.m_nPolling = v;
            break;
        case ITEM_CHECKSUM:
            serial.m_nChecksum = v;
            break;
        case ITEM_SYSTEM_MODE:
            serial.m_nSystemMode = v;
            break;
        // The output words come back as the text the file holds, as the addresses do.
        case ITEM_POWER_ON_OUTPUT:
            serial.m_strOutputPowerOn = text;
            break;
        case ITEM_SAFE_ON_OUTPUT:
            serial.m_strOutputSafeOn = text;
            break;
        default:
            if (i >= ITEM_UID_START_FIRST && i < ITEM_UID_END_FIRST)
                net.m_nUidStart[size_t(i - ITEM_UID_START_FIRST)] = u;
            else if (i >= ITEM_UID_END_FIRST && i < ITEM_UID_IP_FIRST)
                net.m_nUidEnd[size_t(i - ITEM_UID_END_FIRST)] = u;
            else if (i >= ITEM_UID_IP_FIRST && i < ITEM_UID_PORT_FIRST)
                net.m_strUidIp[size_t(i - ITEM_UID_IP_FIRST)] = text;
            else if (i >= ITEM_UID_PORT_FIRST && i < ITEM_MODULE_NAME)
                net.m_nUidPort[size_t(i - ITEM_UID_PORT_FIRST)] = u;
            else if (i >= ITEM_CHANNEL_FIRST && i <= ITEM_CHANNEL_LAST)
                serial.m_nChannel[size_t(i - ITEM_CHANNEL_FIRST)] = u;
            else
                nTaken = 0; // not an item
            break;
        }
        break;
    }
    RefreshPages();
    return nTaken;
}

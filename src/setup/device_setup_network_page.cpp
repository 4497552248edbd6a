#include "setup/device_setup_network_page.h"

#include "res/resource.h"
#include "setup/page_exchange.h"

using namespace qvl::protocol;

CDeviceSetupNetworkPage::CDeviceSetupNetworkPage() : CPropertyPage(SetupNetworkPageTemplate()) {}

void CDeviceSetupNetworkPage::DoDataExchange(CDataExchange* pDX) {
    DDX_Check(pDX, IDC_CHECK_BROADCAST, m_bBroadcast);
    DDX_Check(pDX, IDC_CHECK_MULTICAST, m_bMulticast);
    DDX_Check(pDX, IDC_CHECK_TCP, m_bTcp);
    DDX_Check(pDX, IDC_CHECK_UDP, m_bUdp);
    DDX_ItemText(pDX, IDC_EDIT_CLIENT_IP, m_strClientIp, ITEM_CLIENT_IP);
    DDX_ItemNumber(pDX, IDC_EDIT_CLIENT_PORT, m_nClientPort, ITEM_CLIENT_PORT);
    // The device's name field holds 11 bytes, and so do the default names from row 10 on
    // ("QEV-C3XXX10"): a limit of 10 would refuse what the device itself reported.
    DDX_ItemText(pDX, IDC_EDIT_DEVICE_NAME, m_strDeviceName, ITEM_DEVICE_NAME);
    DDX_ItemText(pDX, IDC_EDIT_DNS, m_strDns, ITEM_DNS);
    DDX_ItemText(pDX, IDC_EDIT_GATEWAY, m_strGateway, ITEM_GATEWAY);
    DDX_ItemText(pDX, IDC_EDIT_DYNAMIC_IP, m_strDynamicIp, ITEM_DYNAMIC_IP);
    DDX_ItemText(pDX, IDC_EDIT_MAC, m_strMac, ITEM_MAC);
    DDX_ItemText(pDX, IDC_EDIT_NETMASK, m_strNetmask, ITEM_NETMASK);
    DDX_ItemNumber(pDX, IDC_EDIT_DATA_PORT, m_nDataPort, ITEM_DATA_PORT);
    DDX_ItemText(pDX, IDC_EDIT_STATIC_IP, m_strStaticIp, ITEM_STATIC_IP);
    DDX_Radio(pDX, IDC_RADIO_SERVER, m_nMode);
    DDX_CBIndex(pDX, IDC_LIST_DHCP, m_nDhcp);
    DDX_ItemNumber(pDX, IDC_EDIT_TRANSMIT_TIME, m_nTransmitTime, ITEM_TRANSMIT_TIME);
    DDX_Check(pDX, IDC_CHECK_AUTO_CONNECT, m_bAutoConnect);
    DDX_CBIndex(pDX, IDC_LIST_HEART_BEAT, m_nHeartBeat);
    DDX_CBIndex(pDX, IDC_LIST_MAX_CONNECTION, m_nMaxConnection);
    DDX_ItemNumber(pDX, IDC_EDIT_FIRMWARE_VERSION, m_nFirmwareVersion, ITEM_FIRMWARE_VERSION);
    DDX_ItemNumber(pDX, IDC_EDIT_NEW_PASSWORD, m_nNewPassword, ITEM_NEW_PASSWORD);
    DDX_CBIndex(pDX, IDC_LIST_KEEP_ALIVE, m_nKeepAlive);
    for (int r = 0; r < UID_ROWS; ++r)
        DDX_ItemNumber(pDX, IDC_UID_START[r], m_nUidStart[size_t(r)], ITEM_UID_START_FIRST + r);
    for (int r = 0; r < UID_ROWS; ++r)
        DDX_ItemNumber(pDX, IDC_UID_END[r], m_nUidEnd[size_t(r)], ITEM_UID_END_FIRST + r);
    for (int r = 1; r < UID_ROWS; ++r)
        DDX_ItemText(pDX, IDC_UID_IP[r], m_strUidIp[size_t(r - 1)], ITEM_UID_IP_FIRST + r - 1);
    for (int r = 1; r < UID_ROWS; ++r) {
        DDX_ItemNumber(pDX, IDC_UID_PORT[r], m_nUidPort[size_t(r - 1)],
                       ITEM_UID_PORT_FIRST + r - 1);
    }
    DDX_ItemText(pDX, IDC_EDIT_MODULE_NAME, m_strModuleName, ITEM_MODULE_NAME);
}

bool CDeviceSetupNetworkPage::OnInitDialog() {
    // The lists need their entries before an index held by a member can be selected in them.
    FillList(GetDlgItem(IDC_LIST_DHCP), DHCP_ENTRIES);
    FillList(GetDlgItem(IDC_LIST_HEART_BEAT), HEART_BEAT_ENTRIES);
    FillList(GetDlgItem(IDC_LIST_MAX_CONNECTION), MAX_CONNECTION_ENTRIES);
    FillList(GetDlgItem(IDC_LIST_KEEP_ALIVE), KEEP_ALIVE_ENTRIES);
    // The table's cells share their column heading; the row makes each name unique.
    for (int r = 0; r < UID_ROWS; ++r) {
        auto name = [r](const char* column) {
            return QStringLiteral("UID Range row %1 %2").arg(r + 1).arg(QLatin1String(column));
        };
        if (QWidget* w = GetDlgItem(IDC_UID_START[r]).widget())
            w->setAccessibleName(name("start"));
        if (QWidget* w = GetDlgItem(IDC_UID_END[r]).widget())
            w->setAccessibleName(name("end"));
        if (QWidget* w = GetDlgItem(IDC_UID_IP[r]).widget())
            w->setAccessibleName(QStringLiteral("Client/Slave IP Address row %1").arg(r + 1));
        if (QWidget* w = GetDlgItem(IDC_UID_PORT[r]).widget())
            w->setAccessibleName(QStringLiteral("Port row %1").arg(r + 1));
    }
    CPropertyPage::OnInitDialog();
    // Both handlers can be called in a row because each tests the mode itself, and only the one
    // that matches changes the mode's controls.
    OnServerMode();
    OnClientMode();
    return true;
}

bool CDeviceSetupNetworkPage::OnSetActive() {
    // Must come first: the handlers below start by reading the controls, and would otherwise
    // replace freshly decoded or loaded members with the old contents of the page.
    UpdateData(false);
    OnServerMode();
    OnClientMode();
    OnDhcpChange();
    return CPropertyPage::OnSetActive();
}

void CDeviceSetupNetworkPage::OnCommand(int id) {
    switch (id) {
    case IDC_RADIO_SERVER:
        OnServerMode();
        break;
    case IDC_RADIO_CLIENT:
        OnClientMode();
        break;
    case IDC_CHECK_TCP:
        OnTcp();
        break;
    case IDC_CHECK_UDP:
        OnUdp();
        break;
    case IDC_CHECK_MULTICAST:
        OnMulticast();
        break;
    case IDC_CHECK_BROADCAST:
        OnBroadcast();
        break;
    case IDC_LIST_DHCP:
        OnDhcpChange();
        break;
    default:
        CPropertyPage::OnCommand(id);
        break;
    }
}

void CDeviceSetupNetworkPage::EnableUidColumns(bool starts, bool ends, bool ips, bool ports) {
    for (int r = 0; r < UID_ROWS; ++r) {
        GetDlgItem(IDC_UID_START[r]).EnableWindow(starts);
        GetDlgItem(IDC_UID_END[r]).EnableWindow(ends);
        // The address and port of row 1 are the client IP and client port edits, which the mode
        // handlers switch themselves.
        if (r > 0) {
            GetDlgItem(IDC_UID_IP[r]).EnableWindow(ips);
            GetDlgItem(IDC_UID_PORT[r]).EnableWindow(ports);
        }
    }
}

void CDeviceSetupNetworkPage::OnServerMode() {
    UpdateData(true);
    if (m_nMode == 0) {
        EnableControls(*this, {IDC_EDIT_DYNAMIC_IP, IDC_EDIT_DATA_PORT, IDC_EDIT_CLIENT_IP}, true);
        GetDlgItem(IDC_EDIT_CLIENT_PORT).EnableWindow(false);
        EnableUidColumns(false, false, true, false);
        // Has to follow EnableControls, which has just enabled the dynamic IP edit: with DHCP on,
        // this call disables it again.
        OnDhcpChange();
        if (m_bUdp)
            GetDlgItem(IDC_CHECK_AUTO_CONNECT).EnableWindow(true);
    }
    // Decided by the device now shown: the window may have been disabled for the device of an
    // earlier opening before the decode.
    GetDlgItem(IDC_EDIT_TRANSMIT_TIME).EnableWindow(m_nDeviceType < 3);
}

void CDeviceSetupNetworkPage::OnClientMode() {
    UpdateData(true);
    if (m_nMode != 1)
        return;
    EnableControls(*this, {IDC_EDIT_DYNAMIC_IP, IDC_EDIT_DATA_PORT}, false);
    EnableControls(*this, {IDC_EDIT_CLIENT_IP, IDC_EDIT_CLIENT_PORT}, true);
    // The table serves only a type-1 device that has a second destination.
    const bool bTable = m_nUidPort[0] != 0 && m_nDeviceType == 1;
    EnableUidColumns(bTable, bTable, bTable, bTable);
    OnDhcpChange();
    GetDlgItem(IDC_CHECK_AUTO_CONNECT).EnableWindow(false);
    // Cleared only after OnDhcpChange, because that call reads the controls again and would bring
    // back a tick still shown in the box.
    m_bAutoConnect = 0;
    UpdateData(false);
}

// The box that was clicked decides and the other takes the opposite value: ticking TCP clears UDP,
// and clearing TCP ticks UDP, so one of them is always on.
void CDeviceSetupNetworkPage::OnTcp() {
    UpdateData(true);
    m_bUdp = m_bTcp ? 0 : 1;
    ShowPacketType();
}

// The mirror of OnTcp, with UDP as the box that decides.
void CDeviceSetupNetworkPage::OnUdp() {
    UpdateData(true);
    m_bTcp = m_bUdp ? 0 : 1;
    ShowPacketType();
}

void CDeviceSetupNetworkPage::ShowPacketType() {
    // Auto connect is a UDP server's option.
    if (m_bUdp) {
        if (m_nMode == 0)
            GetDlgItem(IDC_CHECK_AUTO_CONNECT).EnableWindow(true);
    } else {
        // A disabled box can no longer be cleared by the user, so its tick is removed along with
        // it.
        m_bAutoConnect = 0;
        GetDlgItem(IDC_CHECK_AUTO_CONNECT).EnableWindow(false);
    }
    UpdateData(false);
}

// Clearing multicast ticks broadcast, so at least one of the two stays on. Unlike TCP and UDP,
// both may be ticked together.
void CDeviceSetupNetworkPage::OnMulticast() {
    UpdateData(true);
    if (!m_bMulticast)
        m_bBroadcast = 1;
    UpdateData(false);
}

// The same rule from the other side: clearing broadcast ticks multicast.
void CDeviceSetupNetworkPage::OnBroadcast() {
    UpdateData(true);
    if (!m_bBroadcast)
        m_bMulticast = 1;
    UpdateData(false);
}

// The two listening-IP edits take turns. Index 0 shows the static one for editing; any other index
// shows the dynamic one, which stays disabled.
void CDeviceSetupNetworkPage::OnDhcpChange() {
    UpdateData(true);
    if (m_nDhcp == 0) {
        GetDlgItem(IDC_EDIT_DYNAMIC_IP).ShowWindow(false);
        GetDlgItem(IDC_EDIT_STATIC_IP).ShowWindow(true);
    } else {
        GetDlgItem(IDC_EDIT_DYNAMIC_IP).ShowWindow(true);
        GetDlgItem(IDC_EDIT_DYNAMIC_IP).EnableWindow(false);
        GetDlgItem(IDC_EDIT_STATIC_IP).ShowWindow(false);
    }
}

// The request senders of the main dialog: each prepares the state its answer lands in,
// opens its socket on first use, sends one datagram and starts the timer that waits.
#include "app/main_dlg.h"
#include "net/broadcast_socket.h"
#include "net/multicast_socket.h"
#include "net/unicast_socket.h"
#include "ops/link_sockets.h"
#include "platform/async_socket.h"
#include "protocol/message.h"
#include "res/resource.h"

using namespace qvl::protocol;

void CMainDlg::BuildRowRequest(uint8_t* request, uint8_t type, int row) const {
    // The name cell as the device sent it: the parsers build it byte for byte (Latin-1).
    const QByteArray name = m_listDevices.GetItemText(row, COLUMN_NAME).toLatin1();
    BuildIdentificationRequest(request, type,
                               std::string_view(name.constData(), std::size_t(name.size())),
                               &m_byReply[row][ID_MAC_OFFSET]);
}

void CMainDlg::OpenUnicastOnFirstUse() {
    if (m_bUnicastCreated == 0) {
        m_pUnicastSocket->Create(PORT_HOST_UNICAST, SOCK_DGRAM_TYPE, FD_READ | FD_WRITE | FD_CLOSE,
                                 m_strHostIP.toLatin1().constData());
        // Not tried again during the run, whatever Create returned.
        m_bUnicastCreated = 1;
    }
}

void CMainDlg::SendUnicast(const uint8_t* bytes, int length, const QString& address) {
    OpenUnicastOnFirstUse();
    // A reply names its sender in the canonical dotted form, while the text typed into the
    // IP search may spell the same address with leading zeros ("10.1.2.050" is 10.1.2.50).
    // Text that is no address sends nothing; 0.0.0.0 is never a sender, so then nothing is
    // taken.
    uint32_t networkOrder = 0;
    const QString strPeer =
        InetAton(address, networkOrder) ? InetNtoa(networkOrder) : QStringLiteral("0.0.0.0");
    m_pUnicastSocket->SetExpectedPeer(strPeer, PORT_DEVICE_UNICAST);
    // The socket keeps the first reply until it is consumed: a late one of an earlier
    // request must not stand in for this request's answer.
    m_pUnicastSocket->ResetSlot();
    m_pUnicastSocket->SendTo(bytes, length, PORT_DEVICE_UNICAST, address.toLatin1().constData());
}

void CMainDlg::DeviceSearchReq() {
    m_nRowCount = 0;
    m_nRingRead = 0;
    EmptyDeviceTable();
    EnableAllButtons(false);

    uint8_t byQuery[QUERY_LENGTH];
    BuildQuery(byQuery);
    // One query out of each adapter searched; with no interface known, as routed.
    const std::vector<AdapterInfo> adapters = SearchAdapters();
    const std::vector<unsigned> interfaces = qvl::ops::SearchInterfaces(adapters);
    if (m_dlgSearch.m_nSearchMethod == 0) {
        m_pMulticastSocket->Reset();
        // Every search: a join that failed is tried again, a changed group is joined and the
        // options follow the dialog. The flag stays 1 once the socket is open.
        m_pMulticastSocket->SetGroupInterfaces(qvl::ops::GroupInterfaces(adapters, interfaces));
        if (m_bMulticastCreated == 0 || m_pMulticastSocket->IsOpen()) {
            m_pMulticastSocket->JoinMulticastGroup(int(m_dlgSearch.m_nTTL), m_dlgSearch.m_bLoopback,
                                                   m_dlgSearch.m_strMulticastIP,
                                                   PORT_HOST_MULTICAST);
            m_bMulticastCreated = m_pMulticastSocket->IsOpen() ? 1 : 0;
        }
        qvl::ops::SendOutOfEach(*m_pMulticastSocket, byQuery, int(QUERY_LENGTH),
                                m_dlgSearch.m_strMulticastIP, PORT_DEVICE_MULTICAST, interfaces);
        m_nTimerHandle[TIMER_MULTICAST_SEARCH] = SetTimer(TIMER_MULTICAST_SEARCH, 10);
    } else {
        m_pBroadcastSocket->Reset();
        if (m_bBroadcastCreated == 0) {
            m_pBroadcastSocket->CreateSocket(PORT_HOST_BROADCAST);
            m_bBroadcastCreated = 1;
        }
        qvl::ops::SendOutOfEach(*m_pBroadcastSocket, byQuery, int(QUERY_LENGTH),
                                m_dlgSearch.m_strBroadcastIP, PORT_DEVICE_BROADCAST, interfaces);
        m_nTimerHandle[TIMER_BROADCAST_SEARCH] = SetTimer(TIMER_BROADCAST_SEARCH, 10);
    }
}

void CMainDlg::DeviceIPSearchReq() {
    m_nRowCount = 0;
    EmptyDeviceTable();
    EnableAllButtons(false);

    uint8_t byQuery[QUERY_LENGTH];
    BuildQuery(byQuery);
    SendUnicast(byQuery, int(QUERY_LENGTH), m_dlgIPSearch.m_strIP);
    m_nTimerHandle[TIMER_IP_SEARCH] = SetTimer(TIMER_IP_SEARCH, 10);
}

void CMainDlg::DeviceStatusReq(int row) {
    UseRowAdapter(row);
    uint8_t byQuery[QUERY_LENGTH];
    BuildQuery(byQuery);
    SendUnicast(byQuery, int(QUERY_LENGTH), RowIP(row));
    m_nTimerHandle[TIMER_STATUS_POLL] = SetTimer(TIMER_STATUS_POLL, 100);
}

void CMainDlg::DeviceSetupReq() {
    EnableAllButtons(false);
    m_nRowCount = 0;
    UseRowAdapter(m_nSelectedRow);
    SendUnicast(m_bySetupRequest, int(sizeof m_bySetupRequest), RowIP(m_nSelectedRow));
    m_nTimerHandle[TIMER_SETUP_REPLY] = SetTimer(TIMER_SETUP_REPLY, 10);
}

void CMainDlg::DeviceResetReq(int row) {
    // A row outside the table has no MAC to send; the wait then ends as a timeout.
    if (row >= 0 && row < DEVICE_SLOTS) {
        UseRowAdapter(row);
        uint8_t byRequest[REQUEST_LENGTH];
        BuildRowRequest(byRequest, MSG_RESET_REQUEST, row);
        SendUnicast(byRequest, int(REQUEST_LENGTH), RowIP(row));
    }
    m_nTimerHandle[TIMER_RESET_ACK] = SetTimer(TIMER_RESET_ACK, 100);
}

void CMainDlg::DeviceRebootReq(int row) {
    if (row < 0 || row >= DEVICE_SLOTS)
        return;
    UseRowAdapter(row);
    uint8_t byRequest[REQUEST_LENGTH];
    BuildRowRequest(byRequest, MSG_REBOOT_REQUEST, row);
    SendUnicast(byRequest, int(REQUEST_LENGTH), RowIP(row));
}

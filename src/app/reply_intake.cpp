// Reply intake: one datagram at a time from the timer handler into the device table and
// the device list. Slot i of the table is list row i.
#include "app/main_dlg.h"
#include "net/unicast_socket.h"
#include "protocol/config_record.h"
#include "protocol/message.h"

#include <algorithm>
#include <cstring>

using namespace qvl::protocol;

namespace {

constexpr COLORREF CLR_BLACK = 0x000000;

// Names arrive byte for byte (Latin-1).
QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString StateText(uint8_t state) {
    switch (state) {
    case 0:
        return QStringLiteral("Idle");
    case 1:
        return QStringLiteral("Connected");
    default:
        return QStringLiteral("Unknown");
    }
}

// Copies a reply into a device-table slot; the bytes it does not cover stay as they were.
void StoreReply(uint8_t* slot, int32_t& slotLength, const uint8_t* bytes, int length) {
    const int n = std::min(length, int(MAX_DATAGRAM));
    slotLength = n;
    std::memcpy(slot, bytes, std::size_t(n));
}

} // namespace

bool CMainDlg::HasRow(int row) const {
    return row >= 0 && row < m_listDevices.GetItemCount();
}

void CMainDlg::SetRowTextColor(int row, COLORREF colour) {
    if (HasRow(row))
        m_listDevices.SetCellTextColor(row, -1, colour, true);
}

void CMainDlg::SetRowBkColor(int row, COLORREF colour) {
    if (HasRow(row))
        m_listDevices.SetCellBkColor(row, -1, colour, true);
}

void CMainDlg::ShowDeviceRow(int row, bool defaultName) {
    const uint8_t* slot = m_byReply[row];
    const bool bSlave = GetMode(slot);
    const uint8_t nState = GetConnectionState(slot);
    m_listDevices.SetItemText(row, 1, QString::number(row + 1));
    m_listDevices.SetItemText(
        row, 2, Latin1(defaultName ? DeviceNameText(slot, row) : DeviceNameText(slot)));
    m_listDevices.SetItemText(row, 3, Latin1(MacText(slot + ConfigDatagram::MAC.m_nOffset)));
    m_listDevices.SetItemText(row, 4,
                              GetDhcp(slot) ? QStringLiteral("Enable") : QStringLiteral("Disable"));
    m_listDevices.SetItemText(row, 7, bSlave ? QStringLiteral("Slave") : QStringLiteral("Master"));
    m_listDevices.SetItemText(row, 5, Latin1(Ipv4Text(slot, ConfigDatagram::DYNAMIC_IP)));
    m_listDevices.SetItemText(row, 6, QString::number(GetListPort(slot)));
    m_listDevices.SetItemText(row, 8, StateText(nState));
    if (nState == 1)
        SetRowBkColor(row, CLR_ROW_CONNECTED);
}

int CMainDlg::ParseSearchReply(const uint8_t* bytes, int length, unsigned arrivalInterface) {
    // The table holds 256 devices: later replies of the same search are not taken, and the
    // count stays true so that the search still ends with its devices listed.
    if (length < 0 || m_nRowCount >= DEVICE_SLOTS || MessageType(bytes) != MSG_DEVICE_INFO)
        return -1;
    // A device that several adapters reach answers on each: listed once, on the first.
    if (m_adapterChoice.kind == AdapterChoice::ALL && length >= int(ID_MAC_OFFSET + 6) &&
        IsListedMac(bytes + ID_MAC_OFFSET))
        return -1;
    const int r = m_nRowCount;
    StoreReply(m_byReply[r], m_nReplyLen[r], bytes, length);
    m_listDevices.InsertItem(r, QString());
    SetRowBkColor(r, CLR_ROW_REPLY);
    ShowDeviceRow(r, true);
    SetRowAdapter(r, arrivalInterface);
    ++m_nRowCount;
    return length;
}

int CMainDlg::ParseStatusReply(const uint8_t* bytes, int length) {
    const int s = m_nSelectedRow;
    if (length < 0 || m_pUnicastSocket->m_bReceived != 1 || MessageType(bytes) != MSG_DEVICE_INFO)
        return -1;
    const uint8_t state = GetConnectionState(bytes);
    if (state == 0)
        return 1;
    if (state == 1) {
        SetRowTextColor(s, CLR_BLACK);
        m_listDevices.SetItemText(s, 8, QStringLiteral("Connected"));
        m_listDevices.SetCheck(s, false);
        SetRowBkColor(s, CLR_ROW_CONNECTED);
    } else {
        m_listDevices.SetItemText(s, 8, QStringLiteral("Unknown"));
    }
    return 0;
}

int CMainDlg::ParseSetupReply(const uint8_t* bytes, int length) {
    const int s = m_nSelectedRow;
    if (length < 0 || m_pUnicastSocket->m_bReceived != 1 || MessageType(bytes) != MSG_SETUP_ACK)
        return -1;
    if (s < 0 || s >= DEVICE_SLOTS) // no row is operated on: nowhere to store it
        return -1;
    StoreReply(m_byReply[s], m_nReplyLen[s], bytes, length);
    SetRowBkColor(s, CLR_ROW_REPLY);
    SetRowTextColor(s, CLR_TEXT_SETUP);
    m_listDevices.SetCheck(s, false);
    ShowDeviceRow(s, false);
    return length;
}

int CMainDlg::ParseAckReply(const uint8_t* bytes, int length, int type) {
    const int s = m_nSelectedRow;
    if (length < 0 || m_pUnicastSocket->m_bReceived != 1 || MessageType(bytes) != type)
        return -1;
    if (s < 0 || s >= DEVICE_SLOTS)
        return -1;
    StoreReply(m_byReply[s], m_nReplyLen[s], bytes, length);
    SetRowBkColor(s, CLR_ROW_REPLY);
    SetRowTextColor(s, CLR_TEXT_RESET);
    m_listDevices.SetCheck(s, false);
    ShowDeviceRow(s, true);
    return length;
}

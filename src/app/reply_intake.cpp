// Reply intake: one datagram at a time from the timer handler into the device table and
// the device list. Slot i of the table is list row i.
#include "app/main_dlg.h"
#include "net/unicast_socket.h"
#include "protocol/message.h"

#include <algorithm>
#include <cstring>

using namespace qvl::protocol;

namespace {

constexpr int OFFSET_NAME = 10;
constexpr int NAME_BYTES = 11; // 10..20; byte 21 is never part of the name
constexpr int OFFSET_MAC = 26;
constexpr int OFFSET_FLAGS_BYTE = 32; // bit 6 DHCP, bit 7 Slave
constexpr int OFFSET_IP = 34;
constexpr int OFFSET_MASTER_PORT = 42;
constexpr int OFFSET_SLAVE_PORT = 52;
constexpr int OFFSET_STATE = CONNECTION_STATE_OFFSET;

constexpr uint8_t FILL_BYTE = 0xCC;
constexpr COLORREF CLR_BLACK = 0x000000;

QString NameText(const uint8_t* slot) {
    QString strName;
    for (int i = OFFSET_NAME; i < OFFSET_NAME + NAME_BYTES; ++i) {
        if (slot[i] == 0)
            break;
        if (slot[i] != FILL_BYTE)
            strName += QChar(char16_t(slot[i])); // byte for byte (Latin-1)
    }
    return strName;
}

QString SlotMacText(const uint8_t* slot) {
    QString strMac;
    for (int i = 0; i < 6; ++i) {
        if (i)
            strMac += QLatin1Char('-');
        strMac += QStringLiteral("%1").arg(slot[OFFSET_MAC + i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return strMac;
}

QString IPv4Text(const uint8_t* p) {
    return QStringLiteral("%1.%2.%3.%4").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]);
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
    const int n = std::min(length, DEVICE_SLOT_BYTES);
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
    const bool bSlave = (slot[OFFSET_FLAGS_BYTE] & 0x80) != 0;
    const bool bDhcp = (slot[OFFSET_FLAGS_BYTE] & 0x40) != 0;
    QString strName = NameText(slot);
    if (strName.isEmpty() && defaultName)
        strName = QString::fromLatin1(MODEL_TEXT.data(), qsizetype(MODEL_TEXT.size())) +
                  QString::number(row + 1);
    const uint8_t* port = slot + (bSlave ? OFFSET_SLAVE_PORT : OFFSET_MASTER_PORT);

    m_listDevices.SetItemText(row, 1, QString::number(row + 1));
    m_listDevices.SetItemText(row, 2, strName);
    m_listDevices.SetItemText(row, 3, SlotMacText(slot));
    m_listDevices.SetItemText(row, 4, bDhcp ? QStringLiteral("Enable") : QStringLiteral("Disable"));
    m_listDevices.SetItemText(row, 7, bSlave ? QStringLiteral("Slave") : QStringLiteral("Master"));
    m_listDevices.SetItemText(row, 5, IPv4Text(slot + OFFSET_IP));
    m_listDevices.SetItemText(row, 6, QString::number((unsigned(port[0]) << 8) | port[1]));
    m_listDevices.SetItemText(row, 8, StateText(slot[OFFSET_STATE]));
    if (slot[OFFSET_STATE] == 1)
        SetRowBkColor(row, CLR_ROW_CONNECTED);
}

int CMainDlg::ParseSearchReply(const uint8_t* bytes, int length) {
    // The table holds 256 devices: later replies of the same search are not taken, and the
    // count stays true so that the search still ends with its devices listed.
    if (length < 0 || m_nRowCount >= DEVICE_SLOTS || MessageType(bytes) != MSG_DEVICE_INFO)
        return -1;
    const int r = m_nRowCount;
    StoreReply(m_byReply[r], m_nReplyLen[r], bytes, length);
    m_listDevices.InsertItem(r, QString());
    SetRowBkColor(r, CLR_ROW_REPLY);
    ShowDeviceRow(r, true);
    ++m_nRowCount;
    return length;
}

int CMainDlg::ParseStatusReply(const uint8_t* bytes, int length) {
    const int s = m_nSelectedRow;
    if (length < 0 || m_pUnicastSocket->m_bReceived != 1 || MessageType(bytes) != MSG_DEVICE_INFO)
        return -1;
    const uint8_t state = bytes[OFFSET_STATE];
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

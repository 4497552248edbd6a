// Reply intake: one datagram at a time from the timer handler into the device table and
// the device list. Slot i of the table is list row i.
#include "app/main_dlg.h"
#include "net/unicast_socket.h"
#include "protocol/config_record.h"
#include "protocol/device_row.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

using namespace qvl::protocol;

namespace {

constexpr COLORREF CLR_BLACK = 0x000000;

// Names arrive byte for byte (Latin-1).
QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

} // namespace

bool CMainDlg::DeviceMacKey(const uint8_t* bytes, int length, uint64_t& key) {
    if (!IsReplyOfType(bytes, length, MSG_DEVICE_INFO) || length < int(ID_MAC_OFFSET + 6))
        return false;
    key = 0;
    for (std::size_t i = 0; i < 6; ++i)
        key = key << 8 | bytes[ID_MAC_OFFSET + i];
    return true;
}

int CMainDlg::UnlistedDevices(const CDatagramRing& ring) const {
    std::unordered_set<uint64_t> listed;
    for (int row = 0; row < std::min(m_nRowCount, DEVICE_SLOTS); ++row) {
        uint64_t key = 0;
        if (DeviceMacKey(m_byReply[row], m_nReplyLen[row], key))
            listed.insert(key);
    }
    int nUnlisted = 0;
    for (uint64_t key : ring.Keys())
        nUnlisted += listed.count(key) == 0 ? 1 : 0;
    return nUnlisted;
}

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
    const DeviceRowTexts texts = DeviceRowTextsOf(slot, row, defaultName);
    m_listDevices.SetItemText(row, COLUMN_NUMBER, Latin1(texts.m_strNumber));
    m_listDevices.SetItemText(row, COLUMN_NAME, Latin1(texts.m_strName));
    m_listDevices.SetItemText(row, COLUMN_MAC, Latin1(texts.m_strMac));
    m_listDevices.SetItemText(row, COLUMN_DHCP, Latin1(texts.m_strDhcp));
    m_listDevices.SetItemText(row, COLUMN_MODE, Latin1(texts.m_strMode));
    m_listDevices.SetItemText(row, COLUMN_IP, Latin1(texts.m_strIp));
    m_listDevices.SetItemText(row, COLUMN_PORT, Latin1(texts.m_strPort));
    m_listDevices.SetItemText(row, COLUMN_STATUS, Latin1(texts.m_strStatus));
    if (GetConnectionState(slot) == 1)
        SetRowBkColor(row, CLR_ROW_CONNECTED);
}

int CMainDlg::ParseSearchReply(const uint8_t* bytes, int length, unsigned arrivalInterface) {
    // The table holds 256 devices: later replies of the same search are not taken, and the
    // count stays true so that the search still ends with its devices listed.
    if (m_nRowCount >= DEVICE_SLOTS || !IsReplyOfType(bytes, length, MSG_DEVICE_INFO))
        return -1;
    // A device that several adapters reach answers on each: listed once, on the first.
    if (m_adapterChoice.kind == AdapterChoice::ALL && length >= int(ID_MAC_OFFSET + 6) &&
        IsListedMac(bytes + ID_MAC_OFFSET))
        return -1;
    const int r = m_nRowCount;
    StoreReply(r, bytes, length);
    m_listDevices.InsertItem(r, QString());
    SetRowBkColor(r, CLR_ROW_REPLY);
    ShowDeviceRow(r, true);
    SetRowAdapter(r, arrivalInterface);
    ++m_nRowCount;
    MarkListConflicts();
    return length;
}

int CMainDlg::ParseStatusReply(const uint8_t* bytes, int length) {
    const int s = m_nSelectedRow;
    if (m_pUnicastSocket->Received() != 1)
        return -1;
    switch (StatusPollOutcome(bytes, length)) {
    case StatusPoll::NoAnswer:
        return -1;
    case StatusPoll::Idle:
        return 1;
    case StatusPoll::Busy:
        break;
    }
    ShowStatusReply(s, bytes);
    return 0;
}

void CMainDlg::ShowStatusReply(int row, const uint8_t* bytes) {
    if (GetConnectionState(bytes) == 1) {
        SetRowTextColor(row, CLR_BLACK);
        m_listDevices.SetItemText(row, COLUMN_STATUS, QStringLiteral("Connected"));
        m_listDevices.SetCheck(row, false);
        SetRowBkColor(row, CLR_ROW_CONNECTED);
    } else {
        m_listDevices.SetItemText(row, COLUMN_STATUS, QStringLiteral("Unknown"));
    }
}

int CMainDlg::ParseSetupReply(const uint8_t* bytes, int length) {
    const int s = m_nSelectedRow;
    if (m_pUnicastSocket->Received() != 1 || !IsReplyOfType(bytes, length, MSG_SETUP_ACK))
        return -1;
    if (s < 0 || s >= DEVICE_SLOTS) // no row is operated on: nowhere to store it
        return -1;
    ShowSetupReply(s, bytes, length);
    return length;
}

void CMainDlg::ShowSetupReply(int row, const uint8_t* bytes, int length) {
    StoreReply(row, bytes, length);
    SetRowBkColor(row, CLR_ROW_REPLY);
    SetRowTextColor(row, CLR_TEXT_SETUP);
    m_listDevices.SetCheck(row, false);
    ShowDeviceRow(row, false);
    ArmSetupVerify(row);
}

int CMainDlg::ParseAckReply(const uint8_t* bytes, int length, int type) {
    const int s = m_nSelectedRow;
    if (m_pUnicastSocket->Received() != 1 || !IsReplyOfType(bytes, length, uint8_t(type)))
        return -1;
    if (s < 0 || s >= DEVICE_SLOTS)
        return -1;
    ShowAckReply(s, bytes, length);
    return length;
}

void CMainDlg::ShowAckReply(int row, const uint8_t* bytes, int length) {
    StoreReply(row, bytes, length);
    SetRowBkColor(row, CLR_ROW_REPLY);
    SetRowTextColor(row, CLR_TEXT_RESET);
    m_listDevices.SetCheck(row, false);
    ShowDeviceRow(row, true);
}

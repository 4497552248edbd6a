// After a setup the device reboots and the list is searched again; then the device, found by
// its MAC in the new search, is held against what was submitted (a Load that was submitted
// included), item by item and by value, as qvlctl apply reads a setup back. Items a device
// never reports back (the passwords, the read-only ones) are left out.
#include "app/main_dlg.h"

#include "platform/message_box.h"
#include "protocol/config_codec.h"
#include "protocol/config_compare.h"
#include "protocol/config_item_names.h"
#include "protocol/device_listing.h"
#include "protocol/message.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

using namespace qvl::protocol;

namespace {

const QString CAPTION_SETTING_RESULT = QStringLiteral("Setting Result");

QString Latin1Text(const std::string& text) {
    return QString::fromStdString(SafeText(text));
}

} // namespace

void CMainDlg::ArmSetupVerify(int row) {
    // The request as sent, in a slot as the table holds replies: decoded like one, it gives
    // the values asked for.
    m_byVerifyAsked.assign(MAX_DATAGRAM, 0xCC);
    std::memcpy(m_byVerifyAsked.data(), m_bySetupRequest, sizeof m_bySetupRequest);
    m_byVerifyAsked[OFFSET_TYPE] = MSG_DEVICE_INFO; // the decoder reads device information only
    m_nVerifyRow = row;
    m_strVerifyMac =
        QString::fromStdString(DeviceRowTextsOf(m_byVerifyAsked.data(), row, false).m_strMac);
}

int CMainDlg::RowOfMacText(const QString& mac) const {
    for (int row = 0; row < m_nRowCount && row < DEVICE_SLOTS; ++row) {
        if (m_nReplyLen[row] > 0 &&
            QString::fromStdString(DeviceRowTextsOf(m_byReply[row], row, true).m_strMac) == mac)
            return row;
    }
    return -1;
}

void CMainDlg::VerifySetupAfterSearch() {
    if (m_strVerifyMac.isEmpty())
        return;
    const QString strMac = m_strVerifyMac;
    m_strVerifyMac.clear();
    const int nRow = RowOfMacText(strMac);
    if (nRow < 0) {
        ShowStatus(QStringLiteral(" Setup not verified: %1 did not answer").arg(strMac));
        MessageBox(this,
                   QStringLiteral("The device %1 did not answer the search after its setup: "
                                  "its new configuration could not be read back.")
                       .arg(strMac),
                   CAPTION_SETTING_RESULT, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The asked values decode with the row they were asked in, so that a default name reads
    // the same on both sides.
    NetworkPageValues net;
    SerialPageValues serial;
    int nDhcpDecoded = 0;
    DecodeConfigReply(m_byVerifyAsked.data(), m_nVerifyRow, net, serial, nDhcpDecoded);
    const std::vector<ItemDifference> differences = CompareConfigWithReply(
        [&](int i) { return ConfigItemText(i, net, serial); }, m_byReply[nRow], nRow);
    if (differences.empty()) {
        ShowStatus(QStringLiteral(" Setup verified"));
        return;
    }
    QStringList names;
    QStringList lines;
    for (const ItemDifference& d : differences) {
        const QString strName = QString::fromStdString(ConfigItemName(d.m_nItem));
        names << strName;
        lines << QStringLiteral("%1: asked '%2', device '%3'")
                     .arg(strName, Latin1Text(d.m_strAsked), Latin1Text(d.m_strReported));
    }
    ShowStatus(QStringLiteral(" Setup differs: ") + names.join(QStringLiteral(", ")));
    MessageBox(this,
               QStringLiteral("Device NO.%1 (%2) did not take every item of its setup:\n")
                       .arg(nRow + 1)
                       .arg(strMac) +
                   lines.join(QLatin1Char('\n')),
               CAPTION_SETTING_RESULT, MB_OK | MB_ICONEXCLAMATION);
}

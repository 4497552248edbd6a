// What field engineers hunt for in a list: two devices (different MACs) that answer at one
// address, and a device whose address lies outside the network searched. Marked without
// touching the row's colours: a tooltip on the row and a line under the adapter drop-down.
#include "app/main_dlg.h"

#include "platform/host_address.h"

#include <QLabel>
#include <QMap>
#include <QTableWidget>

#include <algorithm>
#include <arpa/inet.h>

namespace {

uint32_t Address(const QString& dotted) {
    in_addr a{};
    return inet_pton(AF_INET, dotted.toLatin1().constData(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

bool InNetworkOf(const AdapterInfo& adapter, uint32_t address) {
    const uint32_t mask = Address(adapter.ipMask);
    return (address & mask) == (Address(adapter.ipAddress) & mask);
}

QString RowNumbers(const std::vector<int>& rows) {
    QStringList numbers;
    for (int row : rows)
        numbers << QString::number(row + 1);
    return numbers.join(QStringLiteral(", "));
}

} // namespace

QString CMainDlg::ListConflictsText(std::vector<QString>* rowTips) const {
    const int nRows = std::min(m_listDevices.GetItemCount(), DEVICE_SLOTS);
    if (rowTips)
        rowTips->assign(size_t(std::max(nRows, 0)), QString());
    // (adapter, address) -> rows, in row order; a device listed twice (same MAC) is one device.
    // Devices behind two adapters are on two networks, which may use the same addresses.
    using Where = std::pair<QString, uint32_t>;
    QMap<Where, std::vector<int>> byAddress;
    QMap<Where, QString> addressText;
    std::vector<int> outside;
    const std::vector<AdapterInfo> adapters = SearchAdapters();
    for (int row = 0; row < nRows; ++row) {
        const QString strIp = m_listDevices.GetItemText(row, 5);
        const uint32_t address = Address(strIp);
        if (address == 0)
            continue;
        const Where where{m_strRowAdapter[row], address};
        std::vector<int>& rows = byAddress[where];
        addressText[where] = strIp;
        const QString strMac = m_listDevices.GetItemText(row, 3);
        bool bSameDevice = false;
        for (int other : rows)
            bSameDevice = bSameDevice || m_listDevices.GetItemText(other, 3) == strMac;
        if (!bSameDevice)
            rows.push_back(row);
        // Inside the network of the adapter it answered on, where that is known.
        const bool bKnownAdapter =
            std::any_of(adapters.begin(), adapters.end(),
                        [&](const AdapterInfo& a) { return a.name == m_strRowAdapter[row]; });
        bool bInside = adapters.empty() && IsInHostSegment(strIp);
        for (const AdapterInfo& a : adapters) {
            if (!bKnownAdapter || a.name == m_strRowAdapter[row])
                bInside = bInside || InNetworkOf(a, address);
        }
        if (!bInside)
            outside.push_back(row);
    }
    QStringList lines;
    for (auto it = byAddress.cbegin(); it != byAddress.cend(); ++it) {
        const std::vector<int>& rows = it.value();
        if (rows.size() < 2)
            continue;
        const QString strLine = QStringLiteral("%1 devices answer at %2: rows %3")
                                    .arg(rows.size())
                                    .arg(addressText[it.key()], RowNumbers(rows));
        lines << strLine;
        if (rowTips) {
            for (int row : rows)
                (*rowTips)[size_t(row)] = strLine;
        }
    }
    if (!outside.empty()) {
        const QString strNetworks = SearchedAdaptersText().trimmed();
        lines << (outside.size() == 1 ? QStringLiteral("row %1 is outside %2")
                                      : QStringLiteral("rows %1 are outside %2"))
                     .arg(RowNumbers(outside), strNetworks);
        if (rowTips) {
            for (int row : outside) {
                QString& tip = (*rowTips)[size_t(row)];
                const QString strOutside = QStringLiteral("%1 is outside %2")
                                               .arg(m_listDevices.GetItemText(row, 5), strNetworks);
                tip = tip.isEmpty() ? strOutside : tip + QLatin1Char('\n') + strOutside;
            }
        }
    }
    return lines.join(QStringLiteral("; "));
}

void CMainDlg::MarkListConflicts() {
    std::vector<QString> tips;
    m_strListConflicts = ListConflictsText(&tips);
    if (QTableWidget* pTable = m_listDevices.GetTable()) {
        for (int row = 0; row < int(tips.size()); ++row) {
            for (int c = 0; c < pTable->columnCount(); ++c) {
                if (QTableWidgetItem* pItem = pTable->item(row, c)) {
                    const QString strAnswered = pItem->data(ROLE_ANSWERED_TIP).toString();
                    const QString& strMark = tips[size_t(row)];
                    pItem->setToolTip(strAnswered.isEmpty() ? strMark
                                      : strMark.isEmpty()
                                          ? strAnswered
                                          : strAnswered + QLatin1Char('\n') + strMark);
                }
            }
        }
    }
    ShowAdapterNote(m_strAdapterNote);
}

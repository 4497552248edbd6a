// The list's own menu (right click, the Menu key or Shift+F10 on the list): check the
// selected row from the keyboard (Space never does), copy rows as text, export every row as
// CSV in the form qvlctl's search prints.
#include "app/main_dlg.h"

#include "platform/file_dialog.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "protocol/device_listing.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QTableWidget>

namespace {

const QString EXPORT_FILTER = QStringLiteral("CSV files (*.csv)|*.csv|");

// A cell as one field of a tab-separated line: control characters (a tab or line break in a
// device's name among them) as \xNN, as the CSV writes them.
QString TsvField(const QString& text) {
    return QString::fromStdString(qvl::protocol::SafeText(text.toLatin1().toStdString()));
}

} // namespace

void CMainDlg::CreateListMenu() {
    QTableWidget* pTable = m_listDevices.GetTable();
    if (!pTable)
        return;
    pTable->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        pTable, &QWidget::customContextMenuRequested, pTable,
        [this, pTable](const QPoint& pos) { ShowListMenu(pTable->viewport()->mapToGlobal(pos)); });
    auto* pCopy = new QShortcut(QKeySequence::Copy, pTable, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(pCopy, &QShortcut::activated, pTable, [this] { OnCopyRows(); });
}

bool CMainDlg::ListHasFocus() const {
    const QTableWidget* pTable = m_listDevices.GetTable();
    const QWidget* pFocus = QApplication::focusWidget();
    return pTable && pFocus && (pFocus == pTable || pTable->isAncestorOf(pFocus));
}

int CMainDlg::SelectedListRow() const {
    for (int row = 0; row < m_listDevices.GetItemCount(); ++row) {
        if (m_listDevices.GetRowState(row) & rowstate::Selected)
            return row;
    }
    return -1;
}

void CMainDlg::ShowListMenu(const QPoint& globalPos) {
    if (m_pListMenu)
        m_pListMenu->deleteLater();
    m_pListMenu = new QMenu(GetWidget());
    m_pListMenu->setObjectName(QStringLiteral("listMenu"));
    const int nRow = SelectedListRow();
    QAction* pCheck = m_pListMenu->addAction(QStringLiteral("Chec&k"));
    pCheck->setCheckable(true);
    pCheck->setChecked(nRow >= 0 && m_listDevices.GetCheck(nRow) == 1);
    pCheck->setEnabled(nRow >= 0 && m_listDevices.GetCheckMode() != 0);
    // The menu stays open while the event loop runs: a search may have refilled the list by the
    // time Check is chosen, and then it names no row any more.
    const QString strMac = nRow >= 0 ? m_listDevices.GetItemText(nRow, COLUMN_MAC) : QString();
    QObject::connect(pCheck, &QAction::triggered, GetWidget(), [this, nRow, strMac](bool checked) {
        if (SelectedListRow() == nRow && m_listDevices.GetItemText(nRow, COLUMN_MAC) == strMac)
            m_listDevices.SetCheck(nRow, checked);
    });
    m_pListMenu->addSeparator();
    QAction* pCopy = m_pListMenu->addAction(QStringLiteral("&Copy"));
    pCopy->setShortcut(QKeySequence::Copy);
    pCopy->setEnabled(!ListRowsForCopy().empty());
    QObject::connect(pCopy, &QAction::triggered, GetWidget(), [this] { OnCopyRows(); });
    QAction* pExport = m_pListMenu->addAction(QStringLiteral("&Export list\u2026"));
    pExport->setEnabled(m_listDevices.GetItemCount() > 0);
    QObject::connect(pExport, &QAction::triggered, GetWidget(), [this] { OnExportList(); });
    m_pListMenu->popup(globalPos);
}

QPoint CMainDlg::ListMenuPosition() const {
    const QTableWidget* pTable = m_listDevices.GetTable();
    if (!pTable)
        return {};
    const int nRow = SelectedListRow();
    const QRect rect = nRow >= 0 ? pTable->visualRect(pTable->model()->index(nRow, 1)) : QRect();
    return pTable->viewport()->mapToGlobal(rect.isValid() ? rect.bottomLeft() : QPoint(0, 0));
}

QMenu* CMainDlg::GetListMenu() const {
    return m_pListMenu;
}

std::vector<int> CMainDlg::ListRowsForCopy() const {
    std::vector<int> rows;
    for (int row = 0; row < m_listDevices.GetItemCount(); ++row) {
        if (m_listDevices.GetCheck(row) == 1)
            rows.push_back(row);
    }
    if (rows.empty() && SelectedListRow() >= 0)
        rows.push_back(SelectedListRow());
    return rows;
}

QString CMainDlg::ListRowsText(const std::vector<int>& rows) const {
    const QTableWidget* pTable = m_listDevices.GetTable();
    if (!pTable)
        return {};
    // Column 0 holds only the check box.
    QStringList headings;
    for (int c = 1; c < pTable->columnCount(); ++c) {
        const QTableWidgetItem* pHeading = pTable->horizontalHeaderItem(c);
        headings << (pHeading ? pHeading->text() : QString());
    }
    QString strText = headings.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int row : rows) {
        QStringList cells;
        for (int c = 1; c < pTable->columnCount(); ++c)
            cells << TsvField(m_listDevices.GetItemText(row, c));
        strText += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return strText;
}

void CMainDlg::OnCopyRows() {
    const std::vector<int> rows = ListRowsForCopy();
    if (rows.empty())
        return;
    QApplication::clipboard()->setText(ListRowsText(rows));
}

std::string CMainDlg::ListCsv() const {
    std::vector<qvl::protocol::DeviceRecord> records;
    for (int row = 0; row < m_nRowCount && row < DEVICE_SLOTS && HasRow(row); ++row) {
        if (m_nReplyLen[row] > 0)
            records.push_back(qvl::protocol::DeviceRecordOf(m_byReply[row], row));
    }
    return qvl::protocol::DevicesCsv(records);
}

void CMainDlg::OnExportList() {
    const FileDialogRequest request{true, QStringLiteral("csv"), QStringLiteral("qvl_devices"),
                                    EXPORT_FILTER, QStringLiteral("Export list")};
    const std::optional<QString> path = RunFileDialog(this, request);
    if (!path)
        return;
    const std::string bytes = ListCsv();
    QString strWhy;
    if (!WriteFileWhole(*path, QByteArray(bytes.data(), qsizetype(bytes.size())), strWhy)) {
        Beep(5000, 100);
        QString strText = QStringLiteral("Failed to open file") + *path;
        if (!strWhy.isEmpty())
            strText += QLatin1Char('\n') + strWhy;
        AfxMessageBox(strText, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    MessageBox(this, QStringLiteral("File saved."), QStringLiteral("File Info"),
               MB_OK | MB_ICONINFORMATION);
}

/*
 * Makes a QTableWidget behave like a classic report list, with colours per cell, check box modes,
 * row-state queries and sorting by header clicks. Colours and user data live in m_arrRows, one
 * record per table row; handlers of the model's insert, remove and reset signals keep it in step,
 * so code that adds or removes rows leaves the records to them. Mouse presses pass through
 * eventFilter to HandleMouse, which toggles the check box, forwards a copy to the table and then
 * reports the click. Attach has to come first, as it connects the signals and installs the
 * filters.
 */
#include "controls/device_list_ctrl.h"
#include "controls/compare_texts.h"

#include "platform/wnd.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

// A COLORREF holds red in its low byte: 0x00FF8000 becomes red 0, green 128, blue 255.
QColor ToQColor(COLORREF c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

COLORREF ToColorRef(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

Qt::Alignment AlignmentOf(int format) {
    switch (format & 0x3) {
    case LVCFMT_RIGHT:
        return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// 0 stands for a button the list does not handle; HandleMouse then lets the event go its normal
// way.
unsigned MouseMessage(const QMouseEvent* me) {
    const bool bDouble = me->type() == QEvent::MouseButtonDblClick;
    switch (me->button()) {
    case Qt::LeftButton:
        return bDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    case Qt::RightButton:
        return bDouble ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
    case Qt::MiddleButton:
        return bDouble ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN;
    default:
        return 0;
    }
}

} // namespace

// Paints every cell in its record's colours and keeps the check box out of Qt's own toggling:
// the control toggles it on the press, as the classic list does, so that a click toggles it
// exactly once and a key never does.
class CListCellDelegate : public QStyledItemDelegate {
public:
    CListCellDelegate(CDeviceListCtrl* pList, QTableWidget* table)
        : QStyledItemDelegate(table), m_pList(pList), m_pTable(table) {}

    // Rebuilds the style option the cell is painted with and asks the style where the check box
    // lies, so that the clickable area agrees with the drawn one. pos is in viewport coordinates,
    // as visualRect is.
    bool HitsCheckIndicator(const QModelIndex& index, const QPoint& pos) const {
        if (!index.isValid())
            return false;
        QStyleOptionViewItem opt;
        opt.initFrom(m_pTable);
        opt.widget = m_pTable;
        opt.font = m_pTable->font();
        opt.rect = m_pTable->visualRect(index);
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        opt.decorationSize = m_pTable->iconSize().isValid()
                                 ? m_pTable->iconSize()
                                 : QSize(m_pTable->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                         m_pTable->style()->pixelMetric(QStyle::PM_SmallIconSize));
        // Fills in the option's features; without this call HasCheckIndicator would not be set and
        // no press would count as a hit.
        initStyleOption(&opt, index);
        if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator))
            return false;
        QRect rc = m_pTable->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt,
                                                     m_pTable);
        return rc.contains(pos);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call comes first because it takes brush and text colour from the model's data;
        // the record's colours then replace them.
        QStyledItemDelegate::initStyleOption(option, index);
        const CListRowData* pData = m_pList->GetRowData(index.row());
        const int nCol = index.column();
        // A row without a record, as in the middle of a sort, or a column beyond its colours keeps
        // Qt's defaults.
        if (!pData || nCol < 0 || nCol >= int(pData->m_arrBkColor.size()))
            return;
        option->backgroundBrush = QBrush(ToQColor(pData->m_arrBkColor[size_t(nCol)]));
        option->palette.setColor(QPalette::Text, ToQColor(pData->m_arrTextColor[size_t(nCol)]));
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* /*model*/,
                     const QStyleOptionViewItem& /*option*/, const QModelIndex& index) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            // Consumed on the indicator, so that the row's selection stays as the list's own
            // rule sets it; never toggled here.
            auto* me = static_cast<QMouseEvent*>(event);
            return me->button() == Qt::LeftButton &&
                   HitsCheckIndicator(index, me->position().toPoint());
        }
        default:
            return false;
        }
    }

private:
    CDeviceListCtrl* m_pList;
    QTableWidget* m_pTable;
};

CDeviceListCtrl::CDeviceListCtrl() = default;

CDeviceListCtrl::~CDeviceListCtrl() {
    Detach();
}

// Detach runs first, and it deletes rows, so attaching the same table again empties it. A null
// table just detaches. Rows already present are recorded by hand before the signals are connected,
// so each gets exactly one record.
void CDeviceListCtrl::Attach(QTableWidget* table, CWnd* parent) {
    Detach();
    if (!table)
        return;
    m_pTable = table;
    m_pParent = parent;

    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSortingEnabled(false);
    table->setWordWrap(false);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setVisible(true);
    table->horizontalHeader()->setHighlightSections(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The previous delegate is remembered, not deleted, so that Detach can put it back.
    m_pOldDelegate = table->itemDelegate();
    m_pDelegate = new CListCellDelegate(this, table);
    table->setItemDelegate(m_pDelegate);

    // Rows already in the table get their records now.
    m_arrRows.clear();
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* pItem = table->item(row, 0);
        // User data is taken over from the first cell's UserRole; a missing item gives 0.
        m_arrRows.push_back(NewRecord(pItem ? pItem->data(Qt::UserRole).toUInt() : 0));
        if (!pItem && table->columnCount() > 0)
            table->setItem(row, 0, MakeItem(0, QString()));
    }
    // A list taken over has full-row selection and nothing else: no check boxes, no grid
    // lines, until the owner asks for them.
    ApplyCheckBoxStyle(false);

    QAbstractItemModel* model = table->model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { OnRowsInserted(first, last); });
    connect(
        model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex&, int first, int last) { OnRowsAboutToBeRemoved(first, last); });
    connect(model, &QAbstractItemModel::columnsInserted, this,
            [this](const QModelIndex&, int first, int last) { OnColumnsInserted(first, last); });
    connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                OnColumnsAboutToBeRemoved(first, last);
            });
    connect(model, &QAbstractItemModel::modelReset, this, &CDeviceListCtrl::OnModelReset);
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &CDeviceListCtrl::OnHeaderClicked);
    connect(table, &QObject::destroyed, this, &CDeviceListCtrl::OnTableDestroyed);

    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
}

void CDeviceListCtrl::Detach() {
    QTableWidget* table = m_pTable;
    if (table) {
        // Comes before the disconnects, so that the removal signals still clear the records. The
        // table is left empty even when it lives on.
        DeleteRows(rowstate::Any);
        table->removeEventFilter(this);
        table->viewport()->removeEventFilter(this);
        disconnect(table, nullptr, this, nullptr);
        disconnect(table->model(), nullptr, this, nullptr);
        disconnect(table->horizontalHeader(), nullptr, this, nullptr);
        // The old delegate goes back before ours is deleted, so the table does not point at a
        // deleted object. If the old one has died meanwhile, a plain one owned by the table takes
        // its place. A delegate that someone else has set since is left alone.
        if (m_pDelegate && table->itemDelegate() == m_pDelegate)
            table->setItemDelegate(m_pOldDelegate ? m_pOldDelegate.data()
                                                  : new QStyledItemDelegate(table));
        delete m_pDelegate;
    }
    m_pTable = nullptr;
    m_pParent = nullptr;
    m_pDelegate = nullptr;
    m_pOldDelegate = nullptr;
    m_arrRows.clear();
}

void CDeviceListCtrl::OnTableDestroyed() {
    // The window went first: its rows and their records go with it.
    m_arrRows.clear();
    m_pTable = nullptr;
    m_pParent = nullptr;
}

COLORREF CDeviceListCtrl::GetSysTextColor() const {
    return ToColorRef(m_pTable ? m_pTable->palette().color(QPalette::Text)
                               : QApplication::palette().color(QPalette::Text));
}

COLORREF CDeviceListCtrl::GetSysWindowColor() const {
    return ToColorRef(m_pTable ? m_pTable->palette().color(QPalette::Base)
                               : QApplication::palette().color(QPalette::Base));
}

// System colours are resolved here into plain values, one text and one background entry per
// current column, so a later palette change does not reach existing records.
std::unique_ptr<CListRowData> CDeviceListCtrl::NewRecord(uint32_t userData) const {
    auto pData = std::make_unique<CListRowData>();
    pData->m_dwUserData = userData;
    const size_t nCols = m_pTable ? size_t(m_pTable->columnCount()) : 0;
    pData->m_arrTextColor.assign(nCols, GetSysTextColor());
    pData->m_arrBkColor.assign(nCols, GetSysWindowColor());
    return pData;
}

// Runs from the model's signal, when the rows already exist. New records go in at first and push
// later ones down: with 4 records, inserting rows 2 to 3 moves the old 2 and 3 to 4 and 5. A range
// that starts beyond the records is ignored.
void CDeviceListCtrl::OnRowsInserted(int first, int last) {
    if (first < 0 || first > int(m_arrRows.size()) || last < first)
        return;
    for (int row = first; row <= last; ++row)
        m_arrRows.insert(m_arrRows.begin() + row, NewRecord(0));
}

// Runs before the rows leave the table. The range is cut to the records present: with 3 records,
// rows 1 to 5 erase records 1 and 2.
void CDeviceListCtrl::OnRowsAboutToBeRemoved(int first, int last) {
    const int nRows = int(m_arrRows.size());
    first = std::max(first, 0);
    last = std::min(last, nRows - 1);
    if (first > last)
        return;
    m_arrRows.erase(m_arrRows.begin() + first, m_arrRows.begin() + last + 1);
}

void CDeviceListCtrl::OnColumnsInserted(int first, int last) {
    if (last < first)
        return;
    const COLORREF clrText = GetSysTextColor();
    const COLORREF clrBk = GetSysWindowColor();
    const size_t nNew = size_t(last - first + 1);
    // Existing colours move right with their columns: a, b, c with one column inserted at 1
    // becomes a, new, b, c. The position is cut to each array's own length, so a short array grows
    // at its end.
    for (auto& pData : m_arrRows) {
        size_t nAt = std::min(size_t(std::max(first, 0)), pData->m_arrTextColor.size());
        pData->m_arrTextColor.insert(pData->m_arrTextColor.begin() + long(nAt), nNew, clrText);
        nAt = std::min(size_t(std::max(first, 0)), pData->m_arrBkColor.size());
        pData->m_arrBkColor.insert(pData->m_arrBkColor.begin() + long(nAt), nNew, clrBk);
    }
}

void CDeviceListCtrl::OnColumnsAboutToBeRemoved(int first, int last) {
    for (auto& pData : m_arrRows) {
        for (auto* arr : {&pData->m_arrTextColor, &pData->m_arrBkColor}) {
            const int nFirst = std::max(first, 0);
            const int nLast = std::min(last, int(arr->size()) - 1);
            if (nFirst <= nLast)
                arr->erase(arr->begin() + nFirst, arr->begin() + nLast + 1);
        }
    }
}

void CDeviceListCtrl::OnModelReset() {
    // A reset gives no mapping from old rows to new ones, so colours and user data start afresh.
    m_arrRows.clear();
    if (!m_pTable)
        return;
    for (int row = 0; row < m_pTable->rowCount(); ++row)
        m_arrRows.push_back(NewRecord(0));
}

// The list owns the record. Inserting other rows moves the unique_ptr but not the record, so the
// pointer survives that. Null means no such row, or a row whose record SortRows is just moving.
const CListRowData* CDeviceListCtrl::GetRowData(int row) const {
    if (row < 0 || row >= int(m_arrRows.size()))
        return nullptr;
    return m_arrRows[size_t(row)].get();
}

// The caller hands the new item to the table, which then owns it. The editable flag is left out,
// and a check box is given to column 0 alone, while boxes are on. Alignment is read from the
// header, so the header item has to be in place before cells are made.
QTableWidgetItem* CDeviceListCtrl::MakeItem(int column, const QString& text) const {
    auto* pItem = new QTableWidgetItem(text);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (column == 0 && m_bCheckBoxes) {
        flags |= Qt::ItemIsUserCheckable;
        pItem->setCheckState(Qt::Unchecked);
    }
    pItem->setFlags(flags);
    QTableWidgetItem* pHeader = m_pTable ? m_pTable->horizontalHeaderItem(column) : nullptr;
    pItem->setTextAlignment(pHeader ? Qt::Alignment(QFlag(pHeader->textAlignment()))
                                    : Qt::AlignLeft | Qt::AlignVCenter);
    return pItem;
}

// A position past the end is cut to append: index 10 with 3 columns inserts at 3 and returns 3. A
// negative width keeps the table's default; a negative index or a missing table gives -1.
int CDeviceListCtrl::InsertColumn(int index, const QString& heading, int format, int width,
                                  int /*subItem*/) {
    if (!m_pTable || index < 0)
        return -1;
    index = std::min(index, m_pTable->columnCount());
    m_pTable->insertColumn(index); // the records widen in OnColumnsInserted
    auto* pHeader = new QTableWidgetItem(heading);
    pHeader->setTextAlignment(AlignmentOf(format));
    m_pTable->setHorizontalHeaderItem(index, pHeader);
    if (width >= 0)
        m_pTable->setColumnWidth(index, width);
    return index;
}

int CDeviceListCtrl::GetColumnCount() const {
    return m_pTable ? m_pTable->columnCount() : 0;
}

// A new row may break the order, so the remembered sort is dropped and the next header click sorts
// ascending. An index past the end appends, and the index really used is returned.
int CDeviceListCtrl::InsertItem(int index, const QString& text) {
    m_nSortColumn = -1;
    m_bSortAscending = 1;
    if (!m_pTable || index < 0)
        return -1;
    index = std::min(index, m_pTable->rowCount());
    m_pTable->insertRow(index); // the record is attached in OnRowsInserted
    if (m_pTable->columnCount() > 0)
        m_pTable->setItem(index, 0, MakeItem(0, text));
    // The view lays itself out again after a change of row count from a zero timer, which may
    // run after the paint already due and bring a second one. Laid out now, the new geometry
    // joins the one paint that the row's texts and colours are waiting for.
    m_pTable->doItemsLayout();
    return index;
}

// Changes the text of the item already there, which keeps its check state and alignment. It leaves
// the remembered sort alone, which is why SortRows uses it and not SetItemText. Needs a table and
// a valid cell.
void CDeviceListCtrl::SetCellTextRaw(int row, int column, const QString& text) {
    if (QTableWidgetItem* pItem = m_pTable->item(row, column))
        pItem->setText(text);
    else
        m_pTable->setItem(row, column, MakeItem(column, text));
}

bool CDeviceListCtrl::SetItemText(int row, int column, const QString& text) {
    m_nSortColumn = -1;
    m_bSortAscending = 1;
    if (!m_pTable || row < 0 || row >= m_pTable->rowCount() || column < 0 ||
        column >= m_pTable->columnCount())
        return false;
    SetCellTextRaw(row, column, text);
    return true;
}

QString CDeviceListCtrl::GetItemText(int row, int column) const {
    if (!m_pTable)
        return {};
    QTableWidgetItem* pItem = m_pTable->item(row, column);
    return pItem ? pItem->text() : QString();
}

int CDeviceListCtrl::DeleteRows(unsigned testWord) {
    if (!m_pTable)
        return 0;
    if (testWord & rowstate::Any) {
        const int nRows = m_pTable->rowCount();
        // The former setting is restored afterwards, so a caller that had updates off keeps them
        // off.
        const bool bUpdates = m_pTable->updatesEnabled();
        m_pTable->setUpdatesEnabled(false);
        m_pTable->setRowCount(0); // the records go in OnRowsAboutToBeRemoved
        m_pTable->setUpdatesEnabled(bUpdates);
        return nRows;
    }
    int nDeleted = 0;
    // row advances just when a row is kept, because after a removal the next row has the same
    // number. Deleting rows 1 and 2 of 4 removes at row 1 twice.
    for (int row = 0; row < m_pTable->rowCount();) {
        if (!RowMatches(row, testWord)) {
            ++row;
            continue;
        }
        // Qt hands the focus of a removed row on to its neighbour; here it leaves with the
        // row, or a focus test word would delete its way down the whole list.
        const bool bFocused = m_pTable->currentRow() == row;
        m_pTable->removeRow(row);
        if (bFocused)
            m_pTable->selectionModel()->setCurrentIndex(QModelIndex(),
                                                        QItemSelectionModel::NoUpdate);
        ++nDeleted;
    }
    return nDeleted;
}

int CDeviceListCtrl::CountRows(unsigned testWord) const {
    if (!m_pTable)
        return 0;
    const int nRows = m_pTable->rowCount();
    if (testWord & rowstate::Any)
        return nRows;
    int nCount = 0;
    for (int row = 0; row < nRows; ++row)
        nCount += RowMatches(row, testWord) ? 1 : 0;
    return nCount;
}

// The common test for whether a row has a check box. ApplyCheckBoxStyle(false) clears the
// CheckStateRole, which makes it fail. A bad row gives null, so callers may pass -1.
QTableWidgetItem* CDeviceListCtrl::CheckItem(int row) const {
    if (!m_pTable || !m_bCheckBoxes || row < 0 || row >= m_pTable->rowCount())
        return nullptr;
    QTableWidgetItem* pItem = m_pTable->item(row, 0);
    if (!pItem || !pItem->data(Qt::CheckStateRole).isValid())
        return nullptr;
    return pItem;
}

void CDeviceListCtrl::SetCheckRaw(int row, bool checked) {
    if (QTableWidgetItem* pItem = CheckItem(row))
        pItem->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// SetCheckRaw sets one box and knows no mode; this call also keeps the rule of mode 2. False means
// that the row has no check box.
bool CDeviceListCtrl::SetCheck(int row, bool checked) {
    if (!CheckItem(row))
        return false;
    SetCheckRaw(row, checked);
    if (checked && m_nCheckMode == 2) {
        // At most one checked row: every other one, above as well as below, is unchecked.
        for (int other = 0; other < m_pTable->rowCount(); ++other) {
            if (other != row && GetCheck(other) == 1)
                SetCheckRaw(other, false);
        }
    }
    return true;
}

int CDeviceListCtrl::GetCheck(int row) const {
    QTableWidgetItem* pItem = CheckItem(row);
    if (!pItem)
        return -1;
    return pItem->checkState() == Qt::Checked ? 1 : 0;
}

// A row or column out of range means all of them: row -1 with column 2 colours column 2 in every
// row, and -1 with -1 the whole list. CLR_SYSTEM is turned into the present system colour before
// it is stored, so the cell does not follow a later palette change.
void CDeviceListCtrl::SetCellColor(bool bText, int row, int column, COLORREF colour, bool redraw) {
    if (!m_pTable)
        return;
    if (colour == CLR_SYSTEM)
        colour = bText ? GetSysTextColor() : GetSysWindowColor();
    const int nRows = int(m_arrRows.size());
    const int nCols = m_pTable->columnCount();
    const bool bRowValid = row >= 0 && row < nRows;
    const bool bColValid = column >= 0 && column < nCols;
    const int nRowFirst = bRowValid ? row : 0;
    const int nRowLast = bRowValid ? row : nRows - 1;
    const int nColFirst = bColValid ? column : 0;
    const int nColLast = bColValid ? column : nCols - 1;
    for (int r = nRowFirst; r <= nRowLast; ++r) {
        CListRowData& data = *m_arrRows[size_t(r)];
        std::vector<COLORREF>& arr = bText ? data.m_arrTextColor : data.m_arrBkColor;
        for (int c = nColFirst; c <= nColLast && c < int(arr.size()); ++c)
            arr[size_t(c)] = colour;
    }
    if (redraw)
        UpdateCells(bRowValid ? row : -1, bColValid ? column : -1);
}

void CDeviceListCtrl::UpdateCells(int row, int column) {
    // Scheduled, never painted here: a row that is added and coloured in one go costs a
    // single paint at the next turn of the event loop, whatever number of calls made it.
    QWidget* viewport = m_pTable->viewport();
    // Starts as the whole viewport and is narrowed by row and column; -1 leaves that direction at
    // full size. A row at y 40 that is 20 high gives 40 to 59. What is scrolled out of view ends
    // as an empty rectangle and asks for no paint.
    QRect rc = viewport->rect();
    if (row >= 0) {
        const int nTop = m_pTable->rowViewportPosition(row);
        rc.setTop(nTop);
        rc.setHeight(m_pTable->rowHeight(row));
    }
    if (column >= 0) {
        rc.setLeft(m_pTable->columnViewportPosition(column));
        rc.setWidth(m_pTable->columnWidth(column));
    }
    rc = rc.intersected(viewport->rect());
    if (!rc.isEmpty())
        viewport->update(rc);
}

void CDeviceListCtrl::SetCellTextColor(int row, int column, COLORREF colour, bool redraw) {
    SetCellColor(true, row, column, colour, redraw);
}

void CDeviceListCtrl::SetCellBkColor(int row, int column, COLORREF colour, bool redraw) {
    SetCellColor(false, row, column, colour, redraw);
}

COLORREF CDeviceListCtrl::GetCellTextColor(int row, int column) const {
    const CListRowData* pData = GetRowData(row);
    if (!pData || column < 0 || column >= int(pData->m_arrTextColor.size()))
        return CLR_SYSTEM;
    return pData->m_arrTextColor[size_t(column)];
}

COLORREF CDeviceListCtrl::GetCellBkColor(int row, int column) const {
    const CListRowData* pData = GetRowData(row);
    if (!pData || column < 0 || column >= int(pData->m_arrBkColor.size()))
        return CLR_SYSTEM;
    return pData->m_arrBkColor[size_t(column)];
}

void CDeviceListCtrl::SetBkColor(COLORREF colour) {
    // CLR_SYSTEM is stored as it is, so GetBkColor follows the palette; the colour is remembered
    // even with no table.
    m_clrBk = colour;
    if (!m_pTable)
        return;
    // On the viewport only, so that the table's own Base stays the system window colour.
    QWidget* viewport = m_pTable->viewport();
    QPalette pal = viewport->palette();
    pal.setColor(QPalette::Base, colour == CLR_SYSTEM ? m_pTable->palette().color(QPalette::Base)
                                                      : ToQColor(colour));
    viewport->setPalette(pal);
    viewport->update();
}

COLORREF CDeviceListCtrl::GetBkColor() const {
    return m_clrBk == CLR_SYSTEM ? GetSysWindowColor() : m_clrBk;
}

void CDeviceListCtrl::SetGridLines(bool on) {
    if (m_pTable)
        m_pTable->setShowGrid(on);
}

bool CDeviceListCtrl::GetGridLines() const {
    return m_pTable && m_pTable->showGrid();
}

// Switching off removes the check state itself, so the checks are lost and a later switch-on
// starts unchecked. Switching on skips rows that already have a state, which keeps their checks
// when the mode changes from 1 to 2, for example.
void CDeviceListCtrl::ApplyCheckBoxStyle(bool on) {
    m_bCheckBoxes = on;
    if (!m_pTable)
        return;
    for (int row = 0; row < m_pTable->rowCount(); ++row) {
        QTableWidgetItem* pItem = m_pTable->item(row, 0);
        if (!pItem)
            continue;
        if (!on) {
            pItem->setData(Qt::CheckStateRole, QVariant());
            pItem->setFlags(pItem->flags() & ~Qt::ItemIsUserCheckable);
        } else if (!pItem->data(Qt::CheckStateRole).isValid()) {
            pItem->setFlags(pItem->flags() | Qt::ItemIsUserCheckable);
            pItem->setCheckState(Qt::Unchecked);
        }
    }
}

void CDeviceListCtrl::SetCheckMode(int mode) {
    m_nCheckMode = mode;
    if (!m_pTable)
        return;
    ApplyCheckBoxStyle(mode != 0);
    const int nRows = m_pTable->rowCount();
    // Mode 2 allows one checked row, and the topmost stays: with rows 1, 4 and 6 checked, 4 and 6
    // are cleared.
    if (mode == 2) {
        bool bSeen = false;
        for (int row = 0; row < nRows; ++row) {
            if (GetCheck(row) != 1)
                continue;
            if (bSeen)
                SetCheckRaw(row, false);
            bSeen = true;
        }
    }
}

void CDeviceListCtrl::SetRedraw(bool on) {
    // Lets just a real change through: off while redraw is on, or on while it is off. Calls are
    // not counted, so a single on ends several offs.
    if (!m_pTable || on != m_bRedrawOff)
        return;
    QHeaderView* pHeader = m_pTable->horizontalHeader();
    if (!on) {
        m_bRedrawOff = true;
        m_pTable->setUpdatesEnabled(false);
        // Remembers whether the header was showing, so that one the owner had hidden stays hidden.
        m_bHeaderHiddenForRedraw = !pHeader->isHidden();
        if (m_bHeaderHiddenForRedraw)
            pHeader->hide();
        return;
    }
    m_bRedrawOff = false;
    // The header comes back while updates are still off, so that it appears together with the
    // rows.
    if (m_bHeaderHiddenForRedraw)
        pHeader->show();
    m_bHeaderHiddenForRedraw = false;
    m_pTable->setUpdatesEnabled(true);
}

bool CDeviceListCtrl::SetHeaderClickable(bool on) {
    if (!m_pTable)
        return false;
    QHeaderView* header = m_pTable->horizontalHeader();
    header->setSectionsClickable(on);
    // Without clickable headers SortColumn refuses to work, also when called from code, so the
    // remembered sort is dropped too.
    if (!on) {
        m_nSortColumn = -1;
        m_bSortAscending = 1;
    }
    header->viewport()->update();
    return true;
}

bool CDeviceListCtrl::IsHeaderClickable() const {
    return m_pTable && m_pTable->horizontalHeader()->sectionsClickable();
}

void CDeviceListCtrl::OnHeaderClicked(int column) {
    // Ascending unless this column is already sorted that way: repeated clicks on one column give
    // ascending, descending, ascending.
    SortColumn(column, column != m_nSortColumn || !m_bSortAscending);
}

void CDeviceListCtrl::SortColumn(int column, bool ascending) {
    if (!m_pTable || column < 0 || column >= m_pTable->columnCount() || !IsHeaderClickable())
        return;
    // Must be set before SortRows, because CompareRows reads the column from here.
    m_nSortColumn = column;
    m_bSortAscending = ascending ? 1 : 0;
    SortRows(0, m_pTable->rowCount() - 1, ascending);
    // Sent when the rows are in place, with 1 for ascending and 0 for descending; it also goes out
    // for a list too short to sort.
    if (m_pParent)
        m_pParent->SendMessage(WM_LIST_SORTED, uintptr_t(column), ascending ? 1 : 0);
}

int CDeviceListCtrl::CompareRows(int rowA, int rowB) const {
    return CompareTexts(GetItemText(rowA, m_nSortColumn), GetItemText(rowB, m_nSortColumn));
}

// Sorts row numbers, not rows, so the table stays unchanged while CompareRows reads it. Needs lo
// <= hi. The pivot is kept as a row number and so survives the swaps. Equal texts are swapped too,
// so their order is not kept: rows 0 and 1 with the same text come out as 1, 0.
void CDeviceListCtrl::QuickSort(std::vector<int>& rows, int lo, int hi, bool ascending) const {
    const int nPivot = rows[size_t((lo + hi) / 2)];
    const int nSign = ascending ? 1 : -1;
    int i = lo;
    int j = hi;
    do {
        while (nSign * CompareRows(rows[size_t(i)], nPivot) < 0)
            ++i;
        while (nSign * CompareRows(rows[size_t(j)], nPivot) > 0)
            --j;
        if (i <= j) {
            if (i != j)
                std::swap(rows[size_t(i)], rows[size_t(j)]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (lo < j)
        QuickSort(rows, lo, j, ascending);
    if (i < hi)
        QuickSort(rows, i, hi, ascending);
}

void CDeviceListCtrl::SortRows(int first, int last, bool ascending) {
    const int nRows = m_pTable->rowCount();
    if (first >= last || first < 0 || last >= nRows)
        return;
    std::vector<int> order;
    for (int row = first; row <= last; ++row)
        order.push_back(row);
    QuickSort(order, 0, int(order.size()) - 1, ascending);

    struct RowCopy {
        unsigned nState = 0;
        std::unique_ptr<CListRowData> pData;
        std::vector<QString> texts;
    };
    const int nCols = m_pTable->columnCount();
    std::vector<RowCopy> copies;
    copies.reserve(order.size());
    // The rows are copied out before the first one is written, because a target row may be the
    // source of a later one. Texts c, a, b give the order 1, 2, 0, so row 0 takes a and row 2
    // takes c.
    for (int row : order) {
        RowCopy copy;
        copy.nState = GetRowState(row);
        // The record itself moves, so colours and user data travel with the texts. Its slot stays
        // null until the second loop fills it.
        copy.pData = std::move(m_arrRows[size_t(row)]);
        for (int col = 0; col < nCols; ++col)
            copy.texts.push_back(GetItemText(row, col));
        copies.push_back(std::move(copy));
    }
    for (size_t k = 0; k < copies.size(); ++k) {
        const int row = first + int(k);
        RowCopy& copy = copies[k];
        for (int col = 0; col < nCols; ++col)
            SetCellTextRaw(row, col, copy.texts[size_t(col)]);
        // Selection, focus and check mark follow the row. The word also says which states are not
        // set, so the row loses what the one formerly in its place left behind.
        ApplyRowState(row, copy.nState);
        m_arrRows[size_t(row)] = std::move(copy.pData);
    }
    m_pTable->viewport()->update();
}

// Takes one value from each pair, set or not set, so that a test word can also ask for the absence
// of a state. A row out of range gives 0.
unsigned CDeviceListCtrl::GetRowState(int row) const {
    if (!m_pTable || row < 0 || row >= m_pTable->rowCount())
        return 0;
    QItemSelectionModel* sel = m_pTable->selectionModel();
    const bool bSelected = sel && sel->isSelected(m_pTable->model()->index(row, 0));
    const bool bChecked = GetCheck(row) > 0;
    const bool bFocused = m_pTable->currentRow() == row;
    return (bSelected ? rowstate::Selected : rowstate::NotSelected) |
           (bChecked ? rowstate::Checked : rowstate::NotChecked) |
           (bFocused ? rowstate::Focused : rowstate::NotFocused);
}

// Every bit of the test word has to be present: Selected with NotChecked matches selected rows
// without a check mark. A test word of 0 matches nothing.
bool CDeviceListCtrl::RowMatches(int row, unsigned testWord) const {
    if (testWord == 0 || !m_pTable || row < 0 || row >= m_pTable->rowCount())
        return false;
    return (testWord & rowstate::Any) || (GetRowState(row) & testWord) == testWord;
}

// A state named by neither of its two bits is left as it is.
void CDeviceListCtrl::ApplyRowState(int row, unsigned word) {
    if (!m_pTable || row < 0 || row >= m_pTable->rowCount())
        return;
    QItemSelectionModel* sel = m_pTable->selectionModel();
    const QModelIndex index = m_pTable->model()->index(row, 0);
    if (word & rowstate::Selected) {
        // A single-selection list has one selected row at most.
        const bool bSingle = m_pTable->selectionMode() == QAbstractItemView::SingleSelection;
        sel->select(index,
                    (bSingle ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                        QItemSelectionModel::Rows);
    }
    if (word & rowstate::NotSelected)
        sel->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    // Goes through SetCheck, so in mode 2 checking this row clears the others.
    if (word & rowstate::Checked)
        SetCheck(row, true);
    if (word & rowstate::NotChecked)
        SetCheck(row, false);
    // NoUpdate moves the focus without touching the selection set above.
    if (word & rowstate::Focused)
        sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    if ((word & rowstate::NotFocused) && m_pTable->currentRow() == row)
        sel->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

bool CDeviceListCtrl::HandleMouse(QEvent* event) {
    auto* me = static_cast<QMouseEvent*>(event);
    const unsigned nMessage = MouseMessage(me);
    if (nMessage == 0)
        return false;
    QTableWidget* table = m_pTable;
    const QPoint pos = me->position().toPoint();
    const QModelIndex hit = table->indexAt(pos);
    const int r = hit.isValid() ? hit.row() : -1;
    const int nColumn = table->columnAt(pos.x());
    const bool bLeft = me->button() == Qt::LeftButton;

    // The state before the click. c1 is read after it, and a difference between the two starts the
    // handling by mode below.
    const bool c0 = GetCheck(r) > 0;
    // The list's own handling: a left press or double click on the indicator toggles it,
    // then the table selects and focuses as it does for any press.
    if (r >= 0 && bLeft && m_pDelegate &&
        m_pDelegate->HitsCheckIndicator(table->model()->index(r, 0), pos))
        SetCheckRaw(r, !c0);
    {
        // The table handles a copy now, so that its own selecting is finished before the rest
        // runs. m_bForwarding makes eventFilter let the copy through; otherwise it would lead back
        // here without end.
        std::unique_ptr<QMouseEvent> pCopy(me->clone());
        m_bForwarding = true;
        QCoreApplication::sendEvent(table->viewport(), pCopy.get());
        m_bForwarding = false;
    }
    // Handled here in full: the event must not travel on to the parents a second time.
    event->accept();
    // A handler run by the forwarded event may have detached or destroyed the table. It may also
    // have removed rows, so r is checked against the row count again below.
    if (!m_pTable)
        return true;
    const bool c1 = GetCheck(r) > 0;

    if (r >= 0 && r < table->rowCount() && m_nCheckMode != 0 && c0 != c1) {
        if (m_nCheckMode == 3) {
            // In mode 3 a click cannot change a check box: the old state goes back and the parent
            // gets no message.
            SetCheckRaw(r, c0);
        } else {
            if (m_nCheckMode == 2 && c1) {
                for (int row = 0; row < table->rowCount(); ++row)
                    SetCheckRaw(row, false);
                SetCheckRaw(r, true);
            }
            if (m_nCheckMode == 1 || m_nCheckMode == 2) {
                // The other rows are deselected, then r is selected and focused. This comes before
                // the message, so the parent finds the final state when it asks.
                for (int row = 0; row < table->rowCount(); ++row) {
                    if (GetRowState(row) & rowstate::Selected)
                        ApplyRowState(row, rowstate::NotSelected);
                }
                ApplyRowState(r, rowstate::Selected | rowstate::Focused);
                if (m_pParent)
                    m_pParent->SendMessage(WM_LIST_CHECK_CLICKED, uintptr_t(r), nMessage);
            }
        }
    }
    // The parent's handler may have detached the table, hence the second test. r is -1 for a click
    // below the rows, and nColumn is -1 beside the columns.
    if (bLeft && m_pTable) {
        if (event->type() == QEvent::MouseButtonDblClick)
            emit doubleClicked(r, nColumn);
        else
            emit clicked(r, nColumn);
    }
    return true;
}

bool CDeviceListCtrl::eventFilter(QObject* watched, QEvent* event) {
    // Only keys and presses matter. Anything else may arrive while the table is half
    // destroyed (focus-out from ~QWidget), when it must not be touched as a table any more.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonDblClick)
        return QObject::eventFilter(watched, event);
    // False lets the event go on to its target, which is how the forwarded copy reaches the table.
    if (m_pTable.isNull() || m_bForwarding)
        return false;
    switch (type) {
    case QEvent::KeyPress:
        // Space never toggles a check box (nor the selection).
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
            return true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (watched == m_pTable->viewport())
            return HandleMouse(event);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

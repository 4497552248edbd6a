#pragma once
// The device list: a report list with a check box per row, per-cell colours, grid lines,
// row state words, the check-box click rule, Space swallowed, and a sort by column.

#include "platform/wnd.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTableWidget>

#include <cstdint>
#include <memory>
#include <vector>

class CListCellDelegate;
class QAbstractItemDelegate;
class QModelIndex;

constexpr COLORREF CLR_SYSTEM = 0xFFFFFFFF; // -1: the system colour, read at the time of use

// Row state words.
namespace rowstate {
constexpr unsigned Any = 0x01;
constexpr unsigned Selected = 0x02;
constexpr unsigned NotSelected = 0x04;
constexpr unsigned Checked = 0x08;
constexpr unsigned NotChecked = 0x10;
constexpr unsigned Focused = 0x20;
constexpr unsigned NotFocused = 0x40;
} // namespace rowstate

// Notifications to the parent (CWnd::WindowProc).
constexpr unsigned WM_LIST_CHECK_CLICKED = 0xA710; // wParam row, lParam mouse message
constexpr unsigned WM_LIST_SORTED = 0xA711;        // wParam column, lParam ascending

enum ColumnFormat { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };

struct CListRowData {
    uint32_t m_dwUserData = 0;
    std::vector<COLORREF> m_arrTextColor;
    std::vector<COLORREF> m_arrBkColor;
};

class CDeviceListCtrl : public QObject {
    Q_OBJECT
public:
    CDeviceListCtrl();
    ~CDeviceListCtrl() override;

    // Takes over the dialog's list control; notifications go to parent.
    void Attach(QTableWidget* table, CWnd* parent);
    void Detach(); // deletes all rows first
    QTableWidget* GetTable() const { return m_pTable; }

    int InsertColumn(int index, const QString& heading, int format, int width, int subItem = -1);
    int GetColumnCount() const;
    int InsertItem(int index, const QString& text);
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    int DeleteRows(unsigned testWord);
    int CountRows(unsigned testWord) const;
    int GetItemCount() const { return CountRows(rowstate::Any); }
    bool SetCheck(int row, bool checked);
    int GetCheck(int row) const; // 1 checked, 0 not, -1 no check box / no row
    // Out-of-range row or column widens the scope (whole row, whole column, every cell).
    void SetCellTextColor(int row, int column, COLORREF colour, bool redraw = true);
    void SetCellBkColor(int row, int column, COLORREF colour, bool redraw = true);
    // CLR_SYSTEM when there is no such cell.
    COLORREF GetCellTextColor(int row, int column) const;
    COLORREF GetCellBkColor(int row, int column) const;
    // The row's colour record, nullptr when there is no such row.
    const CListRowData* GetRowData(int row) const;
    void SetBkColor(COLORREF colour); // the list's own background (below the rows)
    COLORREF GetBkColor() const;
    void SetGridLines(bool on);
    bool GetGridLines() const;
    void SetCheckMode(int mode);
    int GetCheckMode() const { return m_nCheckMode; }
    // Off: the list neither paints nor measures its header while columns or rows are added
    // (a shown header measures every section again after each change); on: it lays itself
    // out and paints once.
    void SetRedraw(bool on);
    bool SetHeaderClickable(bool on);
    bool IsHeaderClickable() const;
    void SortColumn(int column, bool ascending);

    unsigned GetRowState(int row) const;
    bool RowMatches(int row, unsigned testWord) const;
    void ApplyRowState(int row, unsigned word);

    // The system colours as the table shows them now (palette Text and Base).
    COLORREF GetSysTextColor() const;
    COLORREF GetSysWindowColor() const;

    int m_nCheckMode = 1;
    int m_nSortColumn = -1;
    int m_bSortAscending = 1;

signals:
    // Every left press and double click, after the list has handled it; row -1 where no row
    // is hit (below the last row or right of the last column).
    void clicked(int row, int column);
    void doubleClicked(int row, int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnRowsInserted(int first, int last);
    void OnRowsAboutToBeRemoved(int first, int last);
    void OnColumnsInserted(int first, int last);
    void OnColumnsAboutToBeRemoved(int first, int last);
    void OnModelReset();
    void OnHeaderClicked(int column);
    void OnTableDestroyed();
    bool HandleMouse(QEvent* event);

    QTableWidgetItem* CheckItem(int row) const;
    void ApplyCheckBoxStyle(bool on);
    void SetCheckRaw(int row, bool checked);
    void SetCellTextRaw(int row, int column, const QString& text);
    QTableWidgetItem* MakeItem(int column, const QString& text) const;
    void SetCellColor(bool bText, int row, int column, COLORREF colour, bool redraw);
    // Schedules a paint of one cell, a row, a column (-1 for the other) or everything.
    void UpdateCells(int row, int column);
    void SortRows(int first, int last, bool ascending);
    void QuickSort(std::vector<int>& rows, int lo, int hi, bool ascending) const;
    int CompareRows(int rowA, int rowB) const;
    std::unique_ptr<CListRowData> NewRecord(uint32_t userData) const;

    QPointer<QTableWidget> m_pTable;
    CWnd* m_pParent = nullptr;
    QPointer<CListCellDelegate> m_pDelegate;
    QPointer<QAbstractItemDelegate> m_pOldDelegate;
    // One record per row, in row order.
    std::vector<std::unique_ptr<CListRowData>> m_arrRows;
    COLORREF m_clrBk = CLR_SYSTEM;
    bool m_bForwarding = false; // a mouse event is being handed on to the table
    // The rows show check boxes: off on a freshly attached list, set by SetCheckMode.
    bool m_bCheckBoxes = false;
    bool m_bRedrawOff = false;
    bool m_bHeaderHiddenForRedraw = false;
};

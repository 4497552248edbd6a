// The device list control on a real, visible table (offscreen): colour records, state words,
// check modes, the mouse rule, Space, painting and the sort.
#include "controls/device_list_ctrl.h"
#include "platform/wnd.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPaintEvent>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One message as the list sent it to its parent. For 0xA710 wParam is the row and lParam the mouse
// message; for 0xA711 wParam is the column and lParam is 1 for ascending, 0 for descending.
struct SentMessage {
    unsigned nMessage;
    uintptr_t wParam;
    intptr_t lParam;
};

// Stands in for the dialog that owns the list: it stores each message in order of arrival and
// answers 0, so tests can check what was sent and also that nothing was.
class CRecordingParent : public CWnd {
public:
    intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override {
        m_arrSent.push_back({message, wParam, lParam});
        return 0;
    }
    std::vector<SentMessage> m_arrSent;
};

// Brings Qt colours into the form the list's getters return, so pixels, palette entries and
// records can be compared directly.
COLORREF FromQt(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

constexpr COLORREF RED = RGB(200, 0, 0);
constexpr COLORREF GREEN = RGB(0, 200, 0);
constexpr COLORREF BLUE = RGB(0, 0, 200);

// Gives each test a fresh, shown table with three columns: check box, number and name. Mouse
// helpers send real Qt events to the viewport, so the tests go through the control's own event
// handling instead of calling its handlers.
class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pTable = std::make_unique<QTableWidget>();
        m_pTable->setAccessibleName("Device Status List");
        // Attach comes first because the calls after it work on the table; without one,
        // SetHeaderClickable returns false and InsertItem returns -1.
        m_list.Attach(m_pTable.get(), &m_parent);
        // Set up as the main dialog does.
        m_list.SetHeaderClickable(false);
        m_list.InsertColumn(0, "", LVCFMT_CENTER, 20);
        m_list.InsertColumn(1, "NO.", LVCFMT_CENTER, 60);
        m_list.InsertColumn(2, "Device Name", LVCFMT_CENTER, 120);
        m_list.SetCheckMode(1);
        m_list.SetGridLines(true);
        m_pTable->resize(400, 300);
        m_pTable->show();
        // Cell positions and paint events are dependable once the window is exposed, so the tests
        // must not start before that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pTable.get()));
    }

    // Row r gets the number r + 1 in column 1 and "devr" in column 2, so a row can be recognised
    // after it has moved. The assertion leaves this helper on failure, not the calling test.
    void AddRows(int n) {
        for (int row = 0; row < n; ++row) {
            ASSERT_EQ(m_list.InsertItem(row, ""), row);
            m_list.SetItemText(row, 1, QString::number(row + 1));
            m_list.SetItemText(row, 2, QStringLiteral("dev%1").arg(row));
        }
    }

    // The result is in viewport coordinates, which is why clicks and pixel reads go to the
    // viewport and not to the table.
    QPoint CellCentre(int row, int column) const {
        return m_pTable->visualRect(m_pTable->model()->index(row, column)).center();
    }

    void Press(int row, int column, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(m_pTable->viewport(), button, {}, CellCentre(row, column));
    }

    // A real double click: press, release, double click, release.
    void DoubleClick(int row, int column) {
        QPoint pos = CellCentre(row, column);
        QTest::mousePress(m_pTable->viewport(), Qt::LeftButton, {}, pos);
        QTest::mouseRelease(m_pTable->viewport(), Qt::LeftButton, {}, pos);
        QTest::mouseDClick(m_pTable->viewport(), Qt::LeftButton, {}, pos);
        QTest::mouseRelease(m_pTable->viewport(), Qt::LeftButton, {}, pos);
    }

    // Reads the selection through the control's state words rather than Qt's selection model, so
    // it also exercises GetRowState.
    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (int row = 0; row < m_list.GetItemCount(); ++row) {
            if (m_list.GetRowState(row) & rowstate::Selected)
                rows.push_back(row);
        }
        return rows;
    }

    void SetTablePalette(QPalette::ColorRole role, const QColor& colour) {
        QPalette pal = m_pTable->palette();
        pal.setColor(role, colour);
        m_pTable->setPalette(pal);
    }

    // Members are destroyed in reverse order: the table first, while the list is still alive, then
    // the list, and the parent last. The list therefore has to cope with its table disappearing,
    // and its parent pointer stays valid throughout.
    CRecordingParent m_parent;
    CDeviceListCtrl m_list;
    std::unique_ptr<QTableWidget> m_pTable;
};

TEST_F(DeviceListTest, AttachSetsUpAReportList) {
    EXPECT_FALSE(m_pTable->verticalHeader()->isVisible());
    EXPECT_TRUE(m_pTable->horizontalHeader()->isVisible());
    EXPECT_EQ(m_pTable->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(m_pTable->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(m_pTable->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(m_list.GetGridLines());
    EXPECT_FALSE(m_list.IsHeaderClickable());
    EXPECT_EQ(m_pTable->accessibleName(), "Device Status List");
    EXPECT_EQ(m_pTable->columnWidth(2), 120);
    EXPECT_EQ(m_pTable->horizontalHeaderItem(1)->text(), "NO.");
    EXPECT_EQ(m_pTable->horizontalHeaderItem(1)->textAlignment() & Qt::AlignHorizontal_Mask,
              int(Qt::AlignHCenter));
    AddRows(1);
    // The cell takes over the alignment of its column although InsertItem and SetItemText were
    // given none.
    EXPECT_EQ(m_pTable->item(0, 2)->textAlignment() & Qt::AlignHorizontal_Mask,
              int(Qt::AlignHCenter));
    EXPECT_FALSE(m_pTable->item(0, 2)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(m_list.GetCheck(0), 0);
    // With one row, 1 is already out of range; -1 means "no check box here" and is distinct from
    // 0, unchecked.
    EXPECT_EQ(m_list.GetCheck(1), -1);
    EXPECT_EQ(m_list.GetCheck(-1), -1);
}

TEST_F(DeviceListTest, ColourSettersWidenOverInvalidRowOrColumn) {
    AddRows(3);
    // The table has three rows and three columns, so index 3 is the first one out of range and
    // widens the call just as -1 does.
    struct Case {
        int nRow, nCol;
        bool bRowWide, bColWide; // whether every row / every column is meant
    } cases[] = {
        {1, 2, false, false}, // one cell
        {1, -1, false, true}, // the row
        {1, 3, false, true},  // column count is out of range too
        {-1, 2, true, false}, // the column in every row
        {3, 0, true, false},  // row count is out of range
        {-1, -1, true, true}, // every cell
        {7, 9, true, true},
    };
    for (bool bText : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (bText ? "text " : "bk ") << c.nRow << "," << c.nCol);
            auto set = [&](int r, int col, COLORREF clr, bool redraw) {
                // Text and background colours follow the same addressing rule, so one lambda picks
                // the setter and both run through the same cases.
                bText ? m_list.SetCellTextColor(r, col, clr, redraw)
                      : m_list.SetCellBkColor(r, col, clr, redraw);
            };
            set(-1, -1, BLUE, false);
            set(c.nRow, c.nCol, RED, c.nRow == 1);
            for (int r = 0; r < 3; ++r) {
                for (int col = 0; col < 3; ++col) {
                    // Works out the expected cells separately from the control. For {3, 0} the row
                    // is wide and the column is not, so column 0 turns RED in rows 0, 1 and 2 and
                    // the other cells stay BLUE.
                    bool bHit = (c.bRowWide || r == c.nRow) && (c.bColWide || col == c.nCol);
                    COLORREF clr =
                        bText ? m_list.GetCellTextColor(r, col) : m_list.GetCellBkColor(r, col);
                    EXPECT_EQ(clr, bHit ? RED : BLUE) << "cell " << r << "," << col;
                }
            }
        }
    }
}

TEST_F(DeviceListTest, SystemColourIsReadAtTheTimeOfTheCall) {
    SetTablePalette(QPalette::Text, QColor(10, 20, 30));
    SetTablePalette(QPalette::Base, QColor(240, 230, 220));
    AddRows(2);
    EXPECT_EQ(m_list.GetCellTextColor(0, 1), RGB(10, 20, 30)); // a new row starts in them
    EXPECT_EQ(m_list.GetCellBkColor(0, 1), RGB(240, 230, 220));

    m_list.SetCellTextColor(0, -1, RED);
    m_list.SetCellBkColor(0, -1, GREEN);
    SetTablePalette(QPalette::Text, QColor(1, 2, 3));
    SetTablePalette(QPalette::Base, QColor(4, 5, 6));
    // CLR_SYSTEM is replaced by the palette colour of this moment. The palette changes again
    // below, yet the cells keep (1, 2, 3) and (4, 5, 6).
    m_list.SetCellTextColor(0, -1, CLR_SYSTEM);
    m_list.SetCellBkColor(0, -1, CLR_SYSTEM);
    SetTablePalette(QPalette::Text, QColor(99, 99, 99));
    SetTablePalette(QPalette::Base, QColor(98, 98, 98));
    EXPECT_EQ(m_list.GetCellTextColor(0, 2), RGB(1, 2, 3));
    EXPECT_EQ(m_list.GetCellBkColor(0, 2), RGB(4, 5, 6));
    EXPECT_EQ(m_list.GetCellBkColor(1, 2), RGB(240, 230, 220)); // untouched row keeps its own

    // The list's own background leaves the system window colour alone.
    m_list.SetBkColor(0xC0D8D8);
    EXPECT_EQ(m_list.GetBkColor(), COLORREF(0xC0D8D8));
    // The list's background goes into the viewport's palette, not the table's, so the system
    // window colour can still be read from the table unchanged.
    EXPECT_EQ(FromQt(m_pTable->viewport()->palette().color(QPalette::Base)), COLORREF(0xC0D8D8));
    EXPECT_EQ(m_list.GetSysWindowColor(), RGB(98, 98, 98));
}

TEST_F(DeviceListTest, ColumnInsertedLaterStartsInSystemColoursAndOthersShift) {
    AddRows(2);
    const COLORREF arrClr[] = {RED, GREEN, BLUE};
    for (int col = 0; col < 3; ++col)
        m_list.SetCellBkColor(-1, col, arrClr[col], false);
    // A new window colour makes the added column distinguishable from the old ones, which keep
    // their recorded colours.
    SetTablePalette(QPalette::Base, QColor(1, 1, 1));
    // Inserting at 1 moves GREEN from column 1 to 2 and BLUE from 2 to 3; RED in column 0 stays.
    ASSERT_EQ(m_list.InsertColumn(1, "New", LVCFMT_LEFT, 30), 1);
    for (int row = 0; row < 2; ++row) {
        // Each row's colour arrays must grow with the column count, from 3 to 4 here, or colours
        // and cells would no longer line up.
        ASSERT_EQ(m_list.GetRowData(row)->m_arrBkColor.size(), 4u);
        ASSERT_EQ(m_list.GetRowData(row)->m_arrTextColor.size(), 4u);
        EXPECT_EQ(m_list.GetCellBkColor(row, 0), RED);
        EXPECT_EQ(m_list.GetCellBkColor(row, 1), RGB(1, 1, 1));
        EXPECT_EQ(m_list.GetCellBkColor(row, 2), GREEN);
        EXPECT_EQ(m_list.GetCellBkColor(row, 3), BLUE);
    }
    // Texts shifted with their columns.
    EXPECT_EQ(m_list.GetItemText(1, 3), "dev1");
    // An index beyond the end appends and returns the real position, 4; a negative index is
    // refused with -1.
    EXPECT_EQ(m_list.InsertColumn(99, "Last", LVCFMT_RIGHT, 30), 4);
    EXPECT_EQ(m_list.InsertColumn(-1, "Bad", LVCFMT_RIGHT, 30), -1);
}

// Columns added with redraw off arrive whole; the header comes back as it was, visible or not.
TEST_F(DeviceListTest, RedrawOffAndOnRestoresTheHeaderAndPainting) {
    QHeaderView* pHeader = m_pTable->horizontalHeader();
    for (bool bHeaderShown : {true, false}) {
        SCOPED_TRACE(bHeaderShown);
        pHeader->setVisible(bHeaderShown);
        // Each pass leaves its column behind, so the count is read again: 3 in the first pass, 4
        // in the second.
        const int nBefore = m_list.GetColumnCount();
        m_list.SetRedraw(false);
        m_list.SetRedraw(false); // a second off changes nothing
        EXPECT_FALSE(m_pTable->updatesEnabled());
        ASSERT_EQ(m_list.InsertColumn(nBefore, "Late", LVCFMT_CENTER, 44), nBefore);
        m_list.SetRedraw(true);
        EXPECT_TRUE(m_pTable->updatesEnabled());
        // The header must return to the state it had before redraw went off. Simply showing it
        // would fail the pass in which it was hidden.
        EXPECT_EQ(pHeader->isVisible(), bHeaderShown);
        EXPECT_EQ(m_pTable->horizontalHeaderItem(nBefore)->text(), "Late");
        EXPECT_EQ(m_pTable->columnWidth(nBefore), 44);
        // Runs the pending layout, so the viewport has its final place before the geometry is
        // compared.
        QApplication::processEvents();
        // The rows start below a shown header.
        EXPECT_EQ(m_pTable->viewport()->geometry().top() > pHeader->geometry().top(), bHeaderShown);
    }
}

TEST_F(DeviceListTest, RecordsFollowTheirRowsThroughInsertAndDelete) {
    AddRows(4);
    const COLORREF arrClr[] = {RED, GREEN, BLUE, RGB(7, 7, 7)};
    std::vector<const CListRowData*> records;
    for (int row = 0; row < 4; ++row) {
        m_list.SetCellBkColor(row, -1, arrClr[row], false);
        // Keeps the record addresses. The comparison after the deletion then proves that the
        // surviving records are the same objects, moved with their rows and not rebuilt.
        records.push_back(m_list.GetRowData(row));
    }
    m_list.SetCheck(1, true);
    m_list.SetCheck(3, true);
    // Rows 1 and 3 go, so old row 2 becomes row 1 and brings its BLUE and its record along.
    EXPECT_EQ(m_list.DeleteRows(rowstate::Checked), 2);
    ASSERT_EQ(m_list.GetItemCount(), 2);
    EXPECT_EQ(m_list.GetItemText(1, 2), "dev2");
    EXPECT_EQ(m_list.GetCellBkColor(1, 0), BLUE);
    EXPECT_EQ(m_list.GetRowData(0), records[0]);
    EXPECT_EQ(m_list.GetRowData(1), records[2]);

    ASSERT_EQ(m_list.InsertItem(1, "x"), 1);
    // A row inserted between coloured ones starts in the system colours with user data 0, and
    // pushes the BLUE row down to 2.
    EXPECT_EQ(m_list.GetCellBkColor(1, 0), m_list.GetSysWindowColor());
    EXPECT_EQ(m_list.GetCellBkColor(2, 0), BLUE);
    EXPECT_EQ(m_list.GetRowData(1)->m_dwUserData, 0u);

    EXPECT_EQ(m_list.DeleteRows(rowstate::Any), 3);
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(m_list.GetRowData(0), nullptr);
    // For a row that does not exist the getter returns CLR_SYSTEM, which is not a colour that
    // could be painted.
    EXPECT_EQ(m_list.GetCellBkColor(0, 0), CLR_SYSTEM);
    // Painting must be on again after a bulk deletion, or the table would stay frozen.
    EXPECT_TRUE(m_pTable->updatesEnabled());
}

TEST_F(DeviceListTest, StateWordsCountDeleteAndApply) {
    AddRows(4);
    m_list.ApplyRowState(0, rowstate::Selected | rowstate::Focused);
    m_list.ApplyRowState(1, rowstate::Checked);
    m_list.ApplyRowState(3, rowstate::Checked);
    // A row's state names one side of each pair: selected or not, checked or not, focused or not.
    // A row out of range gives 0.
    EXPECT_EQ(m_list.GetRowState(0), rowstate::Selected | rowstate::NotChecked | rowstate::Focused);
    EXPECT_EQ(m_list.GetRowState(1),
              rowstate::NotSelected | rowstate::Checked | rowstate::NotFocused);
    EXPECT_EQ(m_list.GetRowState(9), 0u);

    // A row matches when it has every bit of the word, so contradictory bits match nothing.
    // Checked with NotFocused finds rows 1 and 3; Focused with NotChecked finds row 0. The word 0
    // matches no row, and Any matches all of them whatever else is set.
    struct Case {
        unsigned nWord;
        int nCount;
    } cases[] = {
        {rowstate::Any, 4},
        {rowstate::Any | rowstate::Checked, 4}, // "any" wins
        {0, 0},
        {rowstate::Selected, 1},
        {rowstate::NotSelected, 3},
        {rowstate::Checked, 2},
        {rowstate::Checked | rowstate::NotFocused, 2},
        {rowstate::Checked | rowstate::Selected, 0},
        {rowstate::Selected | rowstate::NotSelected, 0},
        {rowstate::Focused | rowstate::NotChecked, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_list.CountRows(c.nWord), c.nCount) << "word 0x" << std::hex << c.nWord;

    // Single selection: selecting row 2 leaves it the only selected row.
    m_list.ApplyRowState(2, rowstate::Selected);
    EXPECT_EQ(SelectedRows(), std::vector<int>{2});
    m_list.ApplyRowState(1, rowstate::NotChecked);
    EXPECT_EQ(m_list.GetCheck(1), 0);
    m_list.ApplyRowState(0, rowstate::NotFocused);
    EXPECT_EQ(m_list.CountRows(rowstate::Focused), 0);

    // Deleting the focused row deletes that row alone: the focus does not pass to the next.
    m_list.ApplyRowState(1, rowstate::Focused);
    EXPECT_EQ(m_list.DeleteRows(rowstate::Focused), 1);
    EXPECT_EQ(m_list.GetItemCount(), 3);
    // Rows dev0, dev2 and dev3 remain, so index 1 is now dev2.
    EXPECT_EQ(m_list.GetItemText(1, 2), "dev2");
    EXPECT_EQ(m_list.DeleteRows(0), 0);
    // dev0 and dev2 are unchecked and go; dev3 was checked at the start and is left as row 0.
    EXPECT_EQ(m_list.DeleteRows(rowstate::NotChecked), 2);
    EXPECT_EQ(m_list.GetItemText(0, 2), "dev3");
}

TEST_F(DeviceListTest, CheckModes) {
    AddRows(4);
    m_list.SetCheck(0, true);
    m_list.SetCheck(2, true);
    m_list.SetCheck(3, true);
    m_list.SetCheckMode(2); // the first checked row stays
    // Rows 0, 2 and 3 were checked; switching to mode 2 unchecks 2 and 3.
    EXPECT_EQ(m_list.CountRows(rowstate::Checked), 1);
    EXPECT_EQ(m_list.GetCheck(0), 1);

    // Mode 2: at most one checked row, whichever side the other one is.
    EXPECT_TRUE(m_list.SetCheck(2, true));
    EXPECT_EQ(m_list.CountRows(rowstate::Checked), 1);
    EXPECT_EQ(m_list.GetCheck(2), 1);
    // The row checked before, 2, now lies below the new one; in the step above it lay above. A
    // search that ran in one direction would miss one of the two.
    EXPECT_TRUE(m_list.SetCheck(1, true));
    EXPECT_EQ(m_list.CountRows(rowstate::Checked), 1);
    EXPECT_EQ(m_list.GetCheck(1), 1);

    // Mode 0: no check boxes at all.
    m_list.SetCheckMode(0);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(m_list.GetCheck(row), -1);
        // Qt draws a check box for an item whose check-state data is valid, so the data must be
        // absent, not just set to unchecked.
        EXPECT_FALSE(m_pTable->item(row, 0)->data(Qt::CheckStateRole).isValid());
    }
    EXPECT_FALSE(m_list.SetCheck(0, true));
    ASSERT_EQ(m_list.InsertItem(4, ""), 4);
    EXPECT_EQ(m_list.GetCheck(4), -1);
    // A row without a check box still counts as NotChecked, even though GetCheck gives -1 for it.
    // The row inserted in this mode is among the five.
    EXPECT_EQ(m_list.CountRows(rowstate::NotChecked), 5);

    // Back on: every row has an unchecked box.
    m_list.SetCheckMode(1);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(m_list.GetCheck(row), 0);
}

TEST_F(DeviceListTest, ClickOnCheckBoxLeavesThatRowTheOnlySelectedOne) {
    AddRows(4);
    // Column 2 has no check box: the click selects the row and sends no message to the parent.
    Press(0, 2);
    ASSERT_EQ(SelectedRows(), std::vector<int>{0});
    EXPECT_TRUE(m_parent.m_arrSent.empty()); // no check box changed
    EXPECT_EQ(m_list.GetCheck(0), 0);

    // Column 0 toggles the box and also moves selection and current row from 0 to 2, so the
    // parent's message and the selection name the same row.
    Press(2, 0);
    EXPECT_EQ(m_list.GetCheck(2), 1);
    EXPECT_EQ(SelectedRows(), std::vector<int>{2});
    EXPECT_EQ(m_pTable->currentRow(), 2);
    ASSERT_EQ(m_parent.m_arrSent.size(), 1u);
    EXPECT_EQ(m_parent.m_arrSent[0].nMessage, 0xA710u);
    EXPECT_EQ(m_parent.m_arrSent[0].wParam, 2u);
    EXPECT_EQ(m_parent.m_arrSent[0].lParam, intptr_t(WM_LBUTTONDOWN));

    Press(2, 0); // and off again
    EXPECT_EQ(m_list.GetCheck(2), 0);
    EXPECT_EQ(m_parent.m_arrSent.size(), 2u);

    // A click elsewhere in a row leaves the check boxes and sends nothing.
    m_parent.m_arrSent.clear();
    Press(1, 2);
    Press(3, 1, Qt::RightButton);
    // The middle button hits the check box cell itself and still changes nothing; toggling belongs
    // to the left button.
    Press(1, 0, Qt::MiddleButton);
    EXPECT_EQ(m_list.CountRows(rowstate::Checked), 0);
    EXPECT_TRUE(m_parent.m_arrSent.empty());
}

TEST_F(DeviceListTest, DoubleClickOnCheckBoxTogglesOncePerClick) {
    AddRows(3);
    DoubleClick(1, 0);
    // The first press checks the box and the double-click press unchecks it, so it ends at 0 with
    // two messages. lParam tells the parent which kind of press caused each.
    EXPECT_EQ(m_list.GetCheck(1), 0);
    ASSERT_EQ(m_parent.m_arrSent.size(), 2u);
    EXPECT_EQ(m_parent.m_arrSent[0].lParam, intptr_t(WM_LBUTTONDOWN));
    EXPECT_EQ(m_parent.m_arrSent[1].lParam, intptr_t(WM_LBUTTONDBLCLK));
    EXPECT_EQ(m_parent.m_arrSent[1].wParam, 1u);
}

TEST_F(DeviceListTest, ClickRuleInModesTwoAndThree) {
    AddRows(3);
    m_list.SetCheckMode(2);
    m_list.SetCheck(0, true);
    Press(2, 0);
    EXPECT_EQ(m_list.GetCheck(2), 1);
    EXPECT_EQ(m_list.CountRows(rowstate::Checked), 1);
    // Two boxes changed, row 0 off and row 2 on, but one click sends one message. The SetCheck
    // call before it sent none.
    EXPECT_EQ(m_parent.m_arrSent.size(), 1u);

    m_parent.m_arrSent.clear();
    m_list.SetCheckMode(3);
    // In mode 3 the mouse cannot change a box: row 1 stays unchecked, and row 2 keeps the check it
    // got in mode 2.
    Press(1, 0);
    Press(2, 0);
    EXPECT_EQ(m_list.GetCheck(1), 0);
    EXPECT_EQ(m_list.GetCheck(2), 1);
    EXPECT_TRUE(m_parent.m_arrSent.empty());
    EXPECT_TRUE(m_list.SetCheck(1, true)); // the program still can
    EXPECT_EQ(m_list.GetCheck(1), 1);
}

TEST_F(DeviceListTest, ClickSignalsCarryRowAndColumn) {
    AddRows(2);
    std::vector<std::pair<int, int>> clicks, doubles;
    QObject::connect(&m_list, &CDeviceListCtrl::clicked,
                     [&](int row, int col) { clicks.emplace_back(row, col); });
    QObject::connect(&m_list, &CDeviceListCtrl::doubleClicked,
                     [&](int row, int col) { doubles.emplace_back(row, col); });
    Press(1, 2);
    Press(0, 0); // the check box click is reported too
    Press(1, 1, Qt::RightButton);
    // A point 30 pixels under the last row, still inside column 1: the signal then carries row -1
    // with the real column.
    QPoint below(CellCentre(1, 1).x(),
                 m_pTable->visualRect(m_pTable->model()->index(1, 1)).bottom() + 30);
    QTest::mouseClick(m_pTable->viewport(), Qt::LeftButton, {}, below);
    DoubleClick(0, 2);
    // The right click is absent. The double click at the end adds one entry here, for its first
    // press and release, and one to doubles.
    EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{1, 2}, {0, 0}, {-1, 1}, {0, 2}}));
    EXPECT_EQ(doubles, (std::vector<std::pair<int, int>>{{0, 2}}));
}

TEST_F(DeviceListTest, SpaceChangesNothing) {
    AddRows(3);
    Press(1, 2);
    m_pTable->setFocus();
    QTest::keyClick(m_pTable.get(), Qt::Key_Space);
    // Qt item views act on Space themselves, and with Control they may toggle the selection, so
    // both forms are tried against the checks, the selection and the current row.
    QTest::keyClick(m_pTable.get(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(m_list.CountRows(rowstate::Checked), 0);
    EXPECT_EQ(SelectedRows(), std::vector<int>{1});
    EXPECT_EQ(m_pTable->currentRow(), 1);
    EXPECT_TRUE(m_parent.m_arrSent.empty());
}

TEST_F(DeviceListTest, CellsArePaintedInTheirRecordColours) {
    AddRows(3);
    // The text is removed so that the pixel in the middle of the cell is background and not part
    // of a letter.
    m_list.SetItemText(1, 2, "");
    m_list.SetCellBkColor(1, 2, RGB(0, 255, 0), true);
    m_list.SetCellBkColor(2, -1, RGB(255, 0, 0), true);
    QImage image = m_pTable->viewport()->grab().toImage();
    EXPECT_EQ(FromQt(image.pixelColor(CellCentre(1, 2))), RGB(0, 255, 0));
    // Three pixels in from the corner stays clear of the grid line and of the centred text.
    QPoint beside = m_pTable->visualRect(m_pTable->model()->index(2, 1)).topLeft() + QPoint(3, 3);
    EXPECT_EQ(FromQt(image.pixelColor(beside)), RGB(255, 0, 0));
}

// Counts the paints a widget gets and the area they cover.
class CPaintCounter : public QObject {
public:
    explicit CPaintCounter(QWidget* widget) : m_pWidget(widget) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_pWidget && event->type() == QEvent::Paint) {
            ++m_nPaints;
            m_region += static_cast<QPaintEvent*>(event)->region();
        }
        // Returning false lets the event go on to the widget, so counting does not suppress the
        // paint.
        return false;
    }
    void Reset() {
        m_nPaints = 0;
        m_region = QRegion();
    }
    QWidget* m_pWidget;
    int m_nPaints = 0;
    QRegion m_region;
};

// Lets the event loop run every paint and layout that is due.
void Settle() {
    // Five rounds, because handling one event can post another, such as a layout that asks for a
    // paint. The waits add up to at least 100 ms.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

TEST_F(DeviceListTest, AddingAColouredRowPaintsOnceAndOnlyLater) {
    AddRows(3);
    // Paints still due from the earlier rows have to be over before the counter is installed, or
    // they would be counted too.
    Settle();
    CPaintCounter counter(m_pTable->viewport());
    // As a search reply is shown: the row, its colours, its texts, then the grey of a
    // connected device.
    ASSERT_EQ(m_list.InsertItem(3, ""), 3);
    m_list.SetCellBkColor(3, -1, RED, true);
    m_list.SetItemText(3, 1, "4");
    m_list.SetItemText(3, 2, "dev3");
    m_list.SetCellTextColor(3, -1, BLUE, true);
    m_list.SetCellBkColor(3, -1, GREEN, true);
    // The setters are asked to redraw, but may only schedule it. A paint inside a call would show
    // the row half built and cost one repaint per setter.
    EXPECT_EQ(counter.m_nPaints, 0) << "painted inside the calls";
    Settle();
    // Qt merges the scheduled updates into a single paint event, and that one shows the last
    // background, GREEN, not the RED set first.
    EXPECT_EQ(counter.m_nPaints, 1);
    QImage image = m_pTable->viewport()->grab().toImage();
    QPoint corner = m_pTable->visualRect(m_pTable->model()->index(3, 1)).topLeft() + QPoint(3, 3);
    EXPECT_EQ(FromQt(image.pixelColor(corner)), GREEN);
}

TEST_F(DeviceListTest, ColourChangeRepaintsOnlyWhatChanged) {
    AddRows(5);
    Settle();
    CPaintCounter counter(m_pTable->viewport());
    const int nTop = m_pTable->rowViewportPosition(2);
    // This is the first pixel below row 2, so the check allows the painted area one pixel beyond
    // the row.
    const int nBottom = nTop + m_pTable->rowHeight(2);

    m_list.SetCellBkColor(2, -1, RED, true);
    EXPECT_EQ(counter.m_nPaints, 0);
    Settle();
    EXPECT_EQ(counter.m_nPaints, 1);
    QRect rc = counter.m_region.boundingRect();
    EXPECT_GE(rc.top(), nTop);
    EXPECT_LE(rc.bottom(), nBottom);
    // A whole-row change repaints across the full viewport, not just the 200 pixels the three
    // columns take up.
    EXPECT_EQ(rc.width(), m_pTable->viewport()->width());

    counter.Reset();
    // For a single cell the painted area must start no further left than column 2 and end no lower
    // than the top of row 2.
    m_list.SetCellTextColor(1, 2, BLUE, true);
    Settle();
    EXPECT_EQ(counter.m_nPaints, 1);
    rc = counter.m_region.boundingRect();
    EXPECT_GE(rc.left(), m_pTable->columnViewportPosition(2));
    EXPECT_LE(rc.bottom(), m_pTable->rowViewportPosition(2));

    counter.Reset();
    // With redraw false the records change and no paint is scheduled; the new colour appears when
    // something else causes a repaint.
    m_list.SetCellBkColor(-1, -1, GREEN, false);
    Settle();
    EXPECT_EQ(counter.m_nPaints, 0) << "no redraw asked for";
}

// Adds four rows in unsorted order, each with its own colour, name, check and selection state, so
// a sort that loses or mixes up any of these is noticed.
class DeviceListSortTest : public DeviceListTest {
protected:
    void SetUp() override {
        DeviceListTest::SetUp();
        const char* arrTexts[] = {"10", "FF", "9", "1A"}; // hex 16, 255, 9, 26
        const COLORREF arrClr[] = {RED, GREEN, BLUE, RGB(7, 7, 7)};
        for (int row = 0; row < 4; ++row) {
            m_list.InsertItem(row, "");
            m_list.SetItemText(row, 1, arrTexts[row]);
            m_list.SetItemText(row, 2, QStringLiteral("dev%1").arg(row));
            m_list.SetCellBkColor(row, -1, arrClr[row], false);
        }
        m_list.SetCheck(3, true);                                        // "1A"
        m_list.ApplyRowState(1, rowstate::Selected | rowstate::Focused); // "FF"
    }

    std::vector<QString> Column(int col) const {
        std::vector<QString> texts;
        for (int row = 0; row < m_list.GetItemCount(); ++row)
            texts.push_back(m_list.GetItemText(row, col));
        return texts;
    }
};

TEST_F(DeviceListSortTest, RowsTravelWithTheirColoursChecksAndSelection) {
    // Sorting needs a clickable header; without this call SortColumn would leave the rows as they
    // are.
    ASSERT_TRUE(m_list.SetHeaderClickable(true));
    m_list.SortColumn(1, true);
    // By value the order is 9, 16, 26, 255, which takes the old rows as 2, 0, 3, 1. As plain text,
    // "9" would come after "10" and "1A".
    EXPECT_EQ(Column(1), (std::vector<QString>{"9", "10", "1A", "FF"}));
    EXPECT_EQ(Column(2), (std::vector<QString>{"dev2", "dev0", "dev3", "dev1"}));
    EXPECT_EQ(m_list.GetCellBkColor(0, 2), BLUE);
    EXPECT_EQ(m_list.GetCellBkColor(1, 0), RED);
    EXPECT_EQ(m_list.GetCellBkColor(3, 1), GREEN);
    // The checked row "1A" has moved from 3 to 2, and the selected and current row "FF" from 1 to
    // 3.
    EXPECT_EQ(m_list.GetCheck(2), 1);
    EXPECT_EQ(m_list.CountRows(rowstate::Checked), 1);
    EXPECT_EQ(SelectedRows(), std::vector<int>{3});
    EXPECT_EQ(m_pTable->currentRow(), 3);
    EXPECT_EQ(m_list.m_nSortColumn, 1);
    EXPECT_EQ(m_list.m_bSortAscending, 1);
    // One sort sends one message. The checks and selection set up in SetUp, and those restored by
    // the sort, send none.
    ASSERT_EQ(m_parent.m_arrSent.size(), 1u);
    EXPECT_EQ(m_parent.m_arrSent[0].nMessage, 0xA711u);
    EXPECT_EQ(m_parent.m_arrSent[0].wParam, 1u);
    EXPECT_EQ(m_parent.m_arrSent[0].lParam, 1);

    m_list.SortColumn(1, false);
    EXPECT_EQ(Column(2), (std::vector<QString>{"dev1", "dev3", "dev0", "dev2"}));
    EXPECT_EQ(m_list.GetCellBkColor(0, 1), GREEN);
    EXPECT_EQ(m_list.GetCheck(1), 1);
    EXPECT_EQ(SelectedRows(), std::vector<int>{0});
    EXPECT_EQ(m_parent.m_arrSent.back().lParam, 0);

    // A change of the rows forgets the order.
    m_list.SetItemText(0, 2, "renamed");
    // An edited cell may no longer fit the order, so the list drops its sort column instead of
    // claiming a stale one.
    EXPECT_EQ(m_list.m_nSortColumn, -1);
}

TEST_F(DeviceListSortTest, HeaderClickSortsAndThenReverses) {
    m_list.SetHeaderClickable(true);
    QHeaderView* header = m_pTable->horizontalHeader();
    // Ten pixels into the section of column 1, halfway down the header.
    QPoint section(header->sectionViewportPosition(1) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, section);
    EXPECT_EQ(Column(1), (std::vector<QString>{"9", "10", "1A", "FF"}));
    // A second click on the column already sorted reverses it, and a third returns to ascending.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, section);
    EXPECT_EQ(Column(1), (std::vector<QString>{"FF", "1A", "10", "9"}));
    EXPECT_EQ(m_list.m_bSortAscending, 0);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, section);
    EXPECT_EQ(m_list.m_bSortAscending, 1);
}

TEST_F(DeviceListSortTest, NoSortWithoutClickableHeaderOrValidColumn) {
    const std::vector<QString> before = Column(1);
    m_list.SortColumn(1, true); // the header is not clickable
    m_list.SetHeaderClickable(true);
    // Columns run from 0 to 2, so 3 and -1 are both refused, with no message to the parent.
    m_list.SortColumn(3, true);
    m_list.SortColumn(-1, true);
    EXPECT_EQ(Column(1), before);
    EXPECT_EQ(m_list.m_nSortColumn, -1);
    EXPECT_TRUE(m_parent.m_arrSent.empty());

    m_list.SortColumn(1, true);
    ASSERT_EQ(m_list.m_nSortColumn, 1);
    m_list.SetHeaderClickable(false); // clearing forgets the order
    EXPECT_EQ(m_list.m_nSortColumn, -1);
    EXPECT_EQ(m_list.m_bSortAscending, 1);
}

// Taking over a list gives it full-row selection only: check boxes and grid lines wait for
// the owner's SetCheckMode and SetGridLines.
TEST(DeviceListAttach, NoCheckBoxesOrGridLinesUntilAskedFor) {
    QTableWidget table;
    // The grid is switched on beforehand, so the check below shows that Attach itself turns it
    // off.
    table.setShowGrid(true);
    CDeviceListCtrl list;
    // The list can be used without a parent; nullptr is accepted here.
    list.Attach(&table, nullptr);
    list.InsertColumn(0, "", LVCFMT_LEFT, 20);
    ASSERT_EQ(list.InsertItem(0, "a"), 0);
    EXPECT_FALSE(list.GetGridLines());
    EXPECT_EQ(list.GetCheck(0), -1);
    EXPECT_FALSE(list.SetCheck(0, true));
    EXPECT_FALSE(table.item(0, 0)->data(Qt::CheckStateRole).isValid());

    list.SetCheckMode(1);
    // Row 0 was added before the mode was set and row 1 after it; both must end up with an
    // unchecked box.
    ASSERT_EQ(list.InsertItem(1, "b"), 1);
    EXPECT_EQ(list.GetCheck(0), 0);
    EXPECT_EQ(list.GetCheck(1), 0);
    EXPECT_TRUE(list.SetCheck(1, true));
    EXPECT_EQ(list.CountRows(rowstate::Checked), 1);
}

TEST(DeviceListLifetime, TableDestroyedFirstAndDetach) {
    CDeviceListCtrl list;
    EXPECT_FALSE(list.SetHeaderClickable(false)); // no header without a table
    EXPECT_EQ(list.InsertItem(0, "x"), -1);
    auto* table = new QTableWidget;
    list.Attach(table, nullptr);
    list.InsertColumn(0, "", LVCFMT_LEFT, 20);
    list.InsertItem(0, "a");
    list.InsertItem(1, "b");
    // The table dies while still attached. The list must notice and behave as if empty, since
    // using its old pointer would touch freed memory.
    delete table;
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetRowData(0), nullptr);
    EXPECT_EQ(list.InsertItem(0, "x"), -1);

    QTableWidget other;
    // The same list can take over another table after losing the first one.
    list.Attach(&other, nullptr);
    list.InsertColumn(0, "", LVCFMT_LEFT, 20);
    list.InsertItem(0, "a");
    list.Detach();
    // Detach empties the table it lets go of, but the table object itself stays alive and with its
    // owner.
    EXPECT_EQ(other.rowCount(), 0);
    EXPECT_EQ(list.GetTable(), nullptr);
}

} // namespace

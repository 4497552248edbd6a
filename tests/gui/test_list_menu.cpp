// The list's menu: checking a row from the keyboard, Copy as tab-separated text, and
// "Export list..." as the CSV qvlctl's search prints, written whole through the file dialog.
#include "main_dlg_fixture.h"

#include "platform/file_dialog.h"
#include "unit/setup/setup_test_support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QWindow>

using namespace qvltest;

namespace {

class ListMenuTest : public MainDlgTest {
protected:
    void SetUp() override {
        MainDlgTest::SetUp();
        std::vector<Reply> replies = {ReplyAt(50), ReplyAt(51), ReplyAt(52)};
        replies[1].mac[5] = 0x4F;
        replies[1].name = {'P', '\t', '2'}; // a name that would break a line of fields
        replies[1].flags = 0xC0;            // DHCP, client
        replies[2].mac[5] = 0x50;
        replies[2].state = 1;
        ListDevices(replies);
    }
    QAction* MenuAction(const QString& text) {
        QMenu* pMenu = Probe().GetListMenu();
        if (!pMenu)
            return nullptr;
        for (QAction* pAction : pMenu->actions())
            if (pAction->text().remove(QLatin1Char('&')) == text)
                return pAction;
        return nullptr;
    }
    void Select(int row) { List().ApplyRowState(row, rowstate::Selected | rowstate::Focused); }
};

const QString HEADINGS =
    QStringLiteral("NO.\tDevice Name\tMAC Address\tDHCP\tIP\tPort\tMode\tStatus\n");

TEST_F(ListMenuTest, CopyTakesTheCheckedRowsElseTheSelectedOneWithTheHeadings) {
    Select(2);
    Dlg().OnCopyRows();
    EXPECT_EQ(QApplication::clipboard()->text(),
              HEADINGS + "3\tDEV1\t00-0A-1B-2C-3D-50\tDisable\t192.168.0.52\t4000\tMaster\t"
                         "Connected\n");
    List().SetCheck(0, true);
    List().SetCheck(1, true);
    Dlg().OnCopyRows();
    EXPECT_EQ(QApplication::clipboard()->text(),
              HEADINGS + "1\tDEV1\t00-0A-1B-2C-3D-4E\tDisable\t192.168.0.50\t4000\tMaster\tIdle\n" +
                  "2\tP\\x092\t00-0A-1B-2C-3D-4F\tEnable\t192.168.0.51\t8080\tSlave\tIdle\n");
}

TEST_F(ListMenuTest, ExportWritesEveryRowAsTheSearchCsvWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("fleet");
    ASSERT_TRUE(WriteAll(path + ".csv", "old"));
    QueueFileDialogAnswer(path);
    Dlg().OnExportList();
    EXPECT_TRUE(LastFileDialogRequest().save);
    EXPECT_EQ(LastFileDialogRequest().defaultExt, QStringLiteral("csv"));
    EXPECT_EQ(
        ReadAll(path + ".csv"),
        "no,name,mac,dhcp,ip,port,mode,status,module,device_type,firmware_version\n"
        "1,DEV1,00-0A-1B-2C-3D-4E,Disable,192.168.0.50,4000,Master,Idle,QEV-C3XXX1,0,0\n"
        "2,P\\x092,00-0A-1B-2C-3D-4F,Enable,192.168.0.51,8080,Slave,Idle,QEV-C3XXX2,0,0\n"
        "3,DEV1,00-0A-1B-2C-3D-50,Disable,192.168.0.52,4000,Master,Connected,QEV-C3XXX3,0,0\n");
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text, QStringLiteral("File saved."));

    // Cancelled: nothing written, nothing said.
    m_boxes.Clear();
    QueueFileDialogAnswer(std::nullopt);
    Dlg().OnExportList();
    EXPECT_TRUE(m_boxes.Calls().empty());
    // A folder that takes no file: the old file stays, the box says why.
    QueueFileDialogAnswer(dir.filePath("missing/fleet.csv"));
    Dlg().OnExportList();
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_TRUE(m_boxes.Calls()[0].text.startsWith(QStringLiteral("Failed to open file")));
}

// Space never checks a row; the Menu key on the list opens its menu, whose Check does.
TEST_F(ListMenuTest, TheKeyboardChecksARowThroughTheListsMenu) {
    Dlg().GetWidget()->show();
    QTableWidget* pTable = List().GetTable();
    pTable->setFocus();
    Select(1);
    Dlg().GetWidget()->activateWindow();
    QApplication::setActiveWindow(Dlg().GetWidget());
    ASSERT_TRUE(Probe().ListHasFocus());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Menu, Qt::NoModifier);
    QWindow* pWindow = Dlg().GetWidget()->windowHandle();
    ASSERT_NE(pWindow, nullptr);
    QApplication::sendEvent(pWindow, &press); // as the platform delivers keys: shortcuts first
    QApplication::sendEvent(pWindow, &release);
    ASSERT_NE(Probe().GetListMenu(), nullptr);
    EXPECT_FALSE(Probe().GetSystemMenu()->isVisible());
    QAction* pCheck = MenuAction(QStringLiteral("Check"));
    ASSERT_NE(pCheck, nullptr);
    EXPECT_TRUE(pCheck->isEnabled());
    EXPECT_FALSE(pCheck->isChecked());
    pCheck->trigger();
    EXPECT_EQ(List().GetCheck(1), 1);
    EXPECT_EQ(List().GetCheck(0), 0);
    Dlg().ShowListMenu(QPoint());
    EXPECT_TRUE(MenuAction(QStringLiteral("Check"))->isChecked());
    ASSERT_NE(MenuAction(QStringLiteral("Copy")), nullptr);
    EXPECT_TRUE(MenuAction(QStringLiteral("Copy"))->isEnabled());
    ASSERT_NE(MenuAction(QStringLiteral("Export list\u2026")), nullptr);
    MenuAction(QStringLiteral("Check"))->trigger();
    EXPECT_EQ(List().GetCheck(1), 0);
}

// A search that refills the list while the menu is open: its Check no longer names a row.
TEST_F(ListMenuTest, CheckFromAMenuOpenedBeforeTheListWasRefilledChecksNothing) {
    Select(1);
    Dlg().ShowListMenu(QPoint());
    QAction* pCheck = MenuAction(QStringLiteral("Check"));
    ASSERT_NE(pCheck, nullptr);
    ASSERT_TRUE(pCheck->isEnabled());
    Dlg().DeviceSearchReq(); // as a search starts: the rows go
    List().DeleteRows(rowstate::Any);
    std::vector<Reply> replies = {ReplyAt(60), ReplyAt(61), ReplyAt(62)};
    for (size_t i = 0; i < replies.size(); ++i)
        replies[i].mac[5] = uint8_t(0x60 + i);
    ListDevices(replies);
    ASSERT_EQ(List().GetItemCount(), 3);
    Select(1);
    pCheck->trigger();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(List().GetCheck(row), 0) << row;
}

} // namespace

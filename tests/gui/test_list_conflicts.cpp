// Conflicts in the list: two devices at one address and a device outside the searched
// network are marked by a tooltip on their rows and a line under the adapter drop-down; the
// rows keep the colours of any row.
#include "main_dlg_fixture.h"

#include <QLabel>

using namespace qvltest;

namespace {

class ListConflictsTest : public MainDlgTest {
protected:
    QString Note() {
        auto* pNote = Dlg().GetWidget()->findChild<QLabel*>(QStringLiteral("adapterNote"));
        return pNote ? pNote->text() : QStringLiteral("<no note>");
    }
    QString Tip(int row, int column) {
        QTableWidgetItem* pItem = List().GetTable()->item(row, column);
        return pItem ? pItem->toolTip() : QStringLiteral("<no cell>");
    }
    static Reply Device(uint8_t macEnd, std::vector<uint8_t> ip) {
        Reply r;
        r.mac[5] = macEnd;
        r.ip = std::move(ip);
        return r;
    }
};

TEST_F(ListConflictsTest, TwoDevicesAtOneAddressAndOneOutsideTheNetworkAreMarked) {
    // Host: eth0 192.168.0.10/24.
    ListDevices({Device(1, {192, 168, 0, 20}), Device(2, {192, 168, 0, 14}),
                 Device(3, {192, 168, 0, 14}), Device(4, {10, 213, 0, 9}),
                 Device(5, {192, 168, 0, 21})});
    EXPECT_EQ(Note(), QStringLiteral("2 devices answer at 192.168.0.14: rows 2, 3; row 4 is "
                                     "outside eth0 192.168.0.10/24"));
    // The marks follow the row's own tooltip, the adapter it answered on.
    const QString strAnswered = QStringLiteral("Answered on eth0 192.168.0.10/24");
    for (int c = 1; c < 9; ++c) {
        EXPECT_EQ(Tip(1, c), strAnswered + "\n2 devices answer at 192.168.0.14: rows 2, 3") << c;
        EXPECT_EQ(Tip(2, c), Tip(1, c)) << c;
        EXPECT_EQ(Tip(3, c), strAnswered + "\n10.213.0.9 is outside eth0 192.168.0.10/24") << c;
        EXPECT_EQ(Tip(0, c), strAnswered) << c;
        EXPECT_EQ(Tip(4, c), strAnswered) << c;
    }
    // The colours stay those of every listed row.
    for (int row = 0; row < 5; ++row) {
        for (int c = 0; c < 9; ++c) {
            EXPECT_EQ(List().GetCellBkColor(row, c), CLR_ROW_REPLY) << row << " " << c;
            EXPECT_EQ(List().GetCellTextColor(row, c), List().GetCellTextColor(0, 0));
        }
    }
    // The end of the search keeps the conflicts on the line; what it found is its tooltip.
    Probe().ShowAdapterNote(QStringLiteral("5 found on eth0 192.168.0.10/24"));
    EXPECT_TRUE(Note().startsWith(QStringLiteral("2 devices answer at 192.168.0.14")));
    // A new search starts without them.
    Probe().EmptyDeviceTable();
    EXPECT_EQ(Note(), QStringLiteral("5 found on eth0 192.168.0.10/24"));
}

// One device that answers twice (the same MAC) is no conflict, nor are distinct addresses.
TEST_F(ListConflictsTest, TheSameDeviceTwiceIsNoConflict) {
    ListDevices(
        {Device(1, {192, 168, 0, 14}), Device(1, {192, 168, 0, 14}), Device(2, {192, 168, 0, 15})});
    EXPECT_TRUE(Note().isEmpty()) << Note().toStdString();
    EXPECT_EQ(Tip(0, 2), QStringLiteral("Answered on eth0 192.168.0.10/24"));
}

} // namespace

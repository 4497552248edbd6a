// Searches of the real program against a full fleet of 256 simulated devices: broadcast,
// multicast and the IP search of one device. A few devices differ from the rest so that every
// column form shows (see DEVSIM_ARGS in CMakeLists.txt).
#include "lab_fixture.h"

#include "res/resource.h"

#include <set>

using namespace qvle2e;

namespace {

// Devices the fleet sets apart (0-based devsim indexes).
constexpr int CLIENT_DHCP = 3; // client mode, DHCP on, client port 6003
constexpr int CONNECTED = 7;   // state 1
constexpr int ODD_STATE = 9;   // state 2
constexpr int NO_NAME = 11;    // empty name
constexpr int LONG_NAME = 12;  // 11 characters, the whole name field

const QString NO_DEVICE = QStringLiteral("No device has found.");
const QString SEARCHING_RESULT = QStringLiteral("Searching Result");

} // namespace

class LabSearchTest : public LabMainDlgTest {
protected:
    // Every device of the fleet in exactly one row, each row showing what the device holds,
    // with the colours of a search reply.
    void ExpectListShowsFleet() {
        const std::vector<SimDevice> fleet = Devsim();
        ASSERT_EQ(int(fleet.size()), Lab().devices);
        ASSERT_EQ(List().GetItemCount(), int(fleet.size())) << Boxes();
        EXPECT_EQ(Probe().m_nRowCount, int(fleet.size()));
        std::set<int> rows;
        std::string mismatches;
        int nShown = 0;
        for (const SimDevice& d : fleet) {
            const int row = RowOfMac(d.current.mac);
            if (row < 0) {
                mismatches += "device " + std::to_string(d.index) + " is not listed\n";
                continue;
            }
            rows.insert(row);
            const std::vector<QString> want = ExpectedCells(d.current, row);
            const std::vector<QString> got = Cells(row);
            const COLORREF bk = d.current.state == 1 ? CLR_ROW_CONNECTED : CLR_ROW_REPLY;
            bool coloured = true;
            for (int column = 0; column <= 8; ++column)
                coloured = coloured && List().GetCellBkColor(row, column) == bk;
            if (got != want || !coloured) {
                mismatches +=
                    "device " + std::to_string(d.index) + " row " + std::to_string(row) + ":";
                for (const QString& cell : got)
                    mismatches += " [" + cell.toStdString() + "]";
                mismatches += coloured ? "\n" : " (row colour)\n";
                continue;
            }
            ++nShown;
        }
        EXPECT_EQ(nShown, int(fleet.size())) << mismatches;
        EXPECT_EQ(rows.size(), fleet.size());

        // The forms the fleet sets apart, spelled out.
        const auto cellsOf = [&](int index) { return Cells(RowOfMac(fleet[index].current.mac)); };
        const std::vector<QString> client = cellsOf(CLIENT_DHCP);
        EXPECT_EQ(client[3], QStringLiteral("Enable"));
        EXPECT_EQ(client[5], QStringLiteral("6003"));
        EXPECT_EQ(client[6], QStringLiteral("Slave"));
        EXPECT_EQ(cellsOf(CONNECTED)[7], QStringLiteral("Connected"));
        EXPECT_EQ(cellsOf(ODD_STATE)[7], QStringLiteral("Unknown"));
        const int noNameRow = RowOfMac(fleet[NO_NAME].current.mac);
        EXPECT_EQ(List().GetItemText(noNameRow, 2),
                  QStringLiteral("QEV-C3XXX") + QString::number(noNameRow + 1));
        EXPECT_EQ(cellsOf(LONG_NAME)[1], QStringLiteral("ABCDEFGHIJK"));
        EXPECT_EQ(cellsOf(0)[3], QStringLiteral("Disable"));
        EXPECT_EQ(cellsOf(0)[5], QStringLiteral("4001"));
        EXPECT_EQ(cellsOf(0)[6], QStringLiteral("Master"));
    }

    void ExpectSearchEndedWithDevices() {
        EXPECT_TRUE(m_boxes.Calls().empty()) << Boxes();
        EXPECT_EQ(EnabledButtons(), AllButtons());
        EXPECT_EQ(Status(), QStringLiteral(" Idle"));
        EXPECT_EQ(Dlg().GetDlgItem(IDC_PROGRESS).GetPos(), 1000);
    }
};

TEST_F(LabSearchTest, BroadcastSearchListsEveryDevice) {
    ASSERT_EQ(Lab().devices, 256);
    ASSERT_TRUE(Search(false)) << "the search did not end";
    ExpectListShowsFleet();
    ExpectSearchEndedWithDevices();
}

TEST_F(LabSearchTest, MulticastSearchListsEveryDevice) {
    ASSERT_TRUE(Search(true)) << "the search did not end";
    ExpectListShowsFleet();
    ExpectSearchEndedWithDevices();

    // A second search on the same socket lists them again from row 0.
    ASSERT_TRUE(Search(true)) << "the search did not end";
    ExpectListShowsFleet();
}

TEST_F(LabSearchTest, IPSearchListsTheOneDeviceAsked) {
    const std::vector<SimDevice> fleet = Devsim();
    ASSERT_GT(int(fleet.size()), CLIENT_DHCP);
    const SimDevice& device = fleet[CLIENT_DHCP];

    // A click on the device's row offers its address to the IP search.
    ASSERT_TRUE(Search(false));
    const int listed = RowOfMac(device.current.mac);
    ASSERT_GE(listed, 0);
    ClickRow(listed);
    ASSERT_EQ(Probe().m_dlgIPSearch.m_strIP, device.current.ip);

    ASSERT_TRUE(IPSearch(QString())) << "the IP search did not end";
    ASSERT_EQ(List().GetItemCount(), 1) << Boxes();
    EXPECT_EQ(Cells(0), ExpectedCells(device.current, 0));
    EXPECT_EQ(List().GetCellBkColor(0, 5), CLR_ROW_REPLY);
    ExpectSearchEndedWithDevices();

    // An address in the segment where nothing answers.
    ASSERT_TRUE(IPSearch(QStringLiteral("10.77.250.250"))) << "the IP search did not end";
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(CountBoxes(NO_DEVICE, SEARCHING_RESULT), 1) << Boxes();
    EXPECT_EQ(EnabledButtons(), (std::vector<int>{IDC_BUTTON_SETTING, IDC_BUTTON_SEARCH,
                                                  IDC_BUTTON_IP_SEARCH, IDC_BUTTON_UPGRADE}));
}

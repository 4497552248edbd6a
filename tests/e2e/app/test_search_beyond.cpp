// A search of more devices than the window's list holds: 300 simulated devices answer, the
// list shows 256 of them, each once, and the line under the adapter box counts the rest.
#include "lab_fixture.h"

#include <QLabel>

#include <set>

using namespace qvle2e;

class LabSearchBeyondTest : public LabMainDlgTest {
protected:
    void ExpectListAndCount() {
        const std::vector<SimDevice> fleet = Devsim();
        ASSERT_EQ(int(fleet.size()), 300);
        ASSERT_EQ(List().GetItemCount(), DEVICE_SLOTS) << Boxes();
        std::set<QString> fleetMacs;
        for (const SimDevice& d : fleet)
            fleetMacs.insert(d.current.mac);
        std::set<QString> listed;
        for (int row = 0; row < DEVICE_SLOTS; ++row) {
            const QString mac = List().GetItemText(row, COLUMN_MAC);
            EXPECT_EQ(fleetMacs.count(mac), 1u) << "row " << row << ": " << mac.toStdString();
            listed.insert(mac);
        }
        EXPECT_EQ(int(listed.size()), DEVICE_SLOTS);
        ASSERT_TRUE(Probe().m_pAdapterNote);
        EXPECT_EQ(Probe().m_pAdapterNote->text(),
                  QStringLiteral("256 listed; 44 more devices answered"));
        EXPECT_TRUE(m_boxes.Calls().empty()) << Boxes();
        EXPECT_EQ(EnabledButtons(), AllButtons());
    }
};

TEST_F(LabSearchBeyondTest, BroadcastSearchCountsTheDevicesBeyondTheList) {
    ASSERT_TRUE(Search(false)) << "the search did not end";
    ExpectListAndCount();
}

TEST_F(LabSearchBeyondTest, MulticastSearchCountsTheDevicesBeyondTheList) {
    ASSERT_TRUE(Search(true)) << "the search did not end";
    ExpectListAndCount();
}

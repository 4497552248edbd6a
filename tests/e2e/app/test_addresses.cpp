// Typed addresses and a stray reply, with the real program against a small simulated fleet:
// each mistyped field is refused with its message and sends nothing; a leading zero is
// decimal; the multicast group is joined again after a failed or changed join; and a device
// whose answer to the query is a tagged datagram of another type, first of all, does not hide
// the others (see DEVSIM_ARGS in CMakeLists.txt).
#include "lab_fixture.h"

#include "net/multicast_socket.h"
#include "res/resource.h"

#include <netinet/in.h>

#include <numeric>

using namespace qvle2e;

namespace {

constexpr int FLEET = 8;
constexpr int WRONG_TYPE = 0; // answers every query with type 3, and first (replies spread)

const QString NO_DEVICE = QStringLiteral("No device has found.");
const QString SEARCHING_RESULT = QStringLiteral("Searching Result");
const QString NOT_AN_ADDRESS = QStringLiteral(
    "The %1 address \"%2\" is not an IPv4 address. Please enter four numbers from 0 to 255 "
    "separated by dots, such as 192.168.0.50.");
const QString NOT_A_GROUP = QStringLiteral(
    "The Multicast IP address \"%1\" is not a multicast group. Please enter an address from "
    "224.0.0.0 to 239.255.255.255.");

// The address with each part written with three digits: "10.77.0.5" -> "010.077.000.005".
QString ThreeDigits(const QString& ip) {
    QStringList parts = ip.split(QLatin1Char('.'));
    for (QString& part : parts)
        part = part.rightJustified(3, QLatin1Char('0'));
    return parts.join(QLatin1Char('.'));
}

} // namespace

class LabAddressTest : public LabMainDlgTest {
protected:
    void SetUp() override {
        LabMainDlgTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetPeriods(10, 10, 10); // searches end 1 s after their last reply
    }

    // Every query the fleet has seen so far.
    long long Requests() {
        const std::vector<SimDevice> fleet = Devsim();
        return std::accumulate(fleet.begin(), fleet.end(), 0LL,
                               [](long long n, const SimDevice& d) { return n + d.requests; });
    }

    // Every device but the one of the other type is listed, each once, in device order.
    void ExpectAllButTheStrayListed() {
        const std::vector<SimDevice> fleet = Devsim();
        ASSERT_EQ(int(fleet.size()), FLEET);
        ASSERT_EQ(List().GetItemCount(), FLEET - 1) << Boxes();
        for (const SimDevice& d : fleet) {
            const int row = RowOfMac(d.current.mac);
            if (d.index == WRONG_TYPE) {
                EXPECT_LT(row, 0);
                continue;
            }
            ASSERT_GE(row, 0) << "device " << d.index << " is missing";
            EXPECT_EQ(Cells(row), ExpectedCells(d.current, row)) << "device " << d.index;
        }
    }

    // The search dialog answered: the typed text refused with the message (and the dialog
    // left open), then corrected and confirmed. Returns when the search has ended.
    bool SearchTypedThenCorrected(bool multicast, const QString& typed, const QString& message,
                                  const QString& corrected) {
        const int edit = multicast ? IDC_EDIT_MULTICAST_IP : IDC_EDIT_BROADCAST_IP;
        PushModalResponder([=, this](CDialog& dlg) {
            dlg.GetDlgItem(multicast ? IDC_RADIO_MULTICAST : IDC_RADIO_BROADCAST).Click();
            dlg.SetDlgItemText(edit, typed);
            dlg.GetDlgItem(IDOK).Click();
            EXPECT_TRUE(dlg.IsOpen());
            EXPECT_EQ(dlg.GetDlgItemText(edit), typed);
            EXPECT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
            if (!m_boxes.Calls().empty()) {
                EXPECT_EQ(m_boxes.Calls().back().text, message);
            }
            // Nothing went out while the dialog stayed open.
            EXPECT_FALSE(SearchRunning());
            dlg.SetDlgItemText(edit, corrected);
            dlg.GetDlgItem(IDOK).Click();
        });
        Dlg().OnSearch();
        return SearchRunning() && WaitUntil([this] { return !SearchRunning(); }, 20000);
    }
};

TEST_F(LabAddressTest, AStrayReplyOfAnotherTypeFirstHidesNoOtherDevice) {
    for (bool multicast : {false, true}) {
        SCOPED_TRACE(multicast ? "multicast" : "broadcast");
        ASSERT_TRUE(Search(multicast)) << "the search did not end";
        ExpectAllButTheStrayListed();
        EXPECT_TRUE(m_boxes.Calls().empty()) << Boxes();
    }
}

TEST_F(LabAddressTest, EachMistypedSearchFieldIsRefusedAndSendsNothing) {
    const struct {
        bool multicast;
        const char* typed;
        QString message;
    } cases[] = {
        {false, "10.77.255.2555", NOT_AN_ADDRESS.arg("Broadcast IP", "10.77.255.2555")},
        {false, "", NOT_AN_ADDRESS.arg("Broadcast IP", "")},
        {true, "225.1.2.3x", NOT_AN_ADDRESS.arg("Multicast IP", "225.1.2.3x")},
        {true, "10.77.0.9", NOT_A_GROUP.arg("10.77.0.9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        m_boxes.Clear();
        const long long before = Requests();
        ASSERT_TRUE(SearchTypedThenCorrected(c.multicast, QString::fromLatin1(c.typed), c.message,
                                             c.multicast ? Lab().group : Lab().broadcast))
            << "the corrected search did not end";
        ExpectAllButTheStrayListed();
        // The corrected query reached each device once; the refused one reached none.
        std::vector<SimDevice> fleet;
        EXPECT_TRUE(WaitForDevsim(
            [&](const std::vector<SimDevice>&) { return Requests() >= before + FLEET; }, 5000,
            fleet));
        EXPECT_EQ(Requests(), before + FLEET);
        EXPECT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
    }
}

TEST_F(LabAddressTest, IPSearchReadsLeadingZerosAsDecimalAndRefusesMistypedAddresses) {
    const std::vector<SimDevice> fleet = Devsim();
    ASSERT_EQ(int(fleet.size()), FLEET);
    const SimDevice& device = fleet[5];
    const QString typed = ThreeDigits(device.current.ip);
    ASSERT_NE(typed, device.current.ip);
    ASSERT_TRUE(typed.contains(QLatin1String("0"))); // octal would read it otherwise

    const QString mistyped[] = {QString(), QStringLiteral("10.77.0.999"),
                                QStringLiteral("10.77.O.11"), device.current.ip + " "};
    for (const QString& bad : mistyped) {
        SCOPED_TRACE(bad.toStdString());
        m_boxes.Clear();
        const long long before = Requests();
        PushModalResponder([=, this](CDialog& dlg) {
            dlg.SetDlgItemText(IDC_EDIT_IP, bad);
            dlg.GetDlgItem(IDOK).Click();
            // Refused before the segment warning or any search: the dialog waits.
            EXPECT_TRUE(dlg.IsOpen());
            EXPECT_EQ(m_boxes.Calls().size(), 1u) << Boxes();
            if (!m_boxes.Calls().empty()) {
                EXPECT_EQ(m_boxes.Calls().back().text, NOT_AN_ADDRESS.arg("IP", bad));
            }
            EXPECT_FALSE(SearchRunning());
            dlg.SetDlgItemText(IDC_EDIT_IP, typed);
            dlg.GetDlgItem(IDOK).Click();
        });
        Dlg().OnIPSearch();
        ASSERT_TRUE(Dlg().IsTimerRunning(TIMER_IP_SEARCH)) << Boxes();
        ASSERT_TRUE(WaitUntil([this] { return !SearchRunning(); }, 10000));
        ASSERT_EQ(List().GetItemCount(), 1) << Boxes();
        EXPECT_EQ(Cells(0), ExpectedCells(device.current, 0));
        EXPECT_EQ(m_boxes.Calls().size(), 1u) << Boxes(); // no segment warning, no "No device"
        // One query, to the device itself.
        std::vector<SimDevice> after;
        EXPECT_TRUE(WaitForDevsim(
            [&](const std::vector<SimDevice>&) { return Requests() > before; }, 5000, after));
        EXPECT_EQ(Requests(), before + 1);
    }
}

TEST_F(LabAddressTest, MulticastFindsTheDevicesAfterAFailedOrChangedJoin) {
    // A group that cannot be joined reaches the socket only past the dialog.
    Probe().m_dlgSearch.m_nSearchMethod = 0;
    Probe().m_dlgSearch.m_strMulticastIP = QStringLiteral("10.77.0.9");
    Dlg().DeviceSearchReq();
    ASSERT_TRUE(WaitUntil([this] { return !SearchRunning(); }, 20000));
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(Probe().m_bMulticastCreated, 1); // the socket is open; only the join failed

    // Corrected, through the dialog: the join is tried again.
    ASSERT_TRUE(Search(true)) << "the search did not end";
    ExpectAllButTheStrayListed();

    // Another group, where nobody listens, then the lab's group again: left and joined anew.
    m_boxes.Clear();
    PushModalResponder([](CDialog& dlg) {
        dlg.SetDlgItemText(IDC_EDIT_MULTICAST_IP, QStringLiteral("239.9.9.9"));
        dlg.SetDlgItemText(IDC_EDIT_TTL, QStringLiteral("2"));
        dlg.GetDlgItem(IDOK).Click();
    });
    Dlg().OnSearch();
    ASSERT_TRUE(WaitUntil([this] { return !SearchRunning(); }, 20000));
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(CountBoxes(NO_DEVICE, SEARCHING_RESULT), 1) << Boxes();
    int ttl = 0;
    socklen_t length = sizeof ttl;
    ASSERT_TRUE(
        Probe().m_pMulticastSocket->GetSockOpt(IP_MULTICAST_TTL, &ttl, &length, IPPROTO_IP));
    EXPECT_EQ(ttl, 2); // the options follow the dialog

    ASSERT_TRUE(Search(true)) << "the search did not end";
    ExpectAllButTheStrayListed();
}

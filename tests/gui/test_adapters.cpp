// The adapter drop-down of the main window on fake interface tables: what it offers, the
// choice remembered by name, the fallback with its notice, and loopback alone.
#include "main_dlg_fixture.h"

#include <QComboBox>
#include <QLabel>

using namespace qvltest;

namespace {

// Builds the main dialog on fake interface tables and compares the drop-down's entries, the host
// address and the recorded notices with what each table should give. Tests call Build themselves,
// because a table must be installed before the dialog that reads it is created. The remembered
// choice outlives the dialog, so the fixture clears it before and after each test.
AdapterInfo Lan(const char* name, const char* ip, bool routed = false) {
    AdapterInfo a{QString::fromLatin1(name), QString::fromLatin1(ip),
                  QStringLiteral("255.255.255.0")};
    a.defaultRoute = routed;
    return a;
}

class AdapterBoxTest : public MainDlgTest {
protected:
    void SetUp() override { CMainDlgProbe::SaveAdapterChoice(QString()); }
    void TearDown() override {
        CMainDlgProbe::SaveAdapterChoice(QString());
        MainDlgTest::TearDown();
    }

    static HostPicture TwoLans() {
        HostPicture p;
        p.adapters = {LoopbackAdapter(), Lan("eth0", "192.168.0.10"),
                      Lan("wlan0", "10.1.1.20", true), Lan("down0", "")};
        return p;
    }
    QComboBox& Box() { return *Probe().m_pAdapterBox; }
    std::vector<QString> Items() {
        std::vector<QString> items;
        for (int i = 0; i < Box().count(); ++i)
            items.push_back(Box().itemText(i));
        return items;
    }
};

TEST_F(AdapterBoxTest, OffersEveryUsableAdapterAndAllOnTheDefaultRoute) {
    Build(TwoLans());
    EXPECT_EQ(Items(),
              (std::vector<QString>{"eth0 192.168.0.10/24", "wlan0 10.1.1.20/24", "All adapters"}));
    EXPECT_EQ(Box().currentText(), QStringLiteral("wlan0 10.1.1.20/24"));
    EXPECT_EQ(Probe().m_strHostIP, QStringLiteral("10.1.1.20"));
    EXPECT_TRUE(m_boxes.Calls().empty());

    // An adapter plugged in later is there the next time the box opens.
    HostPicture more = TwoLans();
    more.adapters.push_back(Lan("usb0", "172.16.5.1"));
    InstallHostPicture(more);
    Box().showPopup();
    Box().hidePopup();
    EXPECT_EQ(Box().count(), 4);
    EXPECT_EQ(Box().itemText(2), QStringLiteral("usb0 172.16.5.1/24"));
}

TEST_F(AdapterBoxTest, TheChoiceIsRememberedAndFallsBackWithANoticeWhenGone) {
    Build(TwoLans());
    Dlg().OnAdapterChosen(QStringLiteral("eth0"));
    EXPECT_EQ(Probe().m_strHostIP, QStringLiteral("192.168.0.10"));
    EXPECT_EQ(Probe().m_dlgIPSearch.m_strIP, QStringLiteral("192.168.0.1"));
    EXPECT_EQ(CMainDlgProbe::LoadAdapterChoice(), QStringLiteral("eth0"));

    Build(TwoLans());
    EXPECT_EQ(Box().currentText(), QStringLiteral("eth0 192.168.0.10/24"));
    EXPECT_TRUE(m_boxes.Calls().empty());

    HostPicture gone = TwoLans();
    gone.adapters.erase(gone.adapters.begin() + 1);
    Build(gone);
    EXPECT_EQ(Probe().m_strHostIP, QStringLiteral("10.1.1.20"));
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text,
              QStringLiteral("The network adapter eth0 is not available; working on wlan0 "
                             "10.1.1.20/24."));
    // The name stays remembered: the adapter is taken again once it is back.
    EXPECT_EQ(CMainDlgProbe::LoadAdapterChoice(), QStringLiteral("eth0"));
}

TEST_F(AdapterBoxTest, AllAdaptersListsADeviceOnceWithTheAdapterItAnsweredOn) {
    Build(TwoLans());
    Dlg().OnAdapterChosen(ALL_ADAPTERS);
    EXPECT_EQ(Box().currentText(), QStringLiteral("All adapters"));
    const std::vector<uint8_t> reply = ReplyAt(50).Bytes();
    EXPECT_GE(Dlg().ParseSearchReply(reply.data(), int(reply.size())), 0);
    EXPECT_EQ(Dlg().ParseSearchReply(reply.data(), int(reply.size())), -1) << "listed twice";
    EXPECT_EQ(List().GetItemCount(), 1);
    EXPECT_EQ(Probe().SearchedAdaptersText(),
              QStringLiteral("eth0 192.168.0.10/24, wlan0 10.1.1.20/24"));
}

TEST_F(AdapterBoxTest, LoopbackAloneStartsAsBeforeAndSaysNoneIsUsable) {
    HostPicture lo;
    lo.adapters = {LoopbackAdapter()};
    Build(lo);
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text, QStringLiteral("Fail to Get Velmor Device Info!"));
    EXPECT_EQ(Items(), (std::vector<QString>{"No usable network adapter"}));
}

} // namespace

// The main dialog after start-up: controls, list columns, host address and netmask, the
// IP-search default, the segment test, the system menu, closing, the setup-sheet hand-over.
#include "main_dlg_fixture.h"
#include "qvl_version.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

using namespace qvltest;

namespace {

// When the adapter list cannot be read both notices appear, in this order. When it can be read but
// offers no usable interface, only the second does.
const QString NOTICE_ADAPTERS = QStringLiteral("Call to GetAdaptersInfo failed!");
const QString NOTICE_NO_ADAPTER = QStringLiteral("Fail to Get Velmor Device Info!");

} // namespace

TEST_F(MainDlgTest, StartsWithItsControlsColumnsAndStatus) {
    EXPECT_EQ(Dlg().GetWindowText(), QStringLiteral("VELMOR QVL " QVL_VERSION));
    EXPECT_EQ(EnabledButtons(), (std::vector<int>{IDC_BUTTON_SETTING, IDC_BUTTON_SEARCH,
                                                  IDC_BUTTON_IP_SEARCH, IDC_BUTTON_UPGRADE}));
    for (int id : ALL_BUTTONS)
        EXPECT_TRUE(Dlg().GetDlgItem(id).IsValid()) << id;

    QTableWidget* pTable = List().GetTable();
    ASSERT_NE(pTable, nullptr);
    const std::vector<std::pair<QString, int>> columns = {
        {"", 20},   {"NO.", 30},  {"Device Name", 101}, {"MAC Address", 139}, {"DHCP", 48},
        {"IP", 96}, {"Port", 41}, {"Mode", 45},         {"Status", 78}};
    ASSERT_EQ(pTable->columnCount(), int(columns.size()));
    for (int i = 0; i < int(columns.size()); ++i) {
        QTableWidgetItem* pHeading = pTable->horizontalHeaderItem(i);
        EXPECT_EQ(pHeading ? pHeading->text() : QString(), columns[size_t(i)].first) << i;
        EXPECT_EQ(pTable->columnWidth(i), columns[size_t(i)].second) << i;
    }
    EXPECT_EQ(List().GetCheckMode(), 1);
    EXPECT_TRUE(List().GetGridLines());
    EXPECT_FALSE(List().IsHeaderClickable());
    EXPECT_EQ(List().GetBkColor(), COLORREF(0xC0D8D8));
    EXPECT_EQ(pTable->accessibleName(), QStringLiteral("Device Status List"));
    EXPECT_FALSE(Dlg().GetDlgItem(IDC_STATIC_STATUS).widget()->accessibleDescription().isEmpty());

    EXPECT_EQ(Status(), QStringLiteral(" Idle"));
    EXPECT_EQ(Probe().m_strStatus, QStringLiteral(" Idle"));
    EXPECT_EQ(Dlg().GetDlgItem(IDC_PROGRESS).GetRangeLower(), 0);
    EXPECT_EQ(Dlg().GetDlgItem(IDC_PROGRESS).GetRangeUpper(), 1000);
    EXPECT_EQ(Progress(), 0);
    EXPECT_FALSE(Dlg().GetDlgItem(IDC_STATIC_CLOCK).IsWindowVisible());
    EXPECT_FALSE(Dlg().GetDlgItem(IDC_STATIC_ELAPSED).IsWindowVisible());
    EXPECT_TRUE(Dlg().GetDlgItem(IDC_STATIC_STATUS).IsWindowVisible());

    EXPECT_EQ(Probe().m_nSelectedRow, 1000);
    EXPECT_EQ(Probe().m_nRowCount, 0);
    EXPECT_EQ(Probe().m_nResetArray[0], -1);
    EXPECT_EQ(Probe().m_nRebootArray[255], -1);
    EXPECT_EQ(Probe().m_nTimerHandle[TIMER_REBOOT_WAIT], 0u);
    ASSERT_TRUE(Probe().m_pBroadcastSocket && Probe().m_pMulticastSocket &&
                Probe().m_pUnicastSocket);
    EXPECT_FALSE(Probe().m_pUnicastSocket->IsOpen());
    EXPECT_EQ(Probe().m_strHostIP, QStringLiteral("192.168.0.10"));
    EXPECT_EQ(Probe().m_strHostMask, QStringLiteral("255.255.255.0"));
    EXPECT_TRUE(m_boxes.Calls().empty());
}

TEST_F(MainDlgTest, ControlsAreNamedForAssistiveTechnology) {
    auto text = [this](int id, QAccessible::Text kind) {
        QAccessibleInterface* pAcc =
            QAccessible::queryAccessibleInterface(Dlg().GetDlgItem(id).widget());
        return pAcc ? pAcc->text(kind) : QStringLiteral("<none>");
    };
    const std::pair<int, QString> buttons[] = {
        {IDC_BUTTON_SETTING, "Setting"},         {IDC_BUTTON_SEARCH, "Search"},
        {IDC_BUTTON_IP_SEARCH, "IP Search"},     {IDC_BUTTON_DEVICE_SETUP, "Device Setup"},
        {IDC_BUTTON_WEB_BROWSER, "Web Browser"}, {IDC_BUTTON_RESTORE, "Restore"},
        {IDC_BUTTON_REBOOT, "Reboot"},           {IDC_BUTTON_UPGRADE, "Upgrade"},
    };
    for (const auto& [id, name] : buttons)
        EXPECT_EQ(text(id, QAccessible::Name), name) << id;
    EXPECT_EQ(text(IDC_DEVICE_LIST, QAccessible::Name), QStringLiteral("Device Status List"));
    EXPECT_TRUE(text(IDC_PROGRESS, QAccessible::Name).startsWith(QStringLiteral("Progress")));

    // The status line is read by its value, and says what it is in its description.
    EXPECT_EQ(text(IDC_STATIC_STATUS, QAccessible::Name).trimmed(), QStringLiteral("Idle"));
    EXPECT_TRUE(text(IDC_STATIC_STATUS, QAccessible::Description)
                    .contains(QStringLiteral("Status"), Qt::CaseInsensitive));
    Probe().ShowStatus(QStringLiteral(" Resetting ..."));
    EXPECT_EQ(text(IDC_STATIC_STATUS, QAccessible::Name).trimmed(),
              QStringLiteral("Resetting ..."));
}

TEST_F(MainDlgTest, StartsTheClockAtOneSecond) {
    // The test creates a dialog of its own, to see the clock timer just as Create leaves it.
    auto pDlg = std::make_unique<CMainDlg>();
    ASSERT_TRUE(pDlg->Create());
    EXPECT_TRUE(pDlg->IsTimerRunning(TIMER_CLOCK));
    EXPECT_EQ(pDlg->GetTimerPeriod(TIMER_CLOCK), 1000u);
    pDlg->KillTimer(TIMER_CLOCK);
}

TEST_F(MainDlgTest, IPSearchDefaultIsTheHostNetworkWithOne) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"10.1.2.77", "10.1.2.1"},
        {"192.168.0.10", "192.168.0.1"},
        {"", "192.168.0.31"}, // no host address: the dialog's own default with "1" after it
    };
    for (const auto& [host, expected] : cases) {
        SCOPED_TRACE(host.toStdString());
        Build(HostPicture::On(host));
        EXPECT_EQ(Probe().m_dlgIPSearch.m_strIP, expected);
        EXPECT_EQ(Probe().m_strHostIP, host);
    }
}

TEST_F(MainDlgTest, AddressAndMaskComeFromOneInterfaceWithTheirNotices) {
    AdapterInfo unplugged{"eth0", "10.0.0.5", "255.0.0.0"};
    unplugged.running = false;
    AdapterInfo routed{"eth1", "192.168.7.3", "255.255.255.128"};
    routed.defaultRoute = true;
    struct Case {
        const char* what;
        bool adaptersOk;
        std::vector<AdapterInfo> adapters;
        std::vector<QString> notices;
        QString ip;
        QString mask;
    };
    const std::vector<Case> cases = {
        {"list unreadable", false, {}, {NOTICE_ADAPTERS, NOTICE_NO_ADAPTER}, "", ""},
        {"no interface can carry replies",
         true,
         {LoopbackAdapter(), unplugged},
         {NOTICE_NO_ADAPTER},
         "",
         ""},
        {"the default route's interface, with its own mask",
         true,
         {LoopbackAdapter(), {"br0", "172.17.0.1", "255.255.0.0"}, routed},
         {},
         "192.168.7.3",
         "255.255.255.128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostPicture picture;
        picture.adaptersOk = c.adaptersOk;
        picture.adapters = c.adapters;
        m_boxes.Clear();
        Build(picture);
        std::vector<QString> texts;
        for (const MessageBoxCall& call : m_boxes.Calls()) {
            texts.push_back(call.text);
            EXPECT_EQ(call.caption, AfxGetAppTitle());
            EXPECT_EQ(call.type & MB_ICONMASK, MB_ICONEXCLAMATION);
        }
        EXPECT_EQ(texts, c.notices);
        EXPECT_EQ(Probe().m_strHostIP, c.ip);
        EXPECT_EQ(Probe().m_strHostMask, c.mask);
    }
}

TEST_F(MainDlgTest, EverySearchReadsAddressAndMaskAgainTogether) {
    // The host moves to another network between two searches: the segment test must not
    // combine the new address with the old mask, and the untouched IP-search default follows.
    HostPicture moved = HostPicture::On("10.20.30.40", "255.255.0.0");
    InstallHostPicture(moved);
    Probe().RefreshHostAddress();
    EXPECT_EQ(Probe().m_strHostIP, QStringLiteral("10.20.30.40"));
    EXPECT_EQ(Probe().m_strHostMask, QStringLiteral("255.255.0.0"));
    EXPECT_TRUE(Probe().IsInHostSegment(QStringLiteral("10.20.99.1")));
    EXPECT_EQ(Probe().m_dlgIPSearch.m_strIP, QStringLiteral("10.20.30.1"));

    // An address the user typed stays.
    Probe().m_dlgIPSearch.m_strIP = QStringLiteral("10.20.5.5");
    InstallHostPicture(HostPicture::On("192.168.3.4"));
    Probe().RefreshHostAddress();
    EXPECT_EQ(Probe().m_strHostMask, QStringLiteral("255.255.255.0"));
    EXPECT_EQ(Probe().m_dlgIPSearch.m_strIP, QStringLiteral("10.20.5.5"));
}

TEST_F(MainDlgTest, SegmentTestMasksBothAddresses) {
    struct Case {
        const char* host;
        const char* mask;
        const char* device;
        bool inside;
    };
    const Case cases[] = {
        {"192.168.0.10", "255.255.255.0", "192.168.0.200", true},
        {"192.168.0.10", "255.255.255.0", "192.168.1.10", false},
        {"10.1.2.77", "255.255.0.0", "10.1.99.3", true},
        {"10.1.2.77", "255.255.0.0", "10.2.2.77", false},
        // Unknown mask: taken as /24.
        {"10.1.2.77", "", "10.1.2.200", true},
        {"10.1.2.77", "", "10.1.3.77", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.mask + " " + c.device);
        Probe().m_strHostIP = QString::fromLatin1(c.host);
        Probe().m_strHostMask = QString::fromLatin1(c.mask);
        EXPECT_EQ(Probe().IsInHostSegment(QString::fromLatin1(c.device)), c.inside);
    }
}

TEST_F(MainDlgTest, AboutBoxOpensFromTheSystemMenu) {
    QMenu* pMenu = Probe().GetSystemMenu();
    ASSERT_NE(pMenu, nullptr);
    const QList<QAction*> actions = pMenu->actions();
    ASSERT_GE(actions.size(), 2);
    QAction* pAbout = actions.back();
    EXPECT_EQ(pAbout->text(), QStringLiteral("&About Quillmont..."));
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());

    int nAboutId = 0;
    QString strCaption;
    PushModalResponder([&](CDialog& dlg) {
        nAboutId = dlg.GetTemplate().id;
        strCaption = dlg.GetWindowText();
        dlg.OnOK();
    });
    pAbout->trigger();
    EXPECT_EQ(nAboutId, IDD_ABOUTBOX);
    EXPECT_FALSE(strCaption.isEmpty());
    EXPECT_EQ(PendingModalResponders(), 0);

    // The command's low four bits are the system's own and do not matter.
    nAboutId = 0;
    PushModalResponder([&](CDialog& dlg) {
        nAboutId = dlg.GetTemplate().id;
        dlg.OnOK();
    });
    Dlg().OnSysCommand(IDM_ABOUTBOX | 0x3);
    EXPECT_EQ(nAboutId, IDD_ABOUTBOX);

    // Other commands do not open it.
    Dlg().OnSysCommand(0xF100);
    EXPECT_EQ(PendingModalResponders(), 0);
    ClearModalResponders();
}

TEST_F(MainDlgTest, AboutBoxNamesTheProductAndVersion) {
    const DialogTemplate& tmpl = AboutDialogTemplate();
    EXPECT_EQ(tmpl.id, IDD_ABOUTBOX);
    bool bVersion = false, bOk = false;
    for (const ControlTemplate& control : tmpl.controls) {
        // Name and version must stand together in one control; finding them in two different ones
        // does not count.
        bVersion = bVersion || (control.text.contains("QVL") && control.text.contains(QVL_VERSION));
        bOk = bOk || (control.id == IDOK && control.kind == ControlKind::DefPushButton);
    }
    EXPECT_TRUE(bVersion);
    EXPECT_TRUE(bOk);
}

// The dialog can end by OnClose, by the window's close box and by Esc. Each way needs a dialog
// that is still open, hence the rebuilds.
TEST_F(MainDlgTest, CloseStopsTheClockAndEndsTheDialog) {
    Dlg().SetTimer(TIMER_CLOCK, 1000);
    Dlg().OnClose();
    EXPECT_FALSE(Running(TIMER_CLOCK));
    EXPECT_FALSE(Dlg().IsOpen());
    // Closing counts as cancelling, so whoever ran the dialog sees IDCANCEL.
    EXPECT_EQ(Dlg().GetModalResult(), IDCANCEL);

    Build(HostPicture());
    Dlg().SetTimer(TIMER_CLOCK, 1000);
    Dlg().GetWidget()->close(); // the close box
    EXPECT_FALSE(Dlg().IsOpen());
    EXPECT_FALSE(Running(TIMER_CLOCK));

    Build(HostPicture());
    Dlg().OnCancel(); // Esc
    EXPECT_FALSE(Dlg().IsOpen());
}

TEST_F(MainDlgTest, EnterRunsSearchAndKeepsTheWindow) {
    int nOpened = 0;
    PushModalResponder([&](CDialog& dlg) {
        // nOpened keeps the template id of the dialog that opened, not a count, so the check below
        // also tells which dialog it was.
        nOpened = dlg.GetTemplate().id;
        dlg.OnCancel();
    });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key at once, and the search dialog has opened and been cancelled by
    // the time it returns. Enter must not end the main dialog as a default OK button would.
    QApplication::sendEvent(Dlg().GetWidget(), &enter);
    EXPECT_EQ(nOpened, IDD_SEARCH);
    EXPECT_TRUE(Dlg().IsOpen());
    ClearModalResponders();
}

namespace {

class CFakeSheet : public CWnd {
public:
    intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override {
        m_messages.push_back({message, wParam, lParam});
        return 0;
    }
    struct Message {
        unsigned message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::vector<Message> m_messages;
};

} // namespace

TEST_F(MainDlgTest, SetupSheetReceivesTheSelectedRowsReply) {
    CFakeSheet sheet;
    Probe().m_pSetupSheet = &sheet;
    Probe().m_nSelectedRow = 3;
    EXPECT_EQ(Dlg().SendMessage(WM_USER + 1), 1);
    ASSERT_EQ(sheet.m_messages.size(), 1u);
    EXPECT_EQ(sheet.m_messages[0].message, WM_USER + 3);
    EXPECT_EQ(sheet.m_messages[0].wParam, reinterpret_cast<uintptr_t>(Probe().m_byReply[3]));
    EXPECT_EQ(sheet.m_messages[0].lParam, reinterpret_cast<intptr_t>(&Probe().m_nSelectedRow));

    // No row selected (1000): there is no slot to hand over.
    Probe().m_nSelectedRow = 1000;
    EXPECT_EQ(Dlg().SendMessage(WM_USER + 1), 1);
    EXPECT_EQ(sheet.m_messages.size(), 1u);
    Probe().m_pSetupSheet = nullptr;
}

// Eleven rows and more bring the vertical scroll bar; all nine columns must still fit beside
// it, each wide enough for the longest text it shows, with no horizontal scroll bar.
TEST_F(MainDlgTest, AllNineColumnsFitBesideAVerticalScrollBar) {
    QTableWidget* pTable = List().GetTable();
    ASSERT_NE(pTable, nullptr);
    std::vector<Reply> replies;
    for (int i = 0; i < 12; ++i) {
        Reply r = ReplyAt(uint8_t(200 + i));
        r.name = {0xCC}; // the default name, QEV-C3XXX and the row number
        r.ip = {255, 255, 255, uint8_t(240 + i)};
        r.masterPort = 65535;
        replies.push_back(r);
    }
    ListDevices(replies);
    // The widest texts each column shows, a MAC of hexadecimal letters among them.
    List().SetItemText(0, 1, QStringLiteral("256"));
    List().SetItemText(0, 2, QStringLiteral("QEV-C3XXX256"));
    List().SetItemText(0, 3, QStringLiteral("DA-DB-DC-DD-DE-DF"));
    List().SetItemText(1, 4, QStringLiteral("Disable"));
    List().SetItemText(1, 7, QStringLiteral("Master"));
    List().SetItemText(0, 8, QStringLiteral("Disconnected"));
    List().SetItemText(1, 8, QStringLiteral("Connected"));
    Dlg().GetWidget()->show();
    QApplication::processEvents();

    EXPECT_TRUE(pTable->verticalScrollBar()->isVisible());
    EXPECT_FALSE(pTable->horizontalScrollBar()->isVisible());
    int nTotal = 0;
    for (int c = 0; c < pTable->columnCount(); ++c)
        nTotal += pTable->columnWidth(c);
    EXPECT_LE(nTotal, pTable->viewport()->width());
    for (int c = 1; c < pTable->columnCount(); ++c) {
        const int nWidth = pTable->columnWidth(c);
        pTable->resizeColumnToContents(c);
        EXPECT_GE(nWidth, pTable->columnWidth(c)) << "column " << c << " cuts its text";
        pTable->setColumnWidth(c, nWidth);
    }
}

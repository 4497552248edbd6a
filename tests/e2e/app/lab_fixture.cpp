#include "lab_fixture.h"

#include "platform/async_socket.h"
#include "platform/dialog.h"
#include "res/resource.h"
#include "setup/device_setup_main.h"

namespace qvle2e {

void LabMainDlgTest::SetUp() {
    std::string why;
    if (!InsideLab(&why))
        GTEST_SKIP() << why;
    ASSERT_FALSE(CAsyncSocket::IsLoopbackOnly()) << "QVL_LOOPBACK_ONLY is set in the lab";
    m_pDlg = std::make_unique<CMainDlg>();
    ASSERT_TRUE(m_pDlg->Create());
    // Start-up read the namespace's own interface: no notice, the lab's address and mask.
    EXPECT_TRUE(m_boxes.Calls().empty()) << Boxes();
    ASSERT_EQ(Probe().m_strHostIP, Lab().pcIp);
    ASSERT_EQ(Probe().m_strHostMask, Lab().pcNetmask);
    m_boxes.Clear();
}

// A responder that its test never used would otherwise answer the first dialog of the next test.
void LabMainDlgTest::TearDown() {
    ClearModalResponders();
    m_pDlg.reset();
}

void LabMainDlgTest::SetPeriods(int search, int reboot, int restore) {
    PushModalResponder([=](CDialog& dlg) {
        dlg.SetDlgItemText(IDC_EDIT_SEARCH_PERIOD, QString::number(search));
        dlg.SetDlgItemText(IDC_EDIT_REBOOT_PERIOD, QString::number(reboot));
        dlg.SetDlgItemText(IDC_EDIT_RESTORE_PERIOD, QString::number(restore));
        dlg.GetDlgItem(IDOK).Click();
    });
    Dlg().OnSetting();
    ASSERT_EQ(Probe().m_dlgSetting.m_nSearchPeriod, search);
    ASSERT_EQ(Probe().m_dlgSetting.m_nRebootPeriod, reboot);
    ASSERT_EQ(Probe().m_dlgSetting.m_nRestorePeriod, restore);
}

bool LabMainDlgTest::SearchRunning() {
    return Dlg().IsTimerRunning(TIMER_MULTICAST_SEARCH) ||
           Dlg().IsTimerRunning(TIMER_BROADCAST_SEARCH) || Dlg().IsTimerRunning(TIMER_IP_SEARCH);
}

bool LabMainDlgTest::Search(bool multicast, int timeoutMs) {
    const QString address = multicast ? Lab().group : Lab().broadcast;
    PushModalResponder([=](CDialog& dlg) {
        dlg.GetDlgItem(multicast ? IDC_RADIO_MULTICAST : IDC_RADIO_BROADCAST).Click();
        dlg.SetDlgItemText(multicast ? IDC_EDIT_MULTICAST_IP : IDC_EDIT_BROADCAST_IP, address);
        dlg.GetDlgItem(IDOK).Click();
    });
    Dlg().OnSearch();
    // Tested before the wait: if the command started no search, the wait would see no timer
    // running and report success at once.
    if (!SearchRunning())
        return false;
    return WaitUntil([this] { return !SearchRunning(); }, timeoutMs);
}

bool LabMainDlgTest::IPSearch(const QString& ip, int timeoutMs) {
    PushModalResponder([=](CDialog& dlg) {
        if (!ip.isEmpty())
            dlg.SetDlgItemText(IDC_EDIT_IP, ip);
        dlg.GetDlgItem(IDOK).Click();
    });
    Dlg().OnIPSearch();
    if (!Dlg().IsTimerRunning(TIMER_IP_SEARCH))
        return false;
    return WaitUntil([this] { return !SearchRunning(); }, timeoutMs);
}

bool LabMainDlgTest::SetUpRow(int row, const std::function<void(CDeviceSetupMain&)>& act) {
    bool opened = false;
    PushModalResponder([&opened, act](CDialog& dlg) {
        opened = true;
        auto& sheet = static_cast<CDeviceSetupMain&>(dlg);
        act(sheet);
        // When act has already closed the sheet, for example by clicking OK, there is nothing left
        // to cancel.
        if (sheet.IsOpen())
            sheet.OnCancel();
    });
    ClickRow(row);
    Dlg().OnDeviceSetup();
    return opened;
}

void LabMainDlgTest::AnswerPassword(const QString& text) {
    PushModalResponder([text](CDialog& dlg) {
        if (text.isEmpty()) {
            dlg.GetDlgItem(IDCANCEL).Click();
            return;
        }
        dlg.SetDlgItemText(1011, text);
        dlg.GetDlgItem(IDOK).Click();
    });
}

bool LabMainDlgTest::WaitForOperationAndSearch(int timeoutMs) {
    bool cleared = false;
    return WaitUntil(
        [&] {
            // Remembers that the list was empty once. The final search fills it again, so "empty
            // now" and "all timers stopped" need not hold together. It also keeps the wait from
            // succeeding before the operation has begun, while the old rows are still listed and
            // no timer runs.
            cleared = cleared || List().GetItemCount() == 0;
            return cleared && !Dlg().IsTimerRunning(TIMER_STATUS_POLL) &&
                   !Dlg().IsTimerRunning(TIMER_SETUP_REPLY) &&
                   !Dlg().IsTimerRunning(TIMER_RESET_ACK) &&
                   !Dlg().IsTimerRunning(TIMER_RESET_SEQUENCE) &&
                   !Dlg().IsTimerRunning(TIMER_RESEARCH_WAIT) && !SearchRunning();
        },
        timeoutMs);
}

int LabMainDlgTest::RowOfMac(const QString& mac) {
    for (int row = 0; row < List().GetItemCount(); ++row)
        if (List().GetItemText(row, 3) == mac)
            return row;
    return -1;
}

int LabMainDlgTest::RowOf(int index) {
    const std::vector<SimDevice> fleet = Devsim();
    // The MAC comes from the state file as it is now. An index past the fleet gives -1, the same
    // as a device that is not listed.
    return index < int(fleet.size()) ? RowOfMac(fleet[size_t(index)].current.mac) : -1;
}

std::vector<QString> LabMainDlgTest::Cells(int row) {
    // Column 0 is left out, so cells[0] is column 1, the order ExpectedCells() uses.
    std::vector<QString> cells;
    for (int column = 1; column <= 8; ++column)
        cells.push_back(List().GetItemText(row, column));
    return cells;
}

std::vector<int> LabMainDlgTest::AllButtons() {
    return {IDC_BUTTON_SETTING,      IDC_BUTTON_SEARCH,      IDC_BUTTON_IP_SEARCH,
            IDC_BUTTON_DEVICE_SETUP, IDC_BUTTON_WEB_BROWSER, IDC_BUTTON_RESTORE,
            IDC_BUTTON_REBOOT,       IDC_BUTTON_UPGRADE};
}

std::vector<int> LabMainDlgTest::EnabledButtons() {
    std::vector<int> ids;
    for (int id : AllButtons())
        if (Dlg().GetDlgItem(id).IsWindowEnabled())
            ids.push_back(id);
    return ids;
}

std::string LabMainDlgTest::Boxes() const {
    std::string text;
    for (const MessageBoxCall& call : m_boxes.Calls())
        text.append("[")
            .append(call.caption.toStdString())
            .append("] ")
            .append(call.text.toStdString())
            .append("\n");
    return text;
}

int LabMainDlgTest::CountBoxes(const QString& text, const QString& caption) const {
    int n = 0;
    for (const MessageBoxCall& call : m_boxes.Calls())
        n += call.text == text && call.caption == caption;
    return n;
}

std::vector<SimDevice> LabMainDlgTest::Devsim() {
    std::vector<SimDevice> devices;
    std::string error;
    // An unreadable state file marks the test as failed but does not stop it; the caller then gets
    // an empty fleet.
    EXPECT_TRUE(ReadDevsim(devices, &error)) << error;
    return devices;
}

// The result points into the caller's vector and is valid only as long as that vector lives
// unchanged.
const SimDevice* LabMainDlgTest::ByMac(const std::vector<SimDevice>& devices, const QString& mac) {
    for (const SimDevice& d : devices)
        if (d.current.mac == mac)
            return &d;
    return nullptr;
}

} // namespace qvle2e

#pragma once
// The real main dialog in the lab's PC namespace: real sockets, real timers, every modal
// question answered by the test responders; devsim answers from the device namespace.
#include "lab_support.h"

#include "app/main_dlg.h"
#include "gui/main_dlg_probe.h"
#include "platform/message_box.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class CDeviceSetupMain;

namespace qvle2e {

// The main dialog, built as the program builds it (Create runs OnInitDialog), with the host
// address and netmask read from the namespace's own interfaces.
class LabMainDlgTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CMainDlg& Dlg() { return *m_pDlg; }
    CMainDlgProbe Probe() { return CMainDlgProbe(*m_pDlg); }
    CDeviceListCtrl& List() { return Probe().m_listDevices; }

    // The Setting dialog, filled and closed with OK.
    void SetPeriods(int search, int reboot, int restore);
    // The Search command with the search dialog answered (broadcast or multicast to the lab's
    // address); waits for the search to end. False when it did not end within timeoutMs.
    bool Search(bool multicast, int timeoutMs = 30000);
    // The IP Search command for one address (empty: the address the dialog offers); waits for
    // it to end.
    bool IPSearch(const QString& ip, int timeoutMs = 10000);
    bool SearchRunning();

    // Device Setup on a row, the open sheet handled by act; closed with Esc when act left it
    // open. Returns whether the sheet was opened.
    bool SetUpRow(int row, const std::function<void(CDeviceSetupMain&)>& act);
    // The next password question answered with text; Cancel for an empty text.
    static void AnswerPassword(const QString& text);
    // From the check of a row to the end of the search the operation runs by itself: the list
    // is cleared, the operation's timers stop and the search ends.
    bool WaitForOperationAndSearch(int timeoutMs = 40000);

    int RowOfMac(const QString& mac);
    // The row of devsim's device `index` after a search, -1 when it is not listed.
    int RowOf(int index);
    std::vector<QString> Cells(int row);
    // A click on the row's name cell: the way a user checks a row.
    void ClickRow(int row) { Dlg().OnClickDeviceList(row, 2); }
    std::vector<int> EnabledButtons();
    static std::vector<int> AllButtons();
    QString Status() { return Dlg().GetDlgItemText(IDC_STATIC_STATUS); }
    // The recorded boxes as readable lines, for failure messages.
    std::string Boxes() const;
    int CountBoxes(const QString& text, const QString& caption) const;

    std::vector<SimDevice> Devsim();
    const SimDevice* ByMac(const std::vector<SimDevice>& devices, const QString& mac);

    CMessageBoxRecorder m_boxes; // before the dialog: start-up may show notices
    std::unique_ptr<CMainDlg> m_pDlg;
};

} // namespace qvle2e

// Streams a QString in gtest messages.
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}

#pragma once
// The setup sheet "Device Setup": one device's whole configuration on two pages, decoded from
// the reply the main dialog hands over when the sheet opens, and encoded by Submit into the
// 212-byte setup request that the main dialog sends after the sheet closed with IDOK.
//
// The four standard buttons are relabelled: OK "Submit", Cancel "Save" (command 2), Help
// "Password" (hidden), Apply "Load" (command 12321, always enabled). Esc and the close box
// close the sheet with IDCANCEL without saving. DoModal returns IDOK only after a complete
// Submit, 0 after a password failure.

#include "platform/property_sheet.h"
#include "protocol/config_codec.h"
#include "setup/config_item_access.h"
#include "setup/device_setup_network_page.h"
#include "setup/device_setup_serial_page.h"

#include <array>
#include <cstdint>
#include <string>

class CPasswordDlg;

constexpr unsigned WM_SETUP_SHEET_READY = WM_USER + 1; // sheet -> its owner, the main dialog
constexpr unsigned WM_SETUP_SHEET_REPLY = WM_USER + 3; // owner -> sheet: reply and row

constexpr int SETUP_REQUEST_LENGTH = 212;
constexpr int LAST_REPLY_LENGTH = 70;

// New Password as item 19 last encoded it; the password step reads it.
extern int g_nNewPassword;

class CDeviceSetupMain : public CPropertySheet, public IConfigItemAccess {
public:
    // owner receives WM_USER+1 when the sheet opens and answers with WM_USER+3.
    explicit CDeviceSetupMain(CWnd* owner = nullptr);

    int DoModal() override;
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    // Apply is Load here: it stays enabled whatever the pages report.
    void UpdateApplyButton() override {}
    intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    // WM_USER+3: wParam the stored reply, lParam the address of its row index (int).
    intptr_t OnConfigReply(uintptr_t wParam, intptr_t lParam);

    // IConfigItemAccess. SetConfigItemText refreshes both pages itself after every item.
    std::string GetConfigItemText(int i) override;
    int SetConfigItemText(const std::string& text, int i) override;
    std::string ReportedItemText(int i) override;
    void RefreshPages() override;
    CWnd* ItemAccessOwner() override { return this; }

    uint8_t m_bySetupRequest[SETUP_REQUEST_LENGTH] = {};
    CDeviceSetupNetworkPage m_pageNetwork;
    CDeviceSetupSerialPage m_pageSerial;
    int m_bDhcpDecoded = 0;
    uint8_t m_byLastReply[LAST_REPLY_LENGTH] = {};

private:
    // Submit's steps; each returns false when it stopped Submit (the sheet stays open).
    void Submit(CPasswordDlg& dlgPassword);
    bool CheckActivePage();
    bool CheckItemTexts();
    bool RefuseField(int i, const QString& message);
    // Save and Load: true when the password given matches the device's.
    bool PasswordGate(CPasswordDlg& dlgPassword);
    CPropertyPage* PageOf(int i);

    // The items as the device reported them: a Submit that leaves one alone sends it back even
    // where it holds what the control would not take typed (bytes in the name, a list index
    // the list does not have); only a change is held to the controls' limits.
    std::array<std::string, qvl::protocol::CONFIG_ITEM_COUNT> m_strReportedTexts;
};

#pragma once
// "Setting": the three wait periods of the operation timers.

#include "platform/dialog.h"

class CSettingDlg : public CDialog {
public:
    explicit CSettingDlg(CWnd* parent = nullptr);

    int m_nSearchPeriod;  // edit 1062, 5..1000, x 100 ms
    int m_nRebootPeriod;  // edit 1063, 10..1000, seconds
    int m_nRestorePeriod; // edit 1009, 10..1000, x 100 ms

    bool OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCancel() override;
};

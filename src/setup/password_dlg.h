#pragma once
// "Check Password" (dialog 142): asks for the device's password before Submit, Save and Load.
// A new one is made for every command, so each run starts with the sentinel in the edit.

#include "platform/dialog.h"
#include "protocol/config_record.h"

class CPasswordDlg : public CDialog {
public:
    explicit CPasswordDlg(CWnd* parent = nullptr);
    void DoDataExchange(CDataExchange* pDX) override;

    int m_nPassword = qvl::protocol::SENTINEL_PASSWORD;
};

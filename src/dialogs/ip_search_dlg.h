#pragma once
// "IP Searching": the address of the one device an IP search queries.

#include "platform/dialog.h"

#include <QString>

class CIPSearchDlg : public CDialog {
public:
    explicit CIPSearchDlg(CWnd* parent = nullptr);

    QString m_strIP;  // edit 1006, at most 15 characters
    unsigned m_nPort; // edit 1014 (hidden), 1024..65535

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // Closes only with a good address; an empty one is refused too.
    void OnOK() override;
    void OnCancel() override;
};

#pragma once
// "Searching": multicast or broadcast, where to send the query, multicast TTL and loopback.

#include "platform/dialog.h"

#include <QString>

class CSearchDlg : public CDialog {
public:
    explicit CSearchDlg(CWnd* parent = nullptr);

    QString m_strBroadcastIP;  // edit 1046, at most 15 characters
    unsigned m_nBroadcastPort; // edit 1047 (hidden), 1024..65535
    QString m_strMulticastIP;  // edit 1048, at most 15 characters
    unsigned m_nMulticastPort; // edit 1042 (hidden), 1024..65535
    unsigned m_nTTL;           // edit 1044, 1..128
    int m_nSearchMethod;       // radios 1040 Multicast (0), 1041 Broadcast (1)
    int m_bLoopback;           // check box 1043

    bool OnInitDialog() override;
    void OnMulticast();
    void OnBroadcast();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // Closes only with a good address for the chosen method.
    void OnOK() override;
    void OnCancel() override;
    void OnCommand(int id) override;
};

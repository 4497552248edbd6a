#pragma once
// "Firmware Upgrade": the production firmware path, the address a boot loader is to take
// when no device is checked, and the upgrade period. Path and address are loaded from
// fwupdate.dat at every opening and saved by "Upgrade Firmware"; the period stays in memory.

#include "platform/dialog.h"

#include <QString>

class CUpgradeDlg : public CDialog {
public:
    explicit CUpgradeDlg(CWnd* parent = nullptr);

    // The BOOTP file field holds the path's bytes (UTF-8), so the limit counts bytes.
    static constexpr int PATH_MAX_BYTES = 128;
    static constexpr int PERIOD_MIN = 10;
    static constexpr int PERIOD_MAX = 1000;

    CControl m_ipBootLoader; // 1137
    CControl m_iconBrowse;   // 1134, hidden: the browse button's icon
    CControl m_btnBrowse;    // 1136
    QString m_strFirmwarePath;
    int m_nUpgradePeriod = 10;  // seconds per device
    int m_bNoDeviceChecked = 0; // set by the Upgrade command before each opening

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnCommand(int id) override;
    void OnBrowseFirmware();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

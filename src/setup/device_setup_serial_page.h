#pragma once
// Page 1 of the setup sheet: serial port format, Modbus settings, the digital status words and
// the sixteen input channels. The members are those of SerialPageValues. The page has no
// handlers: what the device type leaves usable is decided in OnSetActive.

#include "platform/property_sheet.h"
#include "protocol/config_codec.h"

// Calls of the serial page's OnSetActive in this program run (never reset). The device-type
// rules apply from the third call on: the first two of a run come before any device was
// decoded into the page.
extern int g_nSerialPageActivations;

class CDeviceSetupSerialPage : public CPropertyPage, public qvl::protocol::SerialPageValues {
public:
    CDeviceSetupSerialPage();

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;

private:
    void ApplyDeviceTypeRules();
};

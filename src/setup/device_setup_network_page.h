#pragma once
// Page 0 of the setup sheet: network settings, mode, packet types, TCP options, the password
// change and the UID range table. The members are those of NetworkPageValues, which the
// decoder fills directly before it refreshes the page.

#include "platform/property_sheet.h"
#include "protocol/config_codec.h"

class CDeviceSetupNetworkPage : public CPropertyPage, public qvl::protocol::NetworkPageValues {
public:
    CDeviceSetupNetworkPage();

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    void OnCommand(int id) override;

    // Each reads the controls into the members first, then acts on the members.
    void OnServerMode();
    void OnClientMode();
    void OnTcp();
    void OnUdp();
    void OnMulticast();
    void OnBroadcast();
    void OnDhcpChange();

private:
    // TCP and UDP exclude each other: shows the pair the members now hold.
    void ShowPacketType();
    // The UID table's columns: start and end of rows 1..8, IP and port of rows 2..8.
    void EnableUidColumns(bool starts, bool ends, bool ips, bool ports);
};

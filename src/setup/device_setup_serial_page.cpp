#include "setup/device_setup_serial_page.h"

#include "res/resource.h"
#include "setup/page_exchange.h"

using namespace qvl::protocol;

int g_nSerialPageActivations = 0;

namespace {

// These groups are switched as a whole: types up to 1 use the serial lists, higher types the
// Modbus controls.
constexpr int SERIAL_LISTS[] = {IDC_LIST_BAUD_RATE, IDC_LIST_DATA_BITS, IDC_LIST_FLOW_CONTROL,
                                IDC_LIST_PARITY, IDC_LIST_STOP_BITS};
constexpr int MODBUS_CONTROLS[] = {IDC_LIST_POLLING,        IDC_LIST_SYSTEM_MODE,
                                   IDC_LIST_CHECKSUM,       IDC_EDIT_POWER_ON_OUTPUT,
                                   IDC_EDIT_SAFE_ON_OUTPUT, IDC_EDIT_SLAVE_ID};

} // namespace

CDeviceSetupSerialPage::CDeviceSetupSerialPage() : CPropertyPage(SetupSerialPageTemplate()) {}

void CDeviceSetupSerialPage::DoDataExchange(CDataExchange* pDX) {
    DDX_CBIndex(pDX, IDC_LIST_BAUD_RATE, m_nBaudRate);
    DDX_CBIndex(pDX, IDC_LIST_DATA_BITS, m_nDataBits);
    DDX_CBIndex(pDX, IDC_LIST_FLOW_CONTROL, m_nFlowControl);
    DDX_CBIndex(pDX, IDC_LIST_PARITY, m_nParity);
    DDX_CBIndex(pDX, IDC_LIST_STOP_BITS, m_nStopBits);
    DDX_CBIndex(pDX, IDC_LIST_POLLING, m_nPolling);
    DDX_CBIndex(pDX, IDC_LIST_SYSTEM_MODE, m_nSystemMode);
    DDX_CBIndex(pDX, IDC_LIST_CHECKSUM, m_nChecksum);
    DDX_ItemText(pDX, IDC_EDIT_POWER_ON_OUTPUT, m_strOutputPowerOn, ITEM_POWER_ON_OUTPUT);
    DDX_ItemText(pDX, IDC_EDIT_SAFE_ON_OUTPUT, m_strOutputSafeOn, ITEM_SAFE_ON_OUTPUT);
    DDX_ItemText(pDX, IDC_EDIT_DI_STATUS, m_strDiStatus, ITEM_DI_STATUS);
    DDX_ItemText(pDX, IDC_EDIT_DO_STATUS, m_strDoStatus, ITEM_DO_STATUS);
    DDX_ItemNumber(pDX, IDC_EDIT_SLAVE_ID, m_nSlaveId, ITEM_SLAVE_ID);
    for (int k = 0; k < DI_CHANNELS; ++k)
        DDX_ItemNumber(pDX, IDC_EDIT_CHANNEL_FIRST + k, m_nChannel[size_t(k)],
                       ITEM_CHANNEL_FIRST + k);
}

bool CDeviceSetupSerialPage::OnInitDialog() {
    FillList(GetDlgItem(IDC_LIST_BAUD_RATE), BAUD_RATE_ENTRIES);
    FillList(GetDlgItem(IDC_LIST_DATA_BITS), DATA_BITS_ENTRIES);
    FillList(GetDlgItem(IDC_LIST_PARITY), PARITY_ENTRIES);
    FillList(GetDlgItem(IDC_LIST_STOP_BITS), STOP_BITS_ENTRIES);
    FillList(GetDlgItem(IDC_LIST_FLOW_CONTROL), FLOW_CONTROL_ENTRIES);
    FillList(GetDlgItem(IDC_LIST_POLLING), POLLING_ENTRIES);
    FillList(GetDlgItem(IDC_LIST_SYSTEM_MODE), SYSTEM_MODE_ENTRIES);
    FillList(GetDlgItem(IDC_LIST_CHECKSUM), CHECKSUM_ENTRIES);
    CPropertyPage::OnInitDialog();
    UpdateData(false);
    return true;
}

// Type 1 and below keep the serial lists and lose the Modbus controls and all channels. Higher
// types lose the serial lists, and some lose more: type 2 polling and all channels, type 3 the two
// output fields. Type 4 keeps channels 1 to 4 and type 5 channels 1 to 8.
void CDeviceSetupSerialPage::ApplyDeviceTypeRules() {
    // The rules only disable, for the device now decoded: start again from what the window
    // had when it was created, so that a type shown at an earlier call of this opening (the
    // device of the previous opening) leaves nothing behind.
    auto enableChannels = [this](int first, int last, bool enable) { // channel numbers 1..16
        for (int k = first; k <= last; ++k)
            GetDlgItem(IDC_EDIT_CHANNEL_FIRST + k - 1).EnableWindow(enable);
    };
    EnableControls(*this, SERIAL_LISTS, true);
    EnableControls(*this, MODBUS_CONTROLS, true);
    enableChannels(1, DI_CHANNELS, true);

    EnableControls(*this, {IDC_EDIT_DI_STATUS, IDC_EDIT_DO_STATUS}, false);
    if (m_nDeviceType > 1) {
        EnableControls(*this, SERIAL_LISTS, false);
    } else {
        EnableControls(*this, MODBUS_CONTROLS, false);
        enableChannels(1, 16, false);
    }
    if (m_nDeviceType == 4)
        enableChannels(5, 16, false);
    if (m_nDeviceType == 2) {
        EnableControls(*this, {IDC_LIST_POLLING, IDC_EDIT_DI_STATUS}, false);
        enableChannels(1, 16, false);
    }
    if (m_nDeviceType == 5)
        enableChannels(9, 16, false);
    if (m_nDeviceType == 3)
        EnableControls(*this, {IDC_EDIT_POWER_ON_OUTPUT, IDC_EDIT_SAFE_ON_OUTPUT}, false);
}

bool CDeviceSetupSerialPage::OnSetActive() {
    // n is the count before this call: the first two calls see 0 and 1 and skip the rules, the
    // third sees 2 and applies them. Refreshes by the sheet call this method too, so they count as
    // well.
    const int n = g_nSerialPageActivations++;
    if (n >= 2)
        ApplyDeviceTypeRules();
    UpdateData(false);
    return CPropertyPage::OnSetActive();
}

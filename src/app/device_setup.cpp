// Device Setup: the setup sheet for the one checked device, then, on Submit and Yes, the setup
// operation that the timers carry on (status poll, setup request, acknowledgement, search).
#include "app/main_dlg.h"
#include "platform/message_box.h"

#include <cstring>

void CMainDlg::OnDeviceSetup() {
    m_nOperation = OPERATION_SETUP;
    SetProgress(0);
    CountCheckedRows();
    if (!TakeOneCheckedRow())
        return;
    UseRowAdapter(m_nSelectedRow);
    if (!SegmentCheck(RowIP(m_nSelectedRow))) {
        ShowStatus(QStringLiteral(" Idle"));
        return;
    }
    SetProgress(100);

    if (m_dlgDeviceSetup.DoModal() != IDOK) {
        m_listDevices.SetCheck(m_nSelectedRow, false);
        ShowStatus(QStringLiteral(" Idle"));
        SetProgress(0);
        return;
    }
    std::memcpy(m_bySetupRequest, m_dlgDeviceSetup.m_bySetupRequest, sizeof m_bySetupRequest);
    if (MessageBox(this,
                   QStringLiteral("This operation will cause the device to reboot.\r\nDo you want "
                                  "to proceed ?"),
                   QStringLiteral("Device Setup"), MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    ShowStatus(QStringLiteral(" Device setting ..."));
    StartSequence(qvl::ops::EOperation::Setup, {m_nSelectedRow});
}

void CMainDlg::OnDblClickDeviceList(int row, int /*column*/) {
    if (row < 0)
        return;
    m_nSelectedRow = row;
    m_listDevices.SetCheck(row, true);
    OnDeviceSetup();
}

#include "setup/device_setup_main.h"

#include "platform/message_box.h"
#include "protocol/config_checks.h"
#include "protocol/config_limits.h"
#include "protocol/message.h"
#include "res/resource.h"
#include "setup/page_exchange.h"
#include "setup/password_dlg.h"
#include "setup/settings_procedures.h"

#include <cstring>

using namespace qvl::protocol;

int g_nNewPassword = 0;

// The header sizes the request buffer with its own constant, so a change of the protocol's length
// must stop the build here instead of leaving the two lengths apart.
static_assert(SETUP_REQUEST_LENGTH == int(REQUEST_LENGTH));

namespace {

const QString CAPTION_ERROR_INFO = QStringLiteral("Error Info");
const QString TEXT_NAME =
    QStringLiteral("Device name must LESS THAN 11 LETTERS\n2. NO SPACES between the letters.");
const QString TEXT_PORT =
    QStringLiteral("Port number(s) should greater than 100 or smaller than 65535.");
const QString TEXT_PASSWORD = QStringLiteral("Password Error !!");
const QString CAPTION_PASSWORD = QStringLiteral("Password Check Error");

// What the address message calls the field of item i.
QString AddressFieldName(int i) {
    switch (i) {
    case ITEM_DYNAMIC_IP:
        return QStringLiteral("Listening IP (DHCP)");
    case ITEM_STATIC_IP:
        return QStringLiteral("Listening IP");
    case ITEM_CLIENT_IP:
        return QStringLiteral("Client/Slave IP Address (UID row 1)");
    case ITEM_NETMASK:
        return QStringLiteral("Netmask");
    case ITEM_GATEWAY:
        return QStringLiteral("Gateway");
    case ITEM_DNS:
        return QStringLiteral("DNS Server");
    default:
        // Row 1 of the table is the client IP above, so the numbered items begin at row 2:
        // ITEM_UID_IP_FIRST gives 0 + 2 = 2, the item after it gives 3.
        return QStringLiteral("Client/Slave IP Address (UID row %1)")
            .arg(i - ITEM_UID_IP_FIRST + 2);
    }
}

} // namespace

CDeviceSetupMain::CDeviceSetupMain(CWnd* owner) : CPropertySheet(QString(), owner) {
    // The order fixes the page indices: SetActivePage(0) means the network page and
    // SetActivePage(1) the serial page throughout this class.
    AddPage(&m_pageNetwork);
    AddPage(&m_pageSerial);
}

int CDeviceSetupMain::DoModal() {
    // Every opening starts on the network page, whichever page the last one ended on.
    SetActivePage(0);
    return CPropertySheet::DoModal();
}

bool CDeviceSetupMain::OnInitDialog() {
    const bool bResult = CPropertySheet::OnInitDialog();
    CControl ctl = GetDlgItem(IDOK);
    ctl.SetWindowText(QStringLiteral("Submit"));
    ctl = GetDlgItem(IDCANCEL);
    ctl.SetWindowText(QStringLiteral("Save"));
    ctl = GetDlgItem(IDHELP);
    ctl.SetWindowText(QStringLiteral("Password"));
    ctl.ShowWindow(false);
    ctl = GetDlgItem(ID_APPLY_NOW);
    ctl.SetWindowText(QStringLiteral("Load"));
    ctl.EnableWindow(true);

    // Both pages are activated once before the decode, which the owner runs synchronously.
    SetActivePage(1);
    SetActivePage(0);
    // SendMessage returns only when the owner has handled the message, so a reply sent from that
    // handler reaches OnConfigReply, and fills the pages, before this function returns.
    if (CWnd* pOwner = GetParent())
        pOwner->SendMessage(WM_SETUP_SHEET_READY, 0, 0);
    return bResult;
}

intptr_t CDeviceSetupMain::WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_SETUP_SHEET_REPLY)
        return OnConfigReply(wParam, lParam);
    return CPropertySheet::WindowProc(message, wParam, lParam);
}

intptr_t CDeviceSetupMain::OnConfigReply(uintptr_t wParam, intptr_t lParam) {
    const auto* pReply = reinterpret_cast<const uint8_t*>(wParam);
    const auto* pRow = reinterpret_cast<const int*>(lParam);
    if (!pReply || !pRow)
        return 0;
    const DecodeOutcome outcome =
        DecodeConfigReply(pReply, *pRow, m_pageNetwork, m_pageSerial, m_bDhcpDecoded);
    if (outcome.m_bDecoded) {
        for (int i = 0; i < CONFIG_ITEM_COUNT; ++i)
            m_strReportedTexts[std::size_t(i)] = ConfigItemText(i, m_pageNetwork, m_pageSerial);
        // The refresh shows the listening-IP edit that the decoded DHCP item calls for.
        RefreshPages();
    }
    std::memcpy(m_byLastReply, pReply, sizeof m_byLastReply);
    return 1;
}

// Calls the pages' OnSetActive directly, which reloads their controls from the members without
// changing the page on view. Each call also counts as an activation of the serial page.
void CDeviceSetupMain::RefreshPages() {
    if (!m_pageNetwork.HasWindow())
        return;
    m_pageNetwork.OnSetActive();
    m_pageSerial.OnSetActive();
    // Server mode enables this edit, and OnDhcpChange disables it again only for a DHCP index
    // other than 0, so it is disabled here for every case.
    m_pageNetwork.GetDlgItem(IDC_EDIT_DYNAMIC_IP).EnableWindow(false);
}

void CDeviceSetupMain::OnCommand(int id) {
    CPasswordDlg dlgPassword(this);
    switch (id) {
    case IDOK:
        Submit(dlgPassword);
        break;
    // The empty case keeps the command of the hidden button from reaching the base class.
    case IDHELP:
        break;
    case IDCANCEL:
        if (PasswordGate(dlgPassword))
            SaveSettingsFile(*this);
        break;
    case ID_APPLY_NOW:
        if (PasswordGate(dlgPassword))
            LoadSettingsFile(*this);
        // Load, not Apply: it stays available whatever the pages report.
        GetDlgItem(ID_APPLY_NOW).EnableWindow(true);
        break;
    default:
        CPropertySheet::OnCommand(id);
        break;
    }
}

// Cancelling the dialog returns false without a message, while a wrong number shows the error
// first. There is no second try: the user has to press Save or Load again.
bool CDeviceSetupMain::PasswordGate(CPasswordDlg& dlgPassword) {
    if (dlgPassword.DoModal() != IDOK)
        return false;
    if (dlgPassword.m_nPassword != m_pageNetwork.m_wDevicePassword) {
        MessageBox(this, TEXT_PASSWORD, CAPTION_PASSWORD, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

// Gives null for an unknown item number and for an item that belongs to neither page, so callers
// must test the result.
CPropertyPage* CDeviceSetupMain::PageOf(int i) {
    const ConfigItem* pItem = FindConfigItem(i);
    if (!pItem)
        return nullptr;
    if (pItem->m_nPage == ConfigPage::Network)
        return &m_pageNetwork;
    if (pItem->m_nPage == ConfigPage::Serial)
        return &m_pageSerial;
    return nullptr;
}

bool CDeviceSetupMain::CheckActivePage() {
    // What the user typed last has not been through the page's limits yet, and a settings
    // file may have put a number out of its range into the page that is not shown: both
    // pages are checked, the active one first, so nothing out of range is ever encoded.
    CPropertyPage* pActive = GetActivePage();
    if (pActive && pActive->HasWindow() && !pActive->UpdateData(true))
        return false;
    // A page without a window has no controls to check and is skipped. The first page that fails
    // is brought to the front, so the user sees where the refused value is.
    for (int n = 0; n < GetPageCount(); ++n) {
        CPropertyPage* pPage = GetPage(n);
        if (pPage == pActive || !pPage->HasWindow() || pPage->UpdateData(true))
            continue;
        SetActivePage(pPage);
        return false;
    }
    return true;
}

// The result is false in every case, so that a check can report the field and stop Submit in one
// return statement.
bool CDeviceSetupMain::RefuseField(int i, const QString& message) {
    CPropertyPage* pPage = PageOf(i);
    if (pPage && GetActivePage() != pPage)
        SetActivePage(pPage);
    MessageBox(this, message, CAPTION_ERROR_INFO, MB_OK | MB_ICONERROR);
    // The page is tested again because the switch above may not have taken place. FindConfigItem
    // cannot be null here, since PageOf returned a page for the same item.
    if (pPage && GetActivePage() == pPage) {
        CControl ctl = pPage->GetDlgItem(FindConfigItem(i)->Control());
        // The listening-IP edit that does not fit the DHCP choice is hidden, and other fields may
        // be disabled; neither can usefully take the focus. SetSel(0, -1) selects the whole text
        // for retyping.
        if (ctl.IsWindowVisible() && ctl.IsWindowEnabled()) {
            ctl.SetFocus();
            ctl.SetSel(0, -1);
        }
    }
    return false;
}

bool CDeviceSetupMain::CheckItemTexts() {
    const QString strName = m_pageNetwork.GetDlgItemText(IDC_EDIT_DEVICE_NAME);
    const ConfigCheck check =
        CheckConfigTexts([this](int i) { return GetConfigItemText(i); },
                         std::u16string_view(reinterpret_cast<const char16_t*>(strName.utf16()),
                                             std::size_t(strName.size())),
                         [this](int i) { return ReportedItemText(i); });
    const int i = check.m_nItem;
    switch (check.m_nFault) {
    case ConfigFault::None:
        return true;
    case ConfigFault::Name:
        MessageBox(this, TEXT_NAME, CAPTION_ERROR_INFO, MB_OK | MB_ICONERROR);
        return false;
    case ConfigFault::Port:
        MessageBox(this, TEXT_PORT, QStringLiteral("Searching Result"), MB_OK | MB_ICONINFORMATION);
        return false;
    case ConfigFault::Address:
        return RefuseField(i, QStringLiteral("%1 must be an IPv4 address: four numbers from 0 to "
                                             "255 separated by dots.")
                                  .arg(AddressFieldName(i)));
    case ConfigFault::Netmask:
    case ConfigFault::StaticAddress:
        return RefuseField(
            i, QStringLiteral("%1 must be %2.")
                   .arg(AddressFieldName(i), QString::fromStdString(AcceptedValuesText(i))));
    case ConfigFault::Value:
        break;
    }
    // Reached only by a value that came past the page's own exchange (a list left with no
    // selection where the device had one, a text longer than its edit takes).
    return RefuseField(
        i, QStringLiteral("The %1 shown is not one the setting offers: %2.")
               .arg(QString::fromLatin1(FindConfigItem(i)->m_strMeaning.data(),
                                        qsizetype(FindConfigItem(i)->m_strMeaning.size())),
                    QString::fromStdString(AcceptedValuesText(i))));
}

void CDeviceSetupMain::Submit(CPasswordDlg& dlgPassword) {
    // Cleared before the checks, so a Submit that stops early leaves no bytes of an earlier
    // attempt in the buffer.
    std::memset(m_bySetupRequest, 0, sizeof m_bySetupRequest);
    if (!CheckActivePage() || !CheckItemTexts())
        return;
    const bool bBuilt = BuildSetupRequest(
        m_bySetupRequest, [this](int i) { return GetConfigItemText(i); }, m_byLastReply,
        m_pageNetwork.m_wDevicePassword, g_nNewPassword,
        [&]() -> std::optional<int> {
            // An empty optional tells a cancelled dialog apart from every number that can be
            // entered, 0 included.
            if (dlgPassword.DoModal() != IDOK)
                return std::nullopt;
            return dlgPassword.m_nPassword;
        });
    if (!bBuilt) {
        MessageBox(this, TEXT_PASSWORD, CAPTION_PASSWORD, MB_OK | MB_ICONERROR);
        // Closed, but not with IDOK: nothing is sent.
        SetModalResult(0);
        DefaultCommand(IDOK);
        // The default handling may have left the sheet open, and this path has to end it in any
        // case.
        if (IsOpen())
            EndDialog(0);
        return;
    }
    // The result is set first, because the default handling that follows may close the sheet.
    SetModalResult(IDOK);
    DefaultCommand(IDOK);
}

// An unknown item, a decoding-only item and an item without a page all give an empty text.
// Otherwise the control is read, so typed text counts even before UpdateData has moved it into the
// members.
std::string CDeviceSetupMain::GetConfigItemText(int i) {
    const ConfigItem* pItem = FindConfigItem(i);
    if (!pItem || pItem->m_bDecodingOnly)
        return {};
    CPropertyPage* pPage = PageOf(i);
    if (!pPage)
        return {};
    // The device password and the firmware version: what the page holds, not a control's text.
    if (pItem->m_bHeldValue || !pPage->HasWindow())
        return ConfigItemText(i, m_pageNetwork, m_pageSerial);
    CControl ctl = pPage->GetDlgItem(pItem->Control());
    switch (pItem->m_nTextKind) {
    case TextKind::ModeRadio:
        // Anything but Server/Master, no selection included, is client mode.
        return ctl.GetCheck() == 1 ? "0" : "1";
    case TextKind::ListIndex:
        // The index goes out unchanged: the third entry gives "2", and a list without a selection
        // gives its negative index.
        return std::to_string(ctl.GetCurSel());
    // Here the text of the chosen entry is the value, not its index. Without a selection there is
    // no entry to read, so the text is empty.
    case TextKind::KeepAliveList: {
        const int nSel = ctl.GetCurSel();
        return nSel < 0 ? std::string() : ToLatin1(ctl.GetLBText(nSel));
    }
    case TextKind::CheckBox:
        return ctl.GetCheck() == 1 ? "1" : "0";
    case TextKind::NoText:
        return {};
    default:
        return ToLatin1(ctl.GetWindowText());
    }
}

std::string CDeviceSetupMain::ReportedItemText(int i) {
    return i >= 0 && i < CONFIG_ITEM_COUNT ? m_strReportedTexts[std::size_t(i)] : std::string();
}

// Changes the page members, not the controls, and hands back the result of TakeConfigItemText
// unchanged.
int CDeviceSetupMain::SetConfigItemText(const std::string& text, int i) {
    const int nTaken = TakeConfigItemText(text, i, m_pageNetwork, m_pageSerial, m_bDhcpDecoded);
    // The refresh also shows the listening-IP edit that the DHCP item now held calls for.
    RefreshPages();
    return nTaken;
}

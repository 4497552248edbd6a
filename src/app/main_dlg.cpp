#include "app/main_dlg.h"

#include "app/about_dlg.h"
#include "net/broadcast_socket.h"
#include "net/multicast_socket.h"
#include "net/unicast_socket.h"
#include "platform/async_socket.h"
#include "platform/host_address.h"
#include "platform/message_box.h"
#include "protocol/message.h"
#include "res/resource.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QTableWidget>
#include <QWidget>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

namespace {

// With no adapter carrying the host address the mask is unknown. The devices ship with
// /24 and the BOOTP reply hands it out, so /24 is the narrowest common LAN: devices beyond
// the host's /24 still get the segment warning.
constexpr uint32_t UNKNOWN_HOST_MASK = 0xFFFFFF00; // host byte order

struct DeviceColumn {
    const char* heading;
    int width;
};
// Each wide enough for its longest text with the cell's margins and grid line ("Disconnected",
// a default name of row 256, a MAC of hexadecimal letters, a full IPv4 address), and all
// together within the list beside its vertical scroll bar.
constexpr DeviceColumn DEVICE_COLUMNS[DEVICE_COLUMN_COUNT] = {
    {"", 20},   {"NO.", 30},  {"Device Name", 101}, {"MAC Address", 139}, {"DHCP", 48},
    {"IP", 96}, {"Port", 41}, {"Mode", 45},         {"Status", 78},
};

// The close box (and the window manager's close) ends the dialog through OnClose, which
// stops the clock first; Esc stays with OnCancel.
class CCloseFilter : public QObject {
public:
    // The watched window is also the QObject parent, so the filter is deleted with it and parent()
    // is enough to recognise its events.
    CCloseFilter(QObject* parent, std::function<bool()> onClose)
        : QObject(parent), m_fnOnClose(std::move(onClose)) {}

protected:
    // A true result consumes the close event, so the widget does not close by itself; false lets
    // the event go on to it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched == parent())
            return m_fnOnClose();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_fnOnClose;
};

} // namespace

CMainDlg::CMainDlg(CWnd* parent)
    : CDialog(MainDialogTemplate(), parent), m_dlgSearch(this), m_dlgIPSearch(this),
      m_dlgSetting(this), m_dlgDeviceSetup(this), m_dlgUpgrade(this),
      m_pSetupSheet(&m_dlgDeviceSetup), m_strStatus(""),
      m_hIcon(LoadIconFile(QStringLiteral(":/res/icon128.png"))) {
    // These arrays have no initialiser in the class. The marker is -1 because 0 is a valid row
    // number and a possible length.
    std::fill(std::begin(m_nReplyLen), std::end(m_nReplyLen), -1);
    std::fill(std::begin(m_nResetArray), std::end(m_nResetArray), -1);
    std::fill(std::begin(m_nRebootArray), std::end(m_nRebootArray), -1);
    std::fill(std::begin(m_nUpgradeArray), std::end(m_nUpgradeArray), -1);
    // The sink is a private base, so the conversion has to be written here, inside a member;
    // std::make_unique could not make it on its own.
    m_pFirmwareDriver = std::make_unique<qvl::firmware::CFirmwareDriver>(
        static_cast<qvl::firmware::IFirmwareRunSink&>(*this));
}

CMainDlg::~CMainDlg() {
    // A run still going reports to nobody once the window is gone.
    m_pFirmwareDriver->Cancel();
}

void CMainDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_STATIC_STATUS, m_strStatus);
}

bool CMainDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    QWidget* pWidget = GetWidget();

    // System menu.
    const QString strAbout = LoadResString(IDS_ABOUTBOX);
    m_pSysMenu = new QMenu(pWidget);
    m_pSysMenu->setObjectName(QStringLiteral("systemMenu"));
    QObject::connect(m_pSysMenu->addAction(QStringLiteral("Mi&nimize")), &QAction::triggered,
                     pWidget, [this] { OnSysCommand(SC_MINIMIZE); });
    QObject::connect(m_pSysMenu->addAction(QStringLiteral("&Close")), &QAction::triggered, pWidget,
                     [this] { OnSysCommand(SC_CLOSE); });
    if (!strAbout.isEmpty()) {
        m_pSysMenu->addSeparator();
        QAction* pAbout = m_pSysMenu->addAction(strAbout);
        pAbout->setData(IDM_ABOUTBOX);
        QObject::connect(pAbout, &QAction::triggered, pWidget,
                         [this] { OnSysCommand(IDM_ABOUTBOX); });
    }
    pWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        pWidget, &QWidget::customContextMenuRequested, pWidget, [this, pWidget](const QPoint& pos) {
            // Only the background, the group boxes, the labels and the banner.
            QWidget* pChild = pWidget->childAt(pos);
            if (pChild && !qobject_cast<QLabel*>(pChild) && !qobject_cast<QGroupBox*>(pChild))
                return;
            ShowSystemMenu(pWidget->mapToGlobal(pos));
        });
    for (const QKeySequence& key :
         {QKeySequence(Qt::ALT | Qt::Key_Space), QKeySequence(Qt::Key_Menu)}) {
        auto* pShortcut = new QShortcut(key, pWidget);
        QObject::connect(pShortcut, &QShortcut::activated, pWidget, [this, pWidget, key] {
            // The Menu key on the list opens the list's own menu at its selected row.
            if (key == QKeySequence(Qt::Key_Menu) && ListHasFocus())
                ShowListMenu(ListMenuPosition());
            else
                ShowSystemMenu(pWidget->mapToGlobal(QPoint(0, 0)));
        });
    }
    auto* pListKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), pWidget);
    QObject::connect(pListKey, &QShortcut::activated, pWidget, [this] {
        if (ListHasFocus())
            ShowListMenu(ListMenuPosition());
    });

    pWidget->installEventFilter(new CCloseFilter(pWidget, [this] {
        if (!IsOpen())
            return false;
        OnClose();
        return true;
    }));

    pWidget->setWindowIcon(m_hIcon);
    m_dlgDeviceSetup.SetWindowText(QStringLiteral("Device Setup"));

    m_nTimerHandle[TIMER_CLOCK] = SetTimer(TIMER_CLOCK, 1000);
    m_nElapsedHour = m_nElapsedMin = m_nElapsedSec = 0;

    EnableButtons(
        {IDC_BUTTON_DEVICE_SETUP, IDC_BUTTON_WEB_BROWSER, IDC_BUTTON_RESTORE, IDC_BUTTON_REBOOT},
        false);

    m_listDevices.Attach(qobject_cast<QTableWidget*>(GetDlgItem(IDC_DEVICE_LIST).widget()), this);
    m_listDevices.SetHeaderClickable(false);
    m_listDevices.SetRedraw(false);
    for (int i = 0; i < int(std::size(DEVICE_COLUMNS)); ++i)
        m_listDevices.InsertColumn(i, QString::fromLatin1(DEVICE_COLUMNS[i].heading), LVCFMT_CENTER,
                                   DEVICE_COLUMNS[i].width, i);
    m_listDevices.SetRedraw(true);
    m_listDevices.SetCheckMode(1);
    m_listDevices.SetGridLines(true);
    m_listDevices.SetBkColor(m_clrListBk);
    QObject::connect(&m_listDevices, &CDeviceListCtrl::clicked, pWidget,
                     [this](int row, int column) { OnClickDeviceList(row, column); });
    QObject::connect(&m_listDevices, &CDeviceListCtrl::doubleClicked, pWidget,
                     [this](int row, int column) { OnDblClickDeviceList(row, column); });
    CreateListMenu();

    m_strAdapterSaved = LoadAdapterChoice();
    bool bAdaptersRead = true;
    const bool bFound = ReadHostAddress(&bAdaptersRead);
    if (!bAdaptersRead)
        AfxMessageBox(QStringLiteral("Call to GetAdaptersInfo failed!"),
                      MB_OK | MB_ICONEXCLAMATION);
    if (!bFound)
        AfxMessageBox(QStringLiteral("Fail to Get Velmor Device Info!"),
                      MB_OK | MB_ICONEXCLAMATION);
    m_dlgIPSearch.m_strIP = IPSearchDefault(m_strHostIP, m_dlgIPSearch.m_strIP);

    m_pMulticastSocket = std::make_unique<CMulticastSocket>();
    m_bMulticastCreated = 0;
    m_pBroadcastSocket = std::make_unique<CBroadcastSocket>();
    m_bBroadcastCreated = 0;
    m_pMulticastSocket->SetKeyOf(&DeviceMacKey);
    m_pBroadcastSocket->SetKeyOf(&DeviceMacKey);
    m_pUnicastSocket = std::make_unique<CUnicastSocket>();
    m_bUnicastCreated = 0;
    m_pUnicastSocket->SetSendInterface(InterfaceIndex(m_strHostAdapter));
    CreateAdapterDisplay();
    NoticeGoneAdapter();

    m_strStatus = QStringLiteral(" Idle");
    m_nSelectedRow = NO_ROW;
    m_nRowCount = 0;

    m_nResetRemaining = 0;
    std::fill(std::begin(m_nResetArray), std::end(m_nResetArray), -1);
    m_nRebootRemaining = 0;
    std::fill(std::begin(m_nRebootArray), std::end(m_nRebootArray), -1);
    m_nTimerHandle[TIMER_REBOOT_WAIT] = 0;
    m_nUpgradeArrayCount = 0;
    m_nUpgradeRemaining = 0;
    std::fill(std::begin(m_nUpgradeArray), std::end(m_nUpgradeArray), -1);

    m_ctlProgress = GetDlgItem(IDC_PROGRESS);
    m_ctlProgress.SetRange(0, 1000);
    UpdateData(false);
    return true;
}

void CMainDlg::OnSysCommand(unsigned id, intptr_t /*param*/) {
    // The low four bits are masked off, so 0xF063 is handled as SC_CLOSE (0xF060). A command id
    // with any of these bits set could not match a case.
    switch (id & 0xFFF0) {
    case IDM_ABOUTBOX: {
        CAboutDlg dlgAbout(this);
        dlgAbout.DoModal();
        break;
    }
    case SC_MINIMIZE:
        if (QWidget* pWidget = GetWidget())
            pWidget->showMinimized();
        break;
    case SC_CLOSE:
        OnClose();
        break;
    default:
        break;
    }
}

QMenu* CMainDlg::GetSystemMenu() const {
    return m_pSysMenu;
}

void CMainDlg::ShowSystemMenu(const QPoint& globalPos) {
    if (m_pSysMenu)
        m_pSysMenu->popup(globalPos);
}

// The run is cancelled first, so that it does not report to a dialog that is ending.
void CMainDlg::OnClose() {
    m_pFirmwareDriver->Cancel();
    KillTimer(TIMER_CLOCK);
    EndDialog(IDCANCEL);
}

void CMainDlg::OnOK() {}

void CMainDlg::OnCancel() {
    m_pFirmwareDriver->Cancel();
    EndDialog(IDCANCEL);
}

// The sheet gets addresses inside this dialog, not copies: the bytes of the selected slot and
// m_nSelectedRow itself. The slot's content changes when EmptyDeviceTable or StoreReply writes to
// it. The length is not passed on, and the result is 1 even when there was nothing to hand over.
intptr_t CMainDlg::OnSetupSheetInit(uintptr_t /*wParam*/, intptr_t /*lParam*/) {
    // Only a listed row has a slot to hand over; 1000 means no row.
    if (m_pSetupSheet && m_nSelectedRow >= 0 && m_nSelectedRow < DEVICE_SLOTS)
        m_pSetupSheet->SendMessage(WM_SETUP_SHEET_DATA,
                                   reinterpret_cast<uintptr_t>(m_byReply[m_nSelectedRow]),
                                   reinterpret_cast<intptr_t>(&m_nSelectedRow));
    return 1;
}

intptr_t CMainDlg::WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_SETUP_SHEET_INIT)
        return OnSetupSheetInit(wParam, lParam);
    return CDialog::WindowProc(message, wParam, lParam);
}

// Both addresses are masked in network byte order, hence htonl on the fallback constant. With a
// mask of 0xFFFFFF00 the last group drops out: hosts 10 and 200 of one network match, while a
// difference in the third group does not.
bool CMainDlg::IsInHostSegment(const QString& deviceAddress) const {
    const uint32_t mask =
        m_strHostMask.isEmpty() ? htonl(UNKNOWN_HOST_MASK) : InetAddr(m_strHostMask);
    return (InetAddr(deviceAddress) & mask) == (InetAddr(m_strHostIP) & mask);
}

// Reads the adapters, resolves the remembered choice against them and then settles on one host
// address. m_adapterChoice is replaced even when the result is false; the host address, mask and
// adapter name are not.
bool CMainDlg::ReadHostAddress(bool* adaptersRead) {
    std::vector<AdapterInfo> table;
    GetAdaptersInfo(table);
    m_adapterChoice = ResolveAdapterChoice(table, m_strAdapterSaved);
    // A named choice that is there gives the host; otherwise the default, as ever.
    HostAddress host;
    if (m_adapterChoice.kind == AdapterChoice::ONE && !m_adapterChoice.fellBack &&
        !m_strAdapterSaved.isEmpty()) {
        host = {m_adapterChoice.adapters[0].ipAddress, m_adapterChoice.adapters[0].ipMask};
        if (adaptersRead)
            *adaptersRead = true;
    } else {
        host = GetHostAddress(adaptersRead);
    }
    if (host.ip.isEmpty())
        return false;
    m_strHostIP = host.ip;
    m_strHostMask = host.mask;
    // The name is cleared first, so that an address found on no listed adapter leaves it empty
    // instead of naming the previous one. If several adapters match, the last one counts. In
    // loopback-only mode an adapter need not be able to carry replies.
    m_strHostAdapter.clear();
    for (const AdapterInfo& a : table)
        if (a.ipAddress == host.ip && (CanCarryReplies(a) || CAsyncSocket::IsLoopbackOnly()))
            m_strHostAdapter = a.name;
    return true;
}

// Each dot moves the group before it into the result, and the first dot replaces the old text. For
// a host a.b.c.7 the result grows from "a." to "a.b." to "a.b.c."; the 7 is never followed by a
// dot and is dropped, which gives a.b.c.1.
QString CMainDlg::IPSearchDefault(const QString& hostIP, const QString& before) {
    // The host's own network: every dotted group but the last, then "1".
    QString strDefault = before;
    QString strGroup;
    bool bFirstDot = true;
    for (QChar ch : hostIP) {
        if (ch == QLatin1Char('.')) {
            if (bFirstDot)
                strDefault = strGroup + QLatin1Char('.');
            else
                strDefault += strGroup + QLatin1Char('.');
            bFirstDot = false;
            strGroup.clear();
        } else {
            strGroup += ch;
        }
    }
    return strDefault + QLatin1Char('1');
}

// The text is kept in m_strStatus as well, because DoDataExchange works from that member and would
// otherwise bring back an older status.
void CMainDlg::ShowStatus(const QString& status) {
    m_strStatus = status;
    SetDlgItemText(IDC_STATIC_STATUS, m_strStatus);
}

void CMainDlg::EnableButtons(std::initializer_list<int> ids, bool enable) {
    for (int id : ids) {
        GetDlgItem(id).EnableWindow(enable);
        // The adapter is changed only while a search could start.
        if (id == IDC_BUTTON_SEARCH && m_pAdapterBox)
            m_pAdapterBox->setEnabled(enable);
    }
}

// The list contains IDC_BUTTON_SEARCH, so the adapter box is switched along with the buttons.
void CMainDlg::EnableAllButtons(bool enable) {
    EnableButtons({IDC_BUTTON_SETTING, IDC_BUTTON_SEARCH, IDC_BUTTON_IP_SEARCH,
                   IDC_BUTTON_DEVICE_SETUP, IDC_BUTTON_WEB_BROWSER, IDC_BUTTON_RESTORE,
                   IDC_BUTTON_REBOOT, IDC_BUTTON_UPGRADE},
                  enable);
}

void CMainDlg::SetProgress(int pos) {
    m_ctlProgress.SetPos(pos);
}

void CMainDlg::EmptyDeviceTable() {
    std::fill(std::begin(m_nReplyLen), std::end(m_nReplyLen), -1);
    std::memset(m_byReply, 0xCC, sizeof m_byReply);
    m_bDeviceTableFilled = true;
    std::fill(std::begin(m_strRowAdapter), std::end(m_strRowAdapter), QString());
    // The list is emptied with the table: its conflicts go with it.
    m_strListConflicts.clear();
    ShowAdapterNote(m_strAdapterNote);
}

// The caller must pass a row from 0 to 255 and a length that is not negative.
void CMainDlg::StoreReply(int row, const uint8_t* bytes, int length) {
    if (!m_bDeviceTableFilled) {
        std::memset(m_byReply, 0xCC, sizeof m_byReply);
        m_bDeviceTableFilled = true;
    }
    // A slot is MAX_DATAGRAM bytes wide. A longer reply is cut to that, and the stored length is
    // the cut one.
    const int n = std::min(length, int(qvl::protocol::MAX_DATAGRAM));
    m_nReplyLen[row] = n;
    std::memcpy(m_byReply[row], bytes, std::size_t(n));
}

QString CMainDlg::RowIP(int row) const {
    return m_listDevices.GetItemText(row, COLUMN_IP);
}

// Rows count from 0 but are shown from 1: row 2 reads "Device NO.3". The ending follows the number
// directly, so it has to bring its own leading space.
void CMainDlg::ShowDeviceMessage(int row, const QString& ending, const QString& caption) {
    MessageBox(this, QStringLiteral("Device NO.") + QString::number(row + 1) + ending, caption,
               MB_OK | MB_ICONINFORMATION);
}

void CMainDlg::ConsumeUnicastSlot() {
    m_pUnicastSocket->Consume();
}

// The old address is kept to tell an offered search address from a typed one. If the host moves
// from a.b.c.7 to a.b.d.9, an offered a.b.c.1 becomes a.b.d.1, while any other text stays. When no
// host address is found, the old one remains and nothing is replaced.
void CMainDlg::RefreshHostAddress() {
    const QString strOldHost = m_strHostIP;
    ReadHostAddress();
    // The offered address follows the host to another network unless the user typed one.
    if (m_strHostIP != strOldHost && !strOldHost.isEmpty() &&
        m_dlgIPSearch.m_strIP == IPSearchDefault(strOldHost, QString()))
        m_dlgIPSearch.m_strIP = IPSearchDefault(m_strHostIP, QString());
    // An open unicast socket was created on the earlier host address, so it is closed and created
    // again on the current one.
    if (m_bUnicastCreated == 1) {
        m_pUnicastSocket->Close();
        m_pUnicastSocket->Create(qvl::protocol::PORT_HOST_UNICAST, SOCK_DGRAM_TYPE,
                                 FD_READ | FD_WRITE | FD_CLOSE, m_strHostIP.toLatin1().constData());
    }
    m_pUnicastSocket->SetSendInterface(InterfaceIndex(m_strHostAdapter));
    NoticeGoneAdapter();
}

// The user is asked only when the segments differ. No is the default button, so a hasty Enter does
// not go ahead.
bool CMainDlg::SegmentCheck(const QString& address) {
    if (IsInHostSegment(address))
        return true;
    return MessageBox(this,
                      QStringLiteral("The device's  ip network segment isn't same as host, Please "
                                     "confirm that the device can access through Router&Gateway."),
                      QStringLiteral("Warning"),
                      MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2) == IDYES;
}

void CMainDlg::SearchAgain() {
    // With a restore period longer than the wait before the new search, the last device's
    // acknowledgement may still be awaited: that wait ends here, so that a late one is not
    // stored in a row of the new search and its ticks do not count as the search's.
    if (IsTimerRunning(TIMER_RESET_ACK)) {
        KillTimer(TIMER_RESET_ACK);
        s_nTick = 0;
    }
    m_listDevices.DeleteRows(rowstate::Any);
    if (m_nSearchMode == SEARCH_MODE_GROUP)
        DeviceSearchReq();
    else
        DeviceIPSearchReq();
}

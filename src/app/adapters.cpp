// The network adapter the main dialog works on: the choice in its drop-down, remembered per
// user by interface name, and the host address, sockets and rows that follow from it.
#include "app/main_dlg.h"
#include "net/broadcast_socket.h"
#include "net/multicast_socket.h"
#include "net/unicast_socket.h"
#include "ops/link_sockets.h"
#include "platform/async_socket.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "protocol/message.h"
#include "res/resource.h"

#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QTableWidget>

#include <algorithm>

namespace {

// The slash makes an INI group: the value is stored as adapter under [network].
const QString SETTINGS_KEY = QStringLiteral("network/adapter");
const QString NO_ADAPTER = QStringLiteral("No usable network adapter");

// The drop-down reads the interfaces again each time it opens, so that an adapter plugged
// in meanwhile is there.
class CAdapterBox : public QComboBox {
public:
    CAdapterBox(QWidget* parent, std::function<void()> onOpen)
        : QComboBox(parent), m_fnOnOpen(std::move(onOpen)) {}
    // The callback runs before the base class opens the list, so the popup already shows the
    // refilled entries.
    void showPopup() override {
        m_fnOnOpen();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_fnOnOpen;
};

// qvl.conf, beside fwupdate.dat.
QSettings UserSettings() {
    // QSettings cannot be copied; returning it straight from the constructor call builds it in the
    // caller's place.
    return QSettings(UserConfigFolder() + QStringLiteral("/qvl.conf"), QSettings::IniFormat);
}

} // namespace

// A missing file or key gives an empty string, which stands for no saved choice.
QString CMainDlg::LoadAdapterChoice() {
    return UserSettings().value(SETTINGS_KEY).toString();
}

void CMainDlg::SaveAdapterChoice(const QString& choice) {
    QSettings settings = UserSettings();
    settings.setValue(SETTINGS_KEY, choice);
    settings.sync();
}

void CMainDlg::CreateAdapterDisplay() {
    QWidget* pWidget = GetWidget();
    const QWidget* pList = GetDlgItem(IDC_DEVICE_LIST).widget();
    const QWidget* pStatus = GetDlgItem(IDC_STATIC_STATUS).widget();
    const QWidget* pProgress = GetDlgItem(IDC_PROGRESS).widget();
    if (!pWidget || !pList || !pStatus || !pProgress)
        return;
    // Below the list, left of the status and its caption: where the hidden clock lines are.
    const int x = pList->geometry().left() - 4;
    int right = pStatus->geometry().left() - 60;
    for (const QLabel* pCaption : pWidget->findChildren<QLabel*>())
        if (pCaption->text() == QLatin1String("QVL Status:"))
            right = pCaption->geometry().left() - 8;
    // All three inherit the dialog's font, as the status line does.
    auto* pLabel = new QLabel(QStringLiteral("Adapter:"), pWidget);
    pLabel->adjustSize();
    auto* pBox = new CAdapterBox(pWidget, [this] { FillAdapterBox(); });
    pBox->setObjectName(QStringLiteral("adapterChoice"));
    pBox->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    const int nLabelWidth = pLabel->width() + 4;
    const int h = std::max(pBox->sizeHint().height(), pStatus->height() + 6);
    pLabel->move(x, pStatus->geometry().center().y() - pLabel->height() / 2);
    pBox->setGeometry(x + nLabelWidth, pStatus->geometry().center().y() - h / 2,
                      right - x - nLabelWidth, h);
    auto* pNote = new QLabel(pWidget);
    pNote->setObjectName(QStringLiteral("adapterNote"));
    pNote->setGeometry(x, pProgress->geometry().top(), right - x + 56, pProgress->height() + 2);
    pLabel->setBuddy(pBox);
    pBox->setAccessibleName(QStringLiteral("Adapter"));
    pNote->setAccessibleDescription(QStringLiteral("Adapter note"));
    // In the tab order where it sits: after the list, before the status line's row.
    QWidget::setTabOrder(GetDlgItem(IDC_DEVICE_LIST).widget(), pBox);
    m_pAdapterBox = pBox;
    m_pAdapterNote = pNote;
    QObject::connect(pBox, &QComboBox::activated, pWidget, [this](int index) {
        if (m_pAdapterBox)
            OnAdapterChosen(m_pAdapterBox->itemData(index).toString());
    });
    FillAdapterBox();
}

// Runs at creation, at each opening of the drop-down and after a choice. The host address is
// refreshed before the test for the box, so that happens even when there is no box.
void CMainDlg::FillAdapterBox() {
    // Read afresh: the box shows what is there now, and a vanished choice falls back.
    RefreshHostAddress();
    if (!m_pAdapterBox)
        return;
    m_pAdapterBox->clear();
    std::vector<AdapterInfo> table;
    GetAdaptersInfo(table);
    const std::vector<AdapterInfo> usable = UsableAdapters(table);
    // The label is only for show. The interface name goes in as item data, and that is what
    // OnAdapterChosen receives and what gets saved.
    for (const AdapterInfo& a : usable)
        m_pAdapterBox->addItem(AdapterLabel(a), a.name);
    // With a single usable adapter this entry would offer nothing different, so it needs at least
    // two.
    if (usable.size() > 1)
        m_pAdapterBox->addItem(QStringLiteral("All adapters"), ALL_ADAPTERS);
    // The one line shown here carries empty data, so picking it makes OnAdapterChosen return
    // without saving anything.
    if (usable.empty()) {
        // Loopback-only mode still has its host; otherwise nothing can carry replies.
        m_pAdapterBox->addItem(m_strHostIP.isEmpty() ? NO_ADAPTER : HostAdapterText(), QString());
        m_pAdapterBox->setCurrentIndex(0);
    } else {
        const QString strCurrent =
            m_adapterChoice.kind == AdapterChoice::ALL ? ALL_ADAPTERS : m_strHostAdapter;
        // findData returns -1 for a name that is not in the list; max turns that into 0, the first
        // entry, so the box is never left blank.
        m_pAdapterBox->setCurrentIndex(std::max(0, m_pAdapterBox->findData(strCurrent)));
    }
    m_pAdapterBox->setToolTip(m_pAdapterBox->currentText());
}

QString CMainDlg::HostAdapterText() const {
    if (m_strHostIP.isEmpty())
        return NO_ADAPTER;
    AdapterInfo a{m_strHostAdapter, m_strHostIP, m_strHostMask};
    // Without an interface name the label is stripped of white space at both ends.
    return m_strHostAdapter.isEmpty() ? AdapterLabel(a).trimmed() : AdapterLabel(a);
}

QString CMainDlg::SearchedAdaptersText() const {
    if (m_adapterChoice.kind != AdapterChoice::ALL)
        return HostAdapterText();
    QStringList labels;
    for (const AdapterInfo& a : m_adapterChoice.adapters)
        labels << AdapterLabel(a);
    return labels.join(QStringLiteral(", "));
}

void CMainDlg::ShowAdapterNote(const QString& note) {
    m_strAdapterNote = note;
    if (!m_pAdapterNote)
        return;
    // Conflicts in the list take the line while there are any; the note stays as its tooltip.
    m_pAdapterNote->setText(m_strListConflicts.isEmpty() ? note : m_strListConflicts);
    m_pAdapterNote->setToolTip(m_strListConflicts.isEmpty() ? QString() : note);
}

// Takes an interface name or ALL_ADAPTERS. The host address is refreshed before the box is
// refilled, and the group sockets are closed so that none stays on the previous interfaces.
void CMainDlg::OnAdapterChosen(const QString& choice) {
    if (choice.isEmpty())
        return; // the "no usable adapter" line
    m_strAdapterSaved = choice;
    // Forgetting the last reported adapter lets NoticeGoneAdapter speak again if this choice
    // disappears later.
    m_strAdapterGone.clear();
    SaveAdapterChoice(choice);
    RefreshHostAddress();
    ReopenGroupSockets();
    FillAdapterBox();
    ShowAdapterNote(QString());
}

// Only closes the sockets; DeviceSearchReq does the opening. Clearing the created flag is what
// makes it do so, since a broadcast socket whose flag is 1 is not created again.
void CMainDlg::ReopenGroupSockets() {
    // The group sockets take their interfaces when opened and joined; the next search opens
    // them again with the new choice.
    if (m_pBroadcastSocket && m_pBroadcastSocket->IsOpen()) {
        m_pBroadcastSocket->Close();
        m_bBroadcastCreated = 0;
    }
    if (m_pMulticastSocket && m_pMulticastSocket->IsOpen()) {
        m_pMulticastSocket->Close();
        m_pMulticastSocket->ForgetGroup();
        m_bMulticastCreated = 0;
    }
}

unsigned CMainDlg::InterfaceIndex(const QString& name) {
    return qvl::ops::SendInterfaceIndex(name);
}

// The adapters a search goes out on: the whole list for the "all" choice, otherwise the current
// host adapter alone, or nothing when there is no host address.
std::vector<AdapterInfo> CMainDlg::SearchAdapters() const {
    if (m_adapterChoice.kind == AdapterChoice::ALL)
        return m_adapterChoice.adapters;
    if (m_strHostIP.isEmpty())
        return {};
    return {AdapterInfo{m_strHostAdapter, m_strHostIP, m_strHostMask}};
}

// Makes the named adapter the host adapter and moves the unicast socket to it. An empty name, or
// one no longer usable, changes nothing.
void CMainDlg::UseAdapter(const QString& name) {
    if (name.isEmpty())
        return;
    // For the adapter already in use the table is not read again, but the socket is still checked
    // below.
    if (name != m_strHostAdapter) {
        std::vector<AdapterInfo> table;
        GetAdaptersInfo(table);
        const std::vector<AdapterInfo> usable = UsableAdapters(table);
        const auto it = std::find_if(usable.begin(), usable.end(),
                                     [&](const AdapterInfo& a) { return a.name == name; });
        if (it == usable.end())
            return;
        // Address, mask and name change together, because labels and searches combine the three as
        // one adapter.
        m_strHostIP = it->ipAddress;
        m_strHostMask = it->ipMask;
        m_strHostAdapter = it->name;
    }
    // The socket may still be on the address of the row before.
    BindUnicastToHost();
}

// With a single chosen adapter there is nothing to switch. A row whose adapter is unknown has an
// empty name, which UseAdapter ignores.
void CMainDlg::UseRowAdapter(int row) {
    if (m_adapterChoice.kind == AdapterChoice::ALL && row >= 0 && row < DEVICE_SLOTS)
        UseAdapter(m_strRowAdapter[row]);
}

// Picks the first adapter whose subnet holds the address; with no match the current one stays.
void CMainDlg::UseAdapterFor(const QString& deviceAddress) {
    if (m_adapterChoice.kind != AdapterChoice::ALL)
        return;
    for (const AdapterInfo& a : m_adapterChoice.adapters) {
        const uint32_t mask = InetAddr(a.ipMask);
        if ((InetAddr(deviceAddress) & mask) == (InetAddr(a.ipAddress) & mask)) {
            UseAdapter(a.name);
            return;
        }
    }
}

void CMainDlg::BindUnicastToHost() {
    m_pUnicastSocket->SetSendInterface(InterfaceIndex(m_strHostAdapter));
    // Before the first unicast request there is no socket to move: OpenUnicastOnFirstUse will bind
    // it to the host address of that moment.
    if (m_bUnicastCreated == 1) {
        QString strBound;
        unsigned nPort = 0;
        // A socket already bound to the right address is kept. A bound address cannot be changed
        // in place, so otherwise the socket is closed and created anew.
        if (m_pUnicastSocket->IsOpen() && m_pUnicastSocket->GetSockName(strBound, nPort) &&
            strBound == m_strHostIP)
            return;
        m_pUnicastSocket->Close();
        m_pUnicastSocket->Create(qvl::protocol::PORT_HOST_UNICAST, SOCK_DGRAM_TYPE,
                                 FD_READ | FD_WRITE | FD_CLOSE, m_strHostIP.toLatin1().constData());
    }
}

void CMainDlg::SetRowAdapter(int row, unsigned arrivalInterface) {
    if (row < 0 || row >= DEVICE_SLOTS)
        return;
    QString strName = m_strHostAdapter;
    QString strLabel = HostAdapterText();
    if (m_adapterChoice.kind == AdapterChoice::ALL && arrivalInterface != 0) {
        strName = AdapterNameOf(arrivalInterface);
        for (const AdapterInfo& a : m_adapterChoice.adapters)
            if (a.name == strName)
                strLabel = AdapterLabel(a);
        if (strName.isEmpty())
            strLabel.clear();
    }
    m_strRowAdapter[row] = strName;
    QTableWidget* pTable = m_listDevices.GetTable();
    if (!pTable || strLabel.isEmpty() || !HasRow(row))
        return;
    const QString strTip = QStringLiteral("Answered on ") + strLabel;
    for (int column = 0; column < pTable->columnCount(); ++column)
        if (QTableWidgetItem* pItem = pTable->item(row, column)) {
            pItem->setToolTip(strTip);
            // Kept apart, so that the conflict marks add to it rather than replace it.
            pItem->setData(ROLE_ANSWERED_TIP, strTip);
        }
}

// Empty when the row's adapter is unknown. A name missing from the chosen adapters is returned
// bare, without the address a label is built from.
QString CMainDlg::RowAdapterText(int row) const {
    if (row < 0 || row >= DEVICE_SLOTS || m_strRowAdapter[row].isEmpty())
        return QString();
    for (const AdapterInfo& a : m_adapterChoice.adapters)
        if (a.name == m_strRowAdapter[row])
            return AdapterLabel(a);
    return m_strRowAdapter[row];
}

bool CMainDlg::IsListedMac(const uint8_t* mac) const {
    // The length test skips replies too short to hold all six address bytes, so bytes outside the
    // reply are never compared.
    for (int r = 0; r < m_nRowCount && r < DEVICE_SLOTS; ++r)
        if (m_nReplyLen[r] >= int(qvl::protocol::ID_MAC_OFFSET + 6) &&
            std::equal(mac, mac + 6, &m_byReply[r][qvl::protocol::ID_MAC_OFFSET]))
            return true;
    return false;
}

// Tells the user once per vanished adapter that another one is in use. It stays silent when no
// adapter is left to name or when all adapters were chosen.
void CMainDlg::NoticeGoneAdapter() {
    if (!m_adapterChoice.fellBack || m_adapterChoice.kind == AdapterChoice::NONE ||
        m_strAdapterSaved == ALL_ADAPTERS || m_strAdapterGone == m_strAdapterSaved)
        return;
    // Set before the modal box opens, so a call arriving while it is shown does not raise a second
    // one.
    m_strAdapterGone = m_strAdapterSaved;
    AfxMessageBox(QStringLiteral("The network adapter %1 is not available; working on %2.")
                      .arg(m_strAdapterSaved, HostAdapterText()),
                  MB_OK | MB_ICONINFORMATION);
}

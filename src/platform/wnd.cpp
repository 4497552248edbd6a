/*
 * Gives Qt widgets a window interface with numeric control ids, timers and messages.
 * RegisterControl puts a widget in the id map, GetDlgItem hands it out as a CControl, and the
 * CControl methods find out by qobject_cast what kind of widget they hold. An unknown id gives an
 * empty CControl, and a call that does not suit the widget has no effect or returns a neutral
 * value such as 0, -1 or empty text, so callers need no checks. Timers run in a CTimerHost, made
 * at the first SetTimer, which turns Qt's timer events into OnTimer calls.
 */
#include "platform/wnd.h"

#include "platform/edit_validator.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimerEvent>

#include <algorithm>

namespace {

// The numeric id a control was built or registered with.
const char* const CONTROL_ID_PROPERTY = "qvl_ctl_id";

} // namespace

// ---------------------------------------------------------------------------------------
// CControl

int CControl::GetDlgCtrlID() const {
    // The id is read from the widget, not from the window's map, so a control that lost its place
    // in the map to a duplicate still knows its id. 0 means no widget or none registered.
    if (!m_pWidget)
        return 0;
    QVariant id = m_pWidget->property(CONTROL_ID_PROPERTY);
    return id.isValid() ? id.toInt() : 0;
}

void CControl::EnableWindow(bool enable) {
    if (m_pWidget)
        m_pWidget->setEnabled(enable);
}

bool CControl::IsWindowEnabled() const {
    return m_pWidget && m_pWidget->isEnabled();
}

void CControl::ShowWindow(bool show) {
    if (m_pWidget)
        m_pWidget->setVisible(show);
}

bool CControl::IsWindowVisible() const {
    if (!m_pWidget)
        return false;
    // A child that nobody showed or hid explicitly follows its window, which counts as shown.
    if (!m_pWidget->isWindow() && !m_pWidget->testAttribute(Qt::WA_WState_ExplicitShowHide))
        return true;
    // isHidden looks at the widget's own state; isVisible would also be false while the window
    // around it is not shown.
    return !m_pWidget->isHidden();
}

void CControl::SetFocus() {
    if (m_pWidget)
        m_pWidget->setFocus(Qt::OtherFocusReason);
}

bool CControl::HasFocus() const {
    if (!m_pWidget)
        return false;
    // The window's focus child counts even while the window is not the active one.
    return m_pWidget->hasFocus() || m_pWidget->window()->focusWidget() == m_pWidget;
}

void CControl::SetAccessibleDescription(const QString& text) {
    if (m_pWidget)
        m_pWidget->setAccessibleDescription(text);
}

QString CControl::GetAccessibleDescription() const {
    return m_pWidget ? m_pWidget->accessibleDescription() : QString();
}

void CControl::SetWindowText(const QString& text) {
    QWidget* w = m_pWidget;
    if (!w)
        return;
    // A top-level widget is tested first: its text is the title, whatever its class. A combo box
    // that is not editable keeps its text, which only SetCurSel changes.
    if (w->isWindow())
        w->setWindowTitle(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->setPlainText(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(text);
    else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable())
        combo->setEditText(text);
}

QString CControl::GetWindowText() const {
    QWidget* w = m_pWidget;
    if (!w)
        return {};
    if (w->isWindow())
        return w->windowTitle();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        return plain->toPlainText();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title();
    // Unlike the setter, this also reads a list that is not editable: the text of the selected
    // item.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    return {};
}

// The limit is kept in the field's CEditValidator, not in Qt's maxLength, and GetLimitText reads
// it from there.
void CControl::SetLimitText(int maxChars) {
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget.data()))
        CEditValidator::Of(edit)->SetMaxChars(maxChars);
}

int CControl::GetLimitText() const {
    auto* edit = qobject_cast<QLineEdit*>(m_pWidget.data());
    if (!edit)
        return 0;
    auto* pValidator = qobject_cast<const CEditValidator*>(edit->validator());
    return pValidator ? pValidator->GetMaxChars() : 0;
}

// The end is exclusive: (2, 5) selects three characters from position 2, and (5, 2) selects none.
// A negative start clears the selection; a negative end selects everything, whatever the start. A
// multi-line field takes only (0, -1), or another negative end with start 0.
void CControl::SetSel(int start, int end) {
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget.data())) {
        if (start < 0)
            edit->deselect();
        else if (end < 0)
            edit->selectAll();
        else
            edit->setSelection(start, std::max(0, end - start));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_pWidget.data())) {
        if (start == 0 && end < 0)
            plain->selectAll();
    }
}

bool CControl::HasSelectedAll() const {
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget.data())) {
        // An empty field has nothing left to select, so it counts as fully selected.
        if (edit->text().isEmpty())
            return true;
        return edit->selectionStart() == 0 && edit->selectedText().size() == edit->text().size();
    }
    return false;
}

void CControl::SetReadOnly(bool readOnly) {
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget.data()))
        edit->setReadOnly(readOnly);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_pWidget.data()))
        plain->setReadOnly(readOnly);
}

void CControl::SetCheck(int state) {
    if (auto* check = qobject_cast<QCheckBox*>(m_pWidget.data())) {
        // 2 is the undetermined state; other values except 0 mean checked. The box stays tristate
        // afterwards, even when a later call sets 0 or 1.
        if (state == 2) {
            check->setTristate(true);
            check->setCheckState(Qt::PartiallyChecked);
        } else {
            check->setCheckState(state ? Qt::Checked : Qt::Unchecked);
        }
        return;
    }
    auto* radio = qobject_cast<QRadioButton*>(m_pWidget.data());
    if (!radio)
        return;
    if (state) {
        radio->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its checked button; the program may.
    QButtonGroup* group = radio->group();
    // Exclusivity comes either from a button group or from autoExclusive among siblings. Whichever
    // applies is switched off for the change and then put back as it was, so the user's clicks
    // stay exclusive.
    if (group) {
        bool bExclusive = group->exclusive();
        group->setExclusive(false);
        radio->setChecked(false);
        group->setExclusive(bExclusive);
    } else {
        bool bAuto = radio->autoExclusive();
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(bAuto);
    }
}

int CControl::GetCheck() const {
    if (auto* check = qobject_cast<QCheckBox*>(m_pWidget.data())) {
        switch (check->checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        default:
            return 0;
        }
    }
    if (auto* radio = qobject_cast<QRadioButton*>(m_pWidget.data()))
        return radio->isChecked() ? 1 : 0;
    // -1 tells a widget that cannot be checked from an unchecked one.
    return -1;
}

// Acts like a user's click: the clicked signal reaches its handlers before this returns, and a
// disabled button does nothing.
void CControl::Click() {
    if (auto* button = qobject_cast<QAbstractButton*>(m_pWidget.data()))
        button->click();
}

int CControl::AddString(const QString& text) {
    auto* combo = qobject_cast<QComboBox*>(m_pWidget.data());
    if (!combo)
        return -1;
    // On an empty list this is -1; Qt then selects item 0, the selection is cleared again, and the
    // call returns 0. A selection made earlier is kept.
    int nBefore = combo->currentIndex();
    combo->addItem(text);
    // A drop-down list starts with nothing selected, whatever Qt picks for the first item.
    if (nBefore < 0 && combo->currentIndex() >= 0)
        combo->setCurrentIndex(-1);
    return combo->count() - 1;
}

void CControl::ResetContent() {
    if (auto* combo = qobject_cast<QComboBox*>(m_pWidget.data()))
        combo->clear();
}

int CControl::GetCount() const {
    auto* combo = qobject_cast<QComboBox*>(m_pWidget.data());
    return combo ? combo->count() : -1;
}

int CControl::GetCurSel() const {
    auto* combo = qobject_cast<QComboBox*>(m_pWidget.data());
    return combo ? combo->currentIndex() : -1;
}

void CControl::SetCurSel(int index) {
    auto* combo = qobject_cast<QComboBox*>(m_pWidget.data());
    if (!combo)
        return;
    // An index outside the list clears the selection: 5 in a list of three becomes -1.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

QString CControl::GetLBText(int index) const {
    auto* combo = qobject_cast<QComboBox*>(m_pWidget.data());
    return combo && index >= 0 && index < combo->count() ? combo->itemText(index) : QString();
}

// The highest byte comes first: 0xC0A8010A is shown as 192.168.1.10.
void CControl::SetAddress(uint32_t hostOrder) {
    SetWindowText(QStringLiteral("%1.%2.%3.%4")
                      .arg(hostOrder >> 24)
                      .arg((hostOrder >> 16) & 0xFF)
                      .arg((hostOrder >> 8) & 0xFF)
                      .arg(hostOrder & 0xFF));
}

int CControl::GetAddress(uint32_t& hostOrder) const {
    hostOrder = 0;
    const QStringList fields = GetWindowText().split(QLatin1Char('.'));
    int nFilled = 0;
    for (int i = 0; i < 4; ++i) {
        const QString strField = i < fields.size() ? fields[i].trimmed() : QString();
        bool bOk = false;
        const uint nValue = strField.toUInt(&bOk);
        if (!bOk)
            continue; // blank: 0
        // The field itself never holds more than 255; text set by the program might.
        hostOrder |= std::min(nValue, 255u) << (8 * (3 - i));
        ++nFilled;
    }
    return nFilled;
}

bool CControl::IsBlank() const {
    uint32_t nAddress = 0;
    return GetAddress(nAddress) == 0;
}

void CControl::ClearAddress() {
    SetWindowText(QString());
}

void CControl::SetRange(int lower, int upper) {
    auto* bar = qobject_cast<QProgressBar*>(m_pWidget.data());
    if (!bar)
        return;
    // Qt resets a bar whose value falls outside a new range, so the position is saved first and
    // then clamped: 80 in a new range of 0 to 50 becomes 50. The inner max keeps the clamp bounds
    // in order when upper is below lower, where Qt also uses lower for both.
    int nPos = bar->value();
    bar->setRange(lower, upper);
    bar->setValue(std::clamp(nPos, lower, std::max(lower, upper)));
}

void CControl::SetPos(int pos) {
    // Qt ignores a value outside the range; clamping moves the bar to the nearer end instead.
    if (auto* bar = qobject_cast<QProgressBar*>(m_pWidget.data()))
        bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
}

int CControl::GetPos() const {
    auto* bar = qobject_cast<QProgressBar*>(m_pWidget.data());
    if (!bar)
        return 0;
    // Qt reports minimum - 1 for a bar that was reset.
    return std::max(bar->value(), bar->minimum());
}

int CControl::GetRangeLower() const {
    auto* bar = qobject_cast<QProgressBar*>(m_pWidget.data());
    return bar ? bar->minimum() : 0;
}

int CControl::GetRangeUpper() const {
    auto* bar = qobject_cast<QProgressBar*>(m_pWidget.data());
    return bar ? bar->maximum() : 0;
}

// ---------------------------------------------------------------------------------------
// Timers

// Qt timers of one window object, by the window's own ids. A QObject of its own so that
// ticks arrive whether or not the window exists.
class CTimerHost : public QObject {
public:
    explicit CTimerHost(CWnd* owner) : m_pOwner(owner) {}

    unsigned Start(unsigned id, unsigned periodMs) {
        // One timer per id: starting a running id replaces it with the new period. The old one is
        // gone even if the new one fails to start, which Qt reports as 0.
        Stop(id);
        int nQtId = startTimer(std::chrono::milliseconds(periodMs), Qt::PreciseTimer);
        if (nQtId == 0)
            return 0;
        m_timers[id] = Entry{nQtId, periodMs};
        return id;
    }
    bool Stop(unsigned id) {
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return false;
        killTimer(it->second.nQtId);
        m_timers.erase(it);
        return true;
    }
    bool IsRunning(unsigned id) const { return m_timers.count(id) != 0; }
    unsigned Period(unsigned id) const {
        auto it = m_timers.find(id);
        return it == m_timers.end() ? 0 : it->second.nPeriod;
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        // The map is keyed by the window's ids while the event carries Qt's, hence the search. An
        // event that matches no entry is dropped.
        for (const auto& [id, entry] : m_timers) {
            if (entry.nQtId == event->timerId()) {
                unsigned nId = id; // OnTimer may change the map
                m_pOwner->OnTimer(nId);
                // The loop must end here: if OnTimer stopped or restarted this timer, the entry
                // the loop stands on no longer exists.
                return;
            }
        }
    }

private:
    struct Entry {
        int nQtId;
        unsigned nPeriod;
    };
    CWnd* m_pOwner;
    std::map<unsigned, Entry> m_timers;
};

// ---------------------------------------------------------------------------------------
// CWnd

CWnd::CWnd() = default;

// Defined below CTimerHost because destroying m_pTimers needs the complete type.
CWnd::~CWnd() = default;

CControl CWnd::GetDlgItem(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? CControl() : CControl(it->second.data());
}

void CWnd::SetDlgItemText(int id, const QString& text) {
    GetDlgItem(id).SetWindowText(text);
}

QString CWnd::GetDlgItemText(int id) const {
    return GetDlgItem(id).GetWindowText();
}

unsigned CWnd::SetTimer(unsigned id, unsigned periodMs) {
    // 0 is the failure result, so it cannot serve as a timer id.
    if (id == 0)
        return 0;
    if (!m_pTimers)
        m_pTimers = std::make_unique<CTimerHost>(this);
    return m_pTimers->Start(id, periodMs);
}

bool CWnd::KillTimer(unsigned id) {
    return m_pTimers && m_pTimers->Stop(id);
}

bool CWnd::IsTimerRunning(unsigned id) const {
    return m_pTimers && m_pTimers->IsRunning(id);
}

unsigned CWnd::GetTimerPeriod(unsigned id) const {
    return m_pTimers ? m_pTimers->Period(id) : 0;
}

void CWnd::OnTimer(unsigned /*id*/) {}

// A direct call, not a queued one: the handler has finished when this returns, and its result is
// passed back.
intptr_t CWnd::SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    return WindowProc(message, wParam, lParam);
}

intptr_t CWnd::WindowProc(unsigned /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/) {
    return 0;
}

void CWnd::AttachWidget(QWidget* widget) {
    m_pWidget = widget;
}

void CWnd::RegisterControl(int id, QWidget* control) {
    if (!control)
        return;
    control->setProperty(CONTROL_ID_PROPERTY, id);
    // Controls with id -1 keep the property but stay out of the map, so many can share it and
    // GetDlgItem does not find them.
    if (id != -1)
        m_controls.emplace(id, control); // the first control of a duplicated id wins
}

// Needed before controls are built anew: RegisterControl does not replace an entry, so an old one
// would keep the new widget with the same id out.
void CWnd::ForgetControls() {
    m_controls.clear();
}

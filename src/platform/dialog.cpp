/*
 * Runs template-built dialogs on Qt windows and moves values between their controls and the
 * caller's variables. BuildWindow creates the window, and clicks, Enter, Esc and the close box
 * come back as OnOK, OnCancel or OnCommand; EndDialog stores the result and lets the window go.
 * DoModal puts a nested event loop around this, or a responder taken from a process-wide queue.
 * UpdateData passes one CDataExchange through DoDataExchange, and the DDX_ and DDV_ functions
 * share its failure flag and last control. A DDV_ check therefore has to follow the DDX_ call for
 * the same control directly.
 */
#include "platform/dialog.h"

#include "platform/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <deque>
#include <limits>

namespace {

// First in, first out: PushModalResponder appends and DoModal takes from the front. There is no
// lock, so use it from one thread.
std::deque<ModalResponder>& Responders() {
    static std::deque<ModalResponder> s_responders;
    return s_responders;
}

// The Qt window of a CDialog: hands Esc, the close box and Enter to the dialog object
// instead of closing by itself. As a property page (a child widget) it leaves both keys
// to the sheet around it.
class CDialogWidget : public QDialog {
public:
    CDialogWidget(CDialog* owner, QWidget* parent, bool child)
        : QDialog(parent), m_pOwner(owner), m_bChild(child) {}

    void SetDefaultButton(QPushButton* button) { m_pDefault = button; }
    void SetRouteEnterToOk(bool route) { m_bEnterToOk = route; }

    // The base class is not called, so the window stays open until the owner ends it; an OnCancel
    // override can thus refuse to close.
    void reject() override {
        if (!m_bChild && m_pOwner)
            m_pOwner->OnCancel();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event stops Qt from closing the window itself; closing happens through
        // EndDialog, so a result is always stored first.
        event->ignore();
        if (!m_bChild && m_pOwner)
            m_pOwner->OnCancel();
    }

    void keyPressEvent(QKeyEvent* event) override {
        bool bEnter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Enter on the numeric keypad arrives with KeypadModifier and still counts as plain, while
        // Ctrl+Enter goes on to QDialog.
        bool bPlain =
            event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
        if (m_bChild && (bEnter || event->key() == Qt::Key_Escape)) {
            // An ignored key event travels on to the parent widget, which is how the surrounding
            // sheet gets to see it.
            event->ignore();
            return;
        }
        if (bEnter && bPlain) {
            event->accept();
            if (m_pDefault) {
                // A disabled or hidden default button only beeps. It must not fall through to
                // OnOK, which would confirm a dialog whose button forbids it.
                if (m_pDefault->isEnabled() && !m_pDefault->isHidden())
                    m_pDefault->click();
                else
                    QApplication::beep();
            } else if (m_bEnterToOk && m_pOwner) {
                // Without a default button Enter means OK, as on the classic desktop.
                m_pOwner->OnOK();
            }
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    // A plain pointer is enough because the CDialog destructor deletes the window before the owner
    // is gone.
    CDialog* m_pOwner;
    bool m_bChild;
    bool m_bEnterToOk = true;
    QPointer<QPushButton> m_pDefault;
};

Qt::WindowFlags WindowFlagsFor(unsigned style) {
    // CustomizeWindowHint switches off Qt's default title bar buttons, so only those the style
    // asks for appear.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & dlgstyle::SysMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & dlgstyle::MinimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}

} // namespace

// ---------------------------------------------------------------------------------------
// CDialog

CDialog::CDialog(const DialogTemplate& tmpl, CWnd* parent)
    : m_template(tmpl), m_pParent(parent), m_strCaption(tmpl.caption) {}

// Deletes at once instead of through deleteLater, because the window and the click handlers hold a
// pointer to this object. A window already released but still waiting for Qt is covered too, since
// m_pWindow still refers to it.
CDialog::~CDialog() {
    ForgetControls();
    m_pWidget = nullptr;
    delete m_pWindow.data();
}

QDialog* CDialog::GetDialogWidget() const {
    return qobject_cast<QDialog*>(m_pWidget.data());
}

void CDialog::SetWindowText(const QString& caption) {
    // The caption is kept here as well, so it can be set before there is a window; BuildWindow
    // applies it.
    m_strCaption = caption;
    if (QDialog* dlg = GetDialogWidget())
        dlg->setWindowTitle(caption);
}

QString CDialog::GetWindowText() const {
    return m_strCaption;
}

// Fails while a window is attached. Otherwise it resets the result and the ended flag, so the same
// object can be shown again after it was closed.
bool CDialog::BuildWindow(QWidget* parentWidget, bool child) {
    if (HasWindow())
        return false;
    m_bEnded = false;
    m_nModalResult = 0;
    m_bInModalLoop = false;
    auto* dlg = new CDialogWidget(this, parentWidget, child);
    dlg->setObjectName(QStringLiteral("dlg_%1").arg(m_template.id));
    // A QDialog is a top-level window even with a parent; the plain Widget flag embeds it in the
    // sheet.
    if (child)
        dlg->setWindowFlags(Qt::Widget);
    else
        dlg->setWindowFlags(WindowFlagsFor(m_template.style));
    dlg->setWindowTitle(m_strCaption);
    m_pWindow = dlg;
    AttachWidget(dlg);
    if (!BuildContents(dlg)) {
        // ReleaseWindow detaches the half-built window and only schedules its deletion. No event
        // of it is being handled here, so it is deleted right away.
        ReleaseWindow();
        delete m_pWindow.data();
        return false;
    }
    return true;
}

bool CDialog::BuildContents(QDialog* window) {
    std::vector<BuiltControl> built = BuildDialogControls(m_template, window);
    // Measured after BuildDialogControls, which may give the window the template's font; earlier
    // the size would come from the wrong font. With a base width of 6, a template 200 units wide
    // becomes 200 * 6 / 4 = 300 pixels.
    DialogBaseUnits units = GetDialogBaseUnits(window->font());
    window->setFixedSize(DluToPixelsX(units, m_template.cx), DluToPixelsY(units, m_template.cy));

    for (const BuiltControl& control : built) {
        RegisterControl(control.id, control.widget);
        // Copied because the handlers outlive the local vector that control refers to.
        int nId = control.id;
        // Check boxes and radio buttons are abstract buttons too, so their clicks also arrive in
        // OnCommand.
        if (auto* button = qobject_cast<QAbstractButton*>(control.widget)) {
            QObject::connect(button, &QAbstractButton::clicked, button,
                             [this, nId] { RouteCommand(nId); });
        } else if (auto* combo = qobject_cast<QComboBox*>(control.widget)) {
            // A selection the user made (not the program) is a notification of the list.
            QObject::connect(combo, &QComboBox::activated, combo,
                             [this, nId] { RouteCommand(nId); });
        }
        if (control.kind == ControlKind::DefPushButton)
            SetDefaultButton(static_cast<QPushButton*>(control.widget));
    }
    return true;
}

void CDialog::SetDefaultButton(QPushButton* button) {
    // CDialogWidget has no Q_OBJECT macro, so qobject_cast cannot be used for it.
    if (auto* dlg = dynamic_cast<CDialogWidget*>(m_pWindow.data()))
        dlg->SetDefaultButton(button);
}

void CDialog::RouteCommand(int id) {
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
    else
        OnCommand(id);
}

// Takes the first control in template order that can be reached by Tab. Controls marked NoTabStop
// have click focus only and are passed over, as are labels without focus.
void CDialog::SetInitialFocus() {
    for (const ControlTemplate& control : m_template.controls) {
        CControl ctl = GetDlgItem(control.id);
        QWidget* w = ctl.widget();
        if (!w || !w->isEnabled() || !ctl.IsWindowVisible() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        ctl.SetFocus();
        ctl.SetSel(0, -1);
        return;
    }
}

bool CDialog::Create() {
    QWidget* parentWidget = m_pParent && m_pParent->GetWidget() ? m_pParent->GetWidget() : nullptr;
    if (!BuildWindow(parentWidget, false))
        return false;
    if (OnInitDialog())
        SetInitialFocus();
    // OnInitDialog may already have ended the dialog. It is then not shown, yet Create returns
    // true because the window was built.
    if (QDialog* dlg = GetDialogWidget(); dlg && !m_bEnded)
        dlg->show();
    return true;
}

bool CDialog::CreateChild(QWidget* parent) {
    if (!BuildWindow(parent, true))
        return false;
    // The result is dropped: a page does not set the initial focus itself.
    OnInitDialog();
    return true;
}

int CDialog::DoModal() {
    QWidget* parentWidget = m_pParent && m_pParent->GetWidget() ? m_pParent->GetWidget() : nullptr;
    if (!BuildWindow(parentWidget, false))
        return -1;
    // Keeps hold of the window built by this call after EndDialog has detached it, and turns null
    // if Qt deletes it first, which makes the delete at the end harmless.
    QPointer<QDialog> pWindow = m_pWindow;
    if (OnInitDialog())
        SetInitialFocus();
    // Skipped when OnInitDialog called EndDialog; its result is then returned without the dialog
    // being shown.
    if (!m_bEnded) {
        QDialog* dlg = GetDialogWidget();
        dlg->setWindowModality(Qt::ApplicationModal);
        if (!Responders().empty()) {
            ModalResponder responder = std::move(Responders().front());
            // Removed before it runs, so that a dialog opened by the responder takes the next
            // entry and not the same one again.
            Responders().pop_front();
            dlg->show();
            responder(*this);
            if (!m_bEnded) {
                std::fprintf(stderr,
                             "warning: a modal responder left dialog %d open; "
                             "ending it with IDCANCEL\n",
                             m_template.id);
                EndDialog(IDCANCEL);
            }
        } else {
            m_bInModalLoop = true;
            dlg->exec();
            m_bInModalLoop = false;
            if (!m_bEnded) {
                // The loop ended without EndDialog (the application is quitting).
                m_nModalResult = IDCANCEL;
                m_bEnded = true;
                ReleaseWindow();
            }
        }
    }
    // Every handler of the window has returned by now.
    delete pWindow.data();
    return m_nModalResult;
}

// Closes without a result: m_nModalResult keeps its value, which is 0 after BuildWindow unless
// something set it.
void CDialog::DestroyWindow() {
    if (!HasWindow())
        return;
    m_bEnded = true;
    // Deletion is deferred, so the window is hidden now to disappear at once.
    if (QDialog* dlg = GetDialogWidget())
        dlg->hide();
    ReleaseWindow();
}

bool CDialog::IsOpen() const {
    return HasWindow() && !m_bEnded;
}

void CDialog::EndDialog(int result) {
    // Both fields are set before done, which makes exec return in DoModal; there an unset m_bEnded
    // would be taken for a quitting application and replace the result with IDCANCEL.
    m_nModalResult = result;
    m_bEnded = true;
    if (QDialog* dlg = GetDialogWidget())
        dlg->done(result);
    ReleaseWindow();
}

void CDialog::ReleaseWindow() {
    ForgetControls();
    QWidget* w = m_pWidget;
    // Cleared before the deletion takes place, so later calls no longer find the window although
    // Qt still holds it.
    m_pWidget = nullptr;
    // The window may be in the middle of delivering the click that ended it.
    if (w)
        w->deleteLater();
}

// Nothing is rolled back on failure: variables read before the failing control keep their new
// values.
bool CDialog::UpdateData(bool save) {
    if (!HasWindow())
        return false;
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::OnOK() {
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnCommand(int /*id*/) {}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

// Collects radio buttons from firstId up to the next Group control, skipping other kinds. Radios
// 10 (Group), 11, label 12, radio 13 and a Group button 14 give {10, 11, 13}. An unknown firstId
// gives an empty list.
std::vector<int> CDialog::GetRadioGroup(int firstId) const {
    std::vector<int> ids;
    const auto& controls = m_template.controls;
    size_t i = 0;
    while (i < controls.size() && controls[i].id != firstId)
        ++i;
    for (size_t j = i; j < controls.size(); ++j) {
        // The first control normally carries the Group flag itself, so the test starts with the
        // one after it.
        if (j > i && (controls[j].flags & ctlflag::Group))
            break;
        if (controls[j].kind == ControlKind::RadioButton)
            ids.push_back(controls[j].id);
    }
    return ids;
}

void PushModalResponder(ModalResponder responder) {
    Responders().push_back(std::move(responder));
}

void ClearModalResponders() {
    Responders().clear();
}

int PendingModalResponders() {
    return static_cast<int>(Responders().size());
}

// ---------------------------------------------------------------------------------------
// Data exchange

CDataExchange::CDataExchange(CDialog* dlg, bool saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlg) {}

// Returns null once the exchange has failed, which turns the remaining DDX_ calls into no-ops. The
// number is remembered so that Fail can find the control.
QWidget* CDataExchange::PrepareCtrl(int id) {
    if (m_bFailed || !m_pDlgWnd)
        return nullptr;
    m_idLastControl = id;
    m_bEditLastControl = false;
    return m_pDlgWnd->GetDlgItem(id).widget();
}

QWidget* CDataExchange::PrepareEditCtrl(int id) {
    QWidget* w = PrepareCtrl(id);
    if (w)
        m_bEditLastControl = true;
    return w;
}

void CDataExchange::Fail() {
    m_bFailed = true;
    if (!m_pDlgWnd)
        return;
    CControl control = m_pDlgWnd->GetDlgItem(m_idLastControl);
    control.SetFocus();
    if (m_bEditLastControl)
        control.SetSel(0, -1);
}

namespace {

bool IsBlank(QChar ch) {
    return ch == QLatin1Char(' ') || ch == QLatin1Char('\t');
}

// Blanks, an optional sign, decimal digits, blanks; nothing else, and within 32 bits.
bool ParseInteger(const QString& text, bool allowMinus, long long minVal, long long maxVal,
                  long long& value) {
    int i = 0;
    int n = static_cast<int>(text.size());
    while (i < n && IsBlank(text[i]))
        ++i;
    bool bNegative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        bNegative = text[i] == QLatin1Char('-');
        // Refuses even "-0" where no minus is allowed.
        if (bNegative && !allowMinus)
            return false;
        ++i;
    }
    int nStart = i;
    long long llValue = 0;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        llValue = llValue * 10 + (text[i].unicode() - '0');
        // One above maxVal is let through for the lower bound: "-2147483648" has a magnitude one
        // larger than the int maximum. A positive 2147483648 is caught by the range check below.
        if (llValue > maxVal + 1) // beyond every 32-bit bound; stops the growth
            return false;
        ++i;
    }
    // Empty text, a lone sign and "- 5" end here, as a digit must follow the sign directly.
    if (i == nStart)
        return false;
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i != n)
        return false;
    if (bNegative)
        llValue = -llValue;
    if (llValue < minVal || llValue > maxVal)
        return false;
    value = llValue;
    return true;
}

void Prompt(CDataExchange* pDX, const QString& text) {
    // The message box comes first, since it takes the focus; Fail then puts it back on the
    // control.
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}

} // namespace

void DDX_Text(CDataExchange* pDX, int id, int& value) {
    QWidget* w = pDX->PrepareEditCtrl(id);
    if (!w)
        return;
    CControl control(w);
    if (!pDX->m_bSaveAndValidate) {
        control.SetWindowText(QString::number(value));
        return;
    }
    long long llValue = 0;
    if (!ParseInteger(control.GetWindowText(), true, std::numeric_limits<int>::min(),
                      std::numeric_limits<int>::max(), llValue)) {
        // The variable keeps its old value when the text is not a number.
        Prompt(pDX, QStringLiteral("Please enter an integer."));
        return;
    }
    value = static_cast<int>(llValue);
}

// Accepts 0 up to the largest unsigned value; a minus sign is refused while parsing.
void DDX_Text(CDataExchange* pDX, int id, unsigned& value) {
    QWidget* w = pDX->PrepareEditCtrl(id);
    if (!w)
        return;
    CControl control(w);
    if (!pDX->m_bSaveAndValidate) {
        control.SetWindowText(QString::number(value));
        return;
    }
    long long llValue = 0;
    if (!ParseInteger(control.GetWindowText(), false, 0, std::numeric_limits<unsigned>::max(),
                      llValue)) {
        Prompt(pDX, QStringLiteral("Please enter a positive integer."));
        return;
    }
    value = static_cast<unsigned>(llValue);
}

void DDX_Text(CDataExchange* pDX, int id, QString& value) {
    QWidget* w = pDX->PrepareEditCtrl(id);
    if (!w)
        return;
    CControl control(w);
    if (pDX->m_bSaveAndValidate)
        value = control.GetWindowText();
    else
        control.SetWindowText(value);
}

void DDX_Check(CDataExchange* pDX, int id, int& value) {
    QWidget* w = pDX->PrepareCtrl(id);
    if (!w)
        return;
    CControl control(w);
    if (pDX->m_bSaveAndValidate)
        value = control.GetCheck();
    else
        control.SetCheck(value);
}

// The value is the position within the group, not a control number: in the group {10, 11, 13}, a
// checked 13 is saved as 2. When filling, a value outside the positions matches no button.
void DDX_Radio(CDataExchange* pDX, int firstId, int& value) {
    QWidget* w = pDX->PrepareCtrl(firstId);
    if (!w)
        return;
    std::vector<int> ids = pDX->m_pDlgWnd->GetRadioGroup(firstId);
    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (size_t i = 0; i < ids.size(); ++i) {
            if (pDX->m_pDlgWnd->GetDlgItem(ids[i]).GetCheck() == 1) {
                value = static_cast<int>(i);
                break;
            }
        }
        return;
    }
    for (size_t i = 0; i < ids.size(); ++i)
        pDX->m_pDlgWnd->GetDlgItem(ids[i]).SetCheck(static_cast<int>(i) == value ? 1 : 0);
}

// Combo boxes are built empty, so their items have to be added before the dialog is filled.
void DDX_CBIndex(CDataExchange* pDX, int id, int& index) {
    QWidget* w = pDX->PrepareCtrl(id);
    if (!w)
        return;
    CControl control(w);
    if (pDX->m_bSaveAndValidate)
        index = control.GetCurSel();
    else
        control.SetCurSel(index);
}

// Both bounds are allowed: 1 to 10 accepts 1 and 10. The preceding DDX_Text has already stored the
// value, so a refused number stays in the variable while the dialog remains open.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    // After an earlier failure the value may be stale, and a second prompt would follow the first.
    if (pDX->m_bFailed || !pDX->m_bSaveAndValidate)
        return;
    if (value < minVal || value > maxVal)
        Prompt(
            pDX,
            QStringLiteral("Please enter an integer between %1 and %2.").arg(minVal).arg(maxVal));
}

void DDV_MinMaxUInt(CDataExchange* pDX, unsigned value, unsigned minVal, unsigned maxVal) {
    if (pDX->m_bFailed || !pDX->m_bSaveAndValidate)
        return;
    if (value < minVal || value > maxVal)
        Prompt(
            pDX,
            QStringLiteral("Please enter an integer between %1 and %2.").arg(minVal).arg(maxVal));
}

// Filling acts on the last prepared control, so the matching DDX_Text must come first. With
// maxChars 0 no limit is set there, but saving refuses text that is not empty. Length counts
// UTF-16 units, so a character outside the basic plane counts as two.
void DDV_MaxChars(CDataExchange* pDX, const QString& value, int maxChars) {
    if (pDX->m_bFailed)
        return;
    if (!pDX->m_bSaveAndValidate) {
        if (maxChars >= 1)
            pDX->m_pDlgWnd->GetDlgItem(pDX->m_idLastControl).SetLimitText(maxChars);
        return;
    }
    if (value.size() > maxChars)
        Prompt(pDX, QStringLiteral("Please enter no more than %1 characters.").arg(maxChars));
}

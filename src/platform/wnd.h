#pragma once
// Windows, controls addressed by number, timers by id and synchronous window messages:
// the part of a classic desktop framework that every window of the program stands on.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>

// Standard command and result codes.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_APP = 0x8000;

// Mouse messages.
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;
constexpr unsigned WM_MBUTTONDOWN = 0x0207;
constexpr unsigned WM_MBUTTONDBLCLK = 0x0209;

// Colours.
using COLORREF = uint32_t; // 0x00BBGGRR
inline constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}

class CWnd;

// A handle to one control of a window. Cheap to copy; every operation is a no-op on an
// empty handle, so callers need no null checks (as with a framework's temporary window).
class CControl {
public:
    CControl() = default;
    explicit CControl(QWidget* widget) : m_pWidget(widget) {}

    QWidget* widget() const { return m_pWidget; }
    bool IsValid() const { return m_pWidget != nullptr; }
    int GetDlgCtrlID() const;

    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    // Shown/hidden as the program set it (independent of whether the window is on screen).
    void ShowWindow(bool show);
    bool IsWindowVisible() const;
    void SetFocus();
    bool HasFocus() const;

    // What assistive technology says after the control's name (units, the choice it belongs
    // to); the name itself comes from the label beside the control or its own text.
    void SetAccessibleDescription(const QString& text);
    QString GetAccessibleDescription() const;

    // Edit, static, button and group-box text.
    void SetWindowText(const QString& text);
    QString GetWindowText() const;
    // Edits: limit of typed characters (0 = none), selection, read-only state.
    void SetLimitText(int maxChars);
    int GetLimitText() const;
    void SetSel(int start, int end); // (0, -1) selects all
    bool HasSelectedAll() const;
    void SetReadOnly(bool readOnly);

    // Check boxes and radio buttons: 1 checked, 0 not, -1 not a check control.
    void SetCheck(int state);
    int GetCheck() const;
    // A user's click (the button's own handler runs, as for a real click).
    void Click();

    // Drop-down lists.
    int AddString(const QString& text);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const; // -1 when nothing is selected
    void SetCurSel(int index);
    QString GetLBText(int index) const;

    // IPv4 address fields, as a host-order 32-bit value (first field in the top byte). A blank
    // field reads as 0; GetAddress returns how many of the four fields are not blank.
    void SetAddress(uint32_t hostOrder);
    int GetAddress(uint32_t& hostOrder) const;
    bool IsBlank() const;
    void ClearAddress();

    // Progress bars.
    void SetRange(int lower, int upper);
    void SetPos(int pos);
    int GetPos() const;
    int GetRangeLower() const;
    int GetRangeUpper() const;

private:
    QPointer<QWidget> m_pWidget;
};

class CTimerHost;

// Base of every window object. The object outlives its window: members keep their values
// between openings, controls exist only while the window does.
class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    QWidget* GetWidget() const { return m_pWidget; }
    bool HasWindow() const { return m_pWidget != nullptr; }

    CControl GetDlgItem(int id) const;
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;

    // Window timers. Starting an id that runs restarts it with the new period. The handle
    // returned is the id (never 0). Ticks arrive through OnTimer on the UI thread, in modal
    // loops as well, whether or not the window exists.
    unsigned SetTimer(unsigned id, unsigned periodMs);
    bool KillTimer(unsigned id);
    bool IsTimerRunning(unsigned id) const;
    unsigned GetTimerPeriod(unsigned id) const; // 0 when not running
    virtual void OnTimer(unsigned id);

    // Synchronous window message: calls the target's WindowProc at once and returns its result.
    intptr_t SendMessage(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
    virtual intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam);

protected:
    // Windows built from a template register their controls here, by number.
    void AttachWidget(QWidget* widget);
    void RegisterControl(int id, QWidget* control);
    void ForgetControls();

    QPointer<QWidget> m_pWidget;
    std::map<int, QPointer<QWidget>> m_controls;

private:
    std::unique_ptr<CTimerHost> m_pTimers;
};

#pragma once
// Modal dialogs from templates, with data exchange between controls and members.

#include "platform/dialog_template.h"
#include "platform/wnd.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class CDataExchange;
class QPushButton;

class CDialog : public CWnd {
public:
    CDialog(const DialogTemplate& tmpl, CWnd* parent = nullptr);
    ~CDialog() override;

    // Builds the window, runs OnInitDialog and a modal loop until EndDialog; returns the code
    // given to EndDialog (IDOK, IDCANCEL, ...), or -1 when the window cannot be created.
    // In tests a queued modal responder runs instead of the loop (see PushModalResponder).
    virtual int DoModal();
    // Builds the window and runs OnInitDialog without a modal loop (tests; modeless use).
    bool Create();
    void DestroyWindow();
    // True while the window exists and EndDialog has not been called.
    bool IsOpen() const;
    int GetModalResult() const { return m_nModalResult; }
    void EndDialog(int result);

    // save = true: controls -> members, validating; false: members -> controls.
    // Stops at the first control that fails, after its prompt, with the focus on it.
    bool UpdateData(bool save = true);

    virtual bool OnInitDialog(); // UpdateData(false); true lets the platform set the focus
    virtual void OnOK();         // UpdateData(true), then EndDialog(IDOK) when valid
    virtual void OnCancel();     // EndDialog(IDCANCEL)
    // Clicks of buttons other than IDOK/IDCANCEL and other control notifications.
    virtual void OnCommand(int id);
    virtual void DoDataExchange(CDataExchange* pDX);

    const DialogTemplate& GetTemplate() const { return m_template; }
    CWnd* GetParent() const { return m_pParent; }
    QDialog* GetDialogWidget() const;
    void SetWindowText(const QString& caption);
    QString GetWindowText() const;
    // The radio group starting at firstId (template order, up to the next Group control).
    std::vector<int> GetRadioGroup(int firstId) const;

protected:
    // Fills the new window: by default the template's controls, registered by number and
    // routed, and the template's size. A property sheet lays out its pages instead.
    virtual bool BuildContents(QDialog* window);
    // Routes a command as a click of control id would: IDOK, IDCANCEL or OnCommand.
    void RouteCommand(int id);
    // The window of a property page: a child of parent, built and initialised (OnInitDialog).
    bool CreateChild(QWidget* parent);
    // Forgets the controls and lets the window go (deleted once Qt is back in its loop).
    virtual void ReleaseWindow();
    // The button that Enter clicks (a template's DefPushButton is set already).
    void SetDefaultButton(QPushButton* button);
    void SetModalResult(int result) { m_nModalResult = result; }

private:
    friend class CPropertySheet; // builds and releases the windows of its pages

    bool BuildWindow(QWidget* parentWidget, bool child);
    void SetInitialFocus();

    const DialogTemplate& m_template;
    CWnd* m_pParent;
    int m_nModalResult = 0;
    bool m_bEnded = false;
    bool m_bInModalLoop = false;
    QString m_strCaption;
    QPointer<QDialog> m_pWindow; // also after ReleaseWindow, until Qt deletes it
};

// Tests: a responder answers the next DoModal of any dialog: it runs after OnInitDialog
// with the live dialog and must end it (click a button, call OnOK/OnCancel, EndDialog).
using ModalResponder = std::function<void(CDialog&)>;
void PushModalResponder(ModalResponder responder);
void ClearModalResponders();
int PendingModalResponders();

// Data exchange. Reading stops at the first failure: after it every DDX_/DDV_ call is a no-op.
class CDataExchange {
public:
    CDataExchange(CDialog* dlg, bool saveAndValidate);

    QWidget* PrepareCtrl(int id);
    QWidget* PrepareEditCtrl(int id);
    // Marks the exchange failed and gives the focus to the last prepared control (an edit
    // with its text selected). The prompt has been shown by the caller.
    void Fail();

    bool m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
    bool m_bFailed = false;
    int m_idLastControl = 0;
    bool m_bEditLastControl = false;
};

void DDX_Text(CDataExchange* pDX, int id, int& value);      // "Please enter an integer."
void DDX_Text(CDataExchange* pDX, int id, unsigned& value); // "Please enter a positive integer."
void DDX_Text(CDataExchange* pDX, int id, QString& value);
void DDX_Check(CDataExchange* pDX, int id, int& value);
void DDX_Radio(CDataExchange* pDX, int firstId, int& value); // -1 when none is selected
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
// "Please enter an integer between %1 and %2."
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, unsigned value, unsigned minVal, unsigned maxVal);
// Saving: "Please enter no more than %1 characters."; filling: limits the edit to maxChars.
void DDV_MaxChars(CDataExchange* pDX, const QString& value, int maxChars);

#pragma once
// Property sheets: pages (child dialogs from templates) on tabs, with the four standard
// buttons OK, Cancel, Apply and Help below them.

#include "platform/dialog.h"

#include <QString>

#include <vector>

class QTabWidget;

constexpr int IDHELP = 9;
constexpr int ID_APPLY_NOW = 0x3021;

class CPropertySheet;

// One page of a sheet. Its window is a child of the sheet's tab strip, created with the
// sheet's window; its members persist between openings like a dialog's.
class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(const DialogTemplate& tmpl);

    CPropertySheet* GetSheet() const { return m_pSheet; }
    QString GetTitle() const { return GetTemplate().caption; }
    // Marks the page changed (enables Apply) or unchanged.
    void SetModified(bool changed = true);
    bool IsModified() const { return m_bModified; }

    // The page becomes the active one; false keeps it from being shown (nothing changes).
    virtual bool OnSetActive();
    // The page is left (another tab, OK, Apply): validates by UpdateData(true); false keeps it.
    virtual bool OnKillActive();
    // OK of the sheet, after every page was applied: nothing by default.
    void OnOK() override;
    // Cancel of the sheet: nothing by default (a page never ends the sheet by itself).
    void OnCancel() override;
    // Apply or OK: calls OnOK; false keeps the sheet open.
    virtual bool OnApply();

private:
    friend class CPropertySheet;
    CPropertySheet* m_pSheet = nullptr;
    bool m_bModified = false;
};

// The sheet. Clicks of the four standard buttons arrive in OnCommand(id) with id IDOK,
// IDCANCEL, ID_APPLY_NOW or IDHELP; the base OnCommand sets the modal result to the id and
// runs DefaultCommand, the sheet's own handling. Esc and the close box call OnCancel.
class CPropertySheet : public CDialog {
public:
    explicit CPropertySheet(const QString& caption = QString(), CWnd* parent = nullptr);
    ~CPropertySheet() override;

    // Pages are not owned (typically members of the derived sheet); add them before opening.
    // A page belongs to one sheet and is not used after that sheet is gone.
    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(const CPropertyPage* page) const;

    // The page shown; before the window exists, the page it opens on.
    bool SetActivePage(int index);
    bool SetActivePage(CPropertyPage* page);
    int GetActiveIndex() const { return m_nActivePage; }
    CPropertyPage* GetActivePage() const { return GetPage(m_nActivePage); }
    QTabWidget* GetTabControl() const { return m_pTabs; }

    // Enables Apply when any page is modified.
    virtual void UpdateApplyButton();

    void OnCommand(int id) override;
    // Enter and the OK button's default: the modal result becomes IDOK, then DefaultCommand.
    void OnOK() override;
    // Esc and the close box: every page's OnCancel, then the sheet ends with IDCANCEL.
    void OnCancel() override;

protected:
    // The sheet's own handling of a standard button:
    //   IDOK: the active page's OnKillActive, every page's OnApply, then EndDialog with the
    //         modal result as it stands (a handler may have set it to something else);
    //   IDCANCEL: every page's OnCancel, then EndDialog with the modal result;
    //   ID_APPLY_NOW: the active page's OnKillActive, every page's OnApply, pages unmodified;
    //   IDHELP: nothing.
    void DefaultCommand(int id);

    bool BuildContents(QDialog* window) override;
    void ReleaseWindow() override;

private:
    bool ApplyPages();
    void OnTabChanged(int index);

    std::vector<CPropertyPage*> m_pages;
    int m_nActivePage = 0;
    QTabWidget* m_pTabs = nullptr;
    bool m_bSwitching = false;
};

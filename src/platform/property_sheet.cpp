/*
 * Runs a set of dialog pages as tabs of one window and applies or cancels them together.
 * BuildContents creates the windows of all pages at once, so a page the user never visits still
 * takes part in OnApply. Button clicks go through OnCommand to DefaultCommand, tab changes to
 * OnTabChanged; both ask the active page's OnKillActive before it is left or applied.
 * ReleaseWindow drops the widgets but keeps the page list and the active index for the next
 * opening.
 */
#include "platform/property_sheet.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

namespace {

// The sheet itself has no controls of its own in a template; the pages bring theirs.
const DialogTemplate& SheetTemplate() {
    static const DialogTemplate s_tmpl{
        0, QString(), QString(), 0, 0, 0, dlgstyle::ModalFrame | dlgstyle::SysMenu, {}};
    return s_tmpl;
}

struct StandardButton {
    int id;
    const char* text;
};
// Classic order, left to right.
const StandardButton STANDARD_BUTTONS[] = {
    {IDOK, "OK"}, {IDCANCEL, "Cancel"}, {ID_APPLY_NOW, "&Apply"}, {IDHELP, "Help"}};

} // namespace

// ---------------------------------------------------------------------------------------
// CPropertyPage

CPropertyPage::CPropertyPage(const DialogTemplate& tmpl) : CDialog(tmpl) {}

// The sheet works out Apply from all pages, so clearing this one leaves the button enabled while
// another is modified. Without a sheet only the flag changes.
void CPropertyPage::SetModified(bool changed) {
    m_bModified = changed;
    if (m_pSheet)
        m_pSheet->UpdateApplyButton();
}

bool CPropertyPage::OnSetActive() {
    return true;
}

bool CPropertyPage::OnKillActive() {
    return UpdateData(true);
}

void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

// OnOK therefore runs for Apply as well as for OK: an override must not assume that the sheet is
// closing.
bool CPropertyPage::OnApply() {
    OnOK();
    return true;
}

// ---------------------------------------------------------------------------------------
// CPropertySheet

CPropertySheet::CPropertySheet(const QString& caption, CWnd* parent)
    : CDialog(SheetTemplate(), parent) {
    SetWindowText(caption);
}

CPropertySheet::~CPropertySheet() = default;

void CPropertySheet::AddPage(CPropertyPage* page) {
    // A null page or one already added is ignored, so no page gets two tabs.
    if (!page || GetPageIndex(page) >= 0)
        return;
    page->m_pSheet = this;
    m_pages.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i] == page)
            return static_cast<int>(i);
    }
    return -1;
}

bool CPropertySheet::BuildContents(QDialog* window) {
    if (m_pages.empty())
        return false;
    // The first page's font sets the dialog units for the whole sheet, so it must be in place
    // before the base units are read from the window.
    const DialogTemplate& first = m_pages.front()->GetTemplate();
    if (!first.fontFace.isEmpty())
        window->setFont(MakeDialogFont(first.fontFace, first.fontPointSize));
    DialogBaseUnits units = GetDialogBaseUnits(window->font());
    auto px = [&units](int dluX) { return DluToPixelsX(units, dluX); };

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(px(7), DluToPixelsY(units, 7), px(7), DluToPixelsY(units, 7));
    layout->setSpacing(DluToPixelsY(units, 7));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_pTabs = new QTabWidget(window);
    m_pTabs->setObjectName(QStringLiteral("sheet_tabs"));
    for (CPropertyPage* page : m_pages) {
        // A page may still be marked from an earlier opening that was cancelled; Apply starts
        // disabled, so the flags start cleared.
        page->m_bModified = false;
        if (!page->CreateChild(m_pTabs))
            return false;
        // A caption is plain text: "&" is shown, not taken as a mnemonic.
        QString strTitle = page->GetTitle();
        m_pTabs->addTab(page->GetWidget(),
                        strTitle.replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
    layout->addWidget(m_pTabs);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(px(4));
    buttons->addStretch(1);
    for (const StandardButton& standard : STANDARD_BUTTONS) {
        auto* button = new QPushButton(QString::fromLatin1(standard.text), window);
        button->setObjectName(QStringLiteral("ctl_%1").arg(standard.id));
        button->setFixedSize(px(50), DluToPixelsY(units, 14));
        // UpdateApplyButton finds the Apply button by this id.
        RegisterControl(standard.id, button);
        int nId = standard.id;
        QObject::connect(button, &QPushButton::clicked, button, [this, nId] { OnCommand(nId); });
        if (standard.id == IDOK) {
            button->setDefault(true);
            SetDefaultButton(button);
        }
        if (standard.id == ID_APPLY_NOW)
            button->setEnabled(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    // An index chosen before opening may not fit the pages; the first page is shown then.
    if (m_nActivePage < 0 || m_nActivePage >= GetPageCount())
        m_nActivePage = 0;
    {
        QSignalBlocker block(m_pTabs);
        m_pTabs->setCurrentIndex(m_nActivePage);
    }
    QObject::connect(m_pTabs, &QTabWidget::currentChanged, m_pTabs,
                     [this](int index) { OnTabChanged(index); });
    // The opening page gets no tab change, so it is told here. Its answer is not used: there is no
    // earlier page to go back to.
    GetActivePage()->OnSetActive();
    return true;
}

void CPropertySheet::ReleaseWindow() {
    for (CPropertyPage* page : m_pages) {
        page->ForgetControls();
        page->m_pWidget = nullptr; // deleted with the sheet's window
    }
    // The tab strip reports tab changes while Qt takes it apart, maybe after this object.
    if (m_pTabs)
        QObject::disconnect(m_pTabs, &QTabWidget::currentChanged, nullptr, nullptr);
    // From here SetActivePage only stores the index again.
    m_pTabs = nullptr;
    CDialog::ReleaseWindow();
}

void CPropertySheet::OnTabChanged(int index) {
    if (m_bSwitching || index == m_nActivePage)
        return;
    int nOld = m_nActivePage;
    CPropertyPage* pOld = GetPage(nOld);
    CPropertyPage* pNew = GetPage(index);
    // The order matters: the old page is asked first, and if it refuses, the new one hears
    // nothing. If the new page refuses, the old one has already run OnKillActive and stays active
    // without another OnSetActive.
    bool bAllowed = pNew && (!pOld || pOld->OnKillActive()) && pNew->OnSetActive();
    if (!bAllowed) {
        // Qt has already switched the tab, so a refusal has to switch it back. That reports
        // another change, which the flag keeps from asking the pages again.
        m_bSwitching = true;
        if (m_pTabs)
            m_pTabs->setCurrentIndex(nOld);
        m_bSwitching = false;
        return;
    }
    m_nActivePage = index;
}

bool CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount())
        return false;
    if (!m_pTabs) {
        m_nActivePage = index;
        return true;
    }
    m_pTabs->setCurrentIndex(index);
    // The tab change runs OnTabChanged before setCurrentIndex returns, so the index shows whether
    // the pages agreed.
    return m_nActivePage == index;
}

bool CPropertySheet::SetActivePage(CPropertyPage* page) {
    return SetActivePage(GetPageIndex(page));
}

void CPropertySheet::UpdateApplyButton() {
    bool bAny = false;
    for (const CPropertyPage* page : m_pages)
        bAny = bAny || page->IsModified();
    GetDlgItem(ID_APPLY_NOW).EnableWindow(bAny);
}

// Stops at the first refusal without undoing anything. With three pages where the second refuses,
// the first stays applied, the third is not asked, and all modified flags remain.
bool CPropertySheet::ApplyPages() {
    CPropertyPage* pActive = GetActivePage();
    if (pActive && pActive->HasWindow() && !pActive->OnKillActive())
        return false;
    for (CPropertyPage* page : m_pages) {
        if (page->HasWindow() && !page->OnApply())
            return false;
    }
    // The flags are cleared directly, not by SetModified, so that Apply is updated once, after the
    // last page.
    for (CPropertyPage* page : m_pages)
        page->m_bModified = false;
    UpdateApplyButton();
    return true;
}

void CPropertySheet::DefaultCommand(int id) {
    if (!IsOpen())
        return;
    switch (id) {
    case IDOK:
        // A refusing page leaves the sheet open with the modal result already set; the next
        // standard button overwrites it.
        if (ApplyPages())
            EndDialog(GetModalResult());
        break;
    case IDCANCEL:
        for (CPropertyPage* page : m_pages)
            page->OnCancel();
        EndDialog(GetModalResult());
        break;
    case ID_APPLY_NOW:
        ApplyPages();
        break;
    default:
        break;
    }
}

void CPropertySheet::OnCommand(int id) {
    if (id == IDOK || id == IDCANCEL || id == ID_APPLY_NOW || id == IDHELP)
        SetModalResult(id);
    DefaultCommand(id);
}

// Goes straight to DefaultCommand, so an overridden OnCommand does not see this path.
void CPropertySheet::OnOK() {
    SetModalResult(IDOK);
    DefaultCommand(IDOK);
}

void CPropertySheet::OnCancel() {
    SetModalResult(IDCANCEL);
    DefaultCommand(IDCANCEL);
}

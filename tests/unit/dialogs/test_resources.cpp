/*
 * Checks the dialog templates and artwork as data, and the dialogs built from them as assistive
 * technology sees them. The template tests look controls up by id and compare position, size, text
 * and flags with fixed tables, without opening a window. The accessibility test creates each
 * dialog and asks Qt for the name and description of its controls. The artwork test loads the
 * images from the resources and builds the main dialog's controls to see that the banner is shown
 * unscaled.
 */
#include "dialogs/ip_search_dlg.h"
#include "dialogs/search_dlg.h"
#include "dialogs/setting_dlg.h"
#include "platform/dialog_template.h"
#include "platform/message_box.h"
#include "platform/wnd.h"
#include "res/resource.h"
#include "res/resources.h"

#include <QAccessible>
#include <QFont>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// One expected control. The template is held as a function and called inside the test, so this
// static table does not depend on templates being ready at start-up. Position and size are in
// dialog units, as in the template, not in pixels.
struct ControlCase {
    const DialogTemplate& (*tmpl)();
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;
    bool bHidden;
};

// The three port edits are the hidden ones: they keep their place and id in the template but start
// out invisible.
const ControlCase CONTROL_CASES[] = {
    {SettingDialogTemplate, IDOK, ControlKind::DefPushButton, "OK", 194, 7, 38, 14, false},
    {SettingDialogTemplate, IDC_EDIT_SEARCH_PERIOD, ControlKind::Edit, "", 13, 25, 40, 14, false},
    {SettingDialogTemplate, IDC_EDIT_RESTORE_PERIOD, ControlKind::Edit, "", 103, 26, 40, 14, false},
    {SettingDialogTemplate, IDC_EDIT_REBOOT_PERIOD, ControlKind::Edit, "", 13, 61, 40, 14, false},
    {SearchDialogTemplate, IDOK, ControlKind::DefPushButton, "Search", 207, 7, 40, 14, false},
    {SearchDialogTemplate, IDCANCEL, ControlKind::PushButton, "Cancel", 207, 24, 40, 14, false},
    {SearchDialogTemplate, IDC_RADIO_MULTICAST, ControlKind::RadioButton, "Multicast", 9, 17, 45,
     10, false},
    {SearchDialogTemplate, IDC_RADIO_BROADCAST, ControlKind::RadioButton, "Broadcast", 106, 17, 47,
     10, false},
    {SearchDialogTemplate, IDC_EDIT_MULTICAST_IP, ControlKind::Edit, "", 13, 34, 86, 14, false},
    {SearchDialogTemplate, IDC_EDIT_TTL, ControlKind::Edit, "", 13, 59, 36, 14, false},
    {SearchDialogTemplate, IDC_CHECK_LOOPBACK, ControlKind::CheckBox, "Loopback", 13, 76, 46, 10,
     false},
    {SearchDialogTemplate, IDC_EDIT_MULTICAST_PORT, ControlKind::Edit, "", 60, 60, 40, 14, true},
    {SearchDialogTemplate, IDC_EDIT_BROADCAST_IP, ControlKind::Edit, "", 110, 34, 86, 14, false},
    {SearchDialogTemplate, IDC_EDIT_BROADCAST_PORT, ControlKind::Edit, "", 111, 59, 40, 14, true},
    {IPSearchDialogTemplate, IDOK, ControlKind::DefPushButton, "Search", 146, 7, 38, 14, false},
    {IPSearchDialogTemplate, IDC_EDIT_IP, ControlKind::Edit, "", 11, 17, 85, 14, false},
    {IPSearchDialogTemplate, IDC_EDIT_IP_PORT, ControlKind::Edit, "", 103, 17, 40, 14, true},
};

TEST(DialogTemplates, ControlsSitWhereTheLayoutPutsThem) {
    for (const ControlCase& c : CONTROL_CASES) {
        const DialogTemplate& t = c.tmpl();
        SCOPED_TRACE(testing::Message() << "dialog " << t.id << " control " << c.id);
        const ControlTemplate* ctl = t.Find(c.id);
        // Stops here when the id is missing, since the checks below dereference the pointer.
        ASSERT_NE(ctl, nullptr);
        EXPECT_EQ(ctl->kind, c.kind);
        EXPECT_EQ(ctl->text.toStdString(), c.text);
        EXPECT_EQ(ctl->x, c.x);
        EXPECT_EQ(ctl->y, c.y);
        EXPECT_EQ(ctl->cx, c.cx);
        EXPECT_EQ(ctl->cy, c.cy);
        EXPECT_EQ((ctl->flags & ctlflag::Hidden) != 0, c.bHidden);
    }
}

TEST(DialogTemplates, FramesAndFont) {
    struct Frame {
        const DialogTemplate& (*tmpl)();
        int id;
        const char* caption;
        int cx, cy;
    };
    const Frame frames[] = {
        {SettingDialogTemplate, IDD_SETTING, "Setting", 239, 137},
        {SearchDialogTemplate, IDD_SEARCH, "Searching", 254, 96},
        {IPSearchDialogTemplate, IDD_IP_SEARCH, "IP Searching", 191, 47},
    };
    for (const Frame& f : frames) {
        const DialogTemplate& t = f.tmpl();
        SCOPED_TRACE(f.caption);
        EXPECT_EQ(t.id, f.id);
        EXPECT_EQ(t.caption.toStdString(), f.caption);
        EXPECT_EQ(t.fontFace.toStdString(), "Times New Roman");
        EXPECT_EQ(t.fontPointSize, 10);
        EXPECT_EQ(t.cx, f.cx);
        EXPECT_EQ(t.cy, f.cy);
        EXPECT_TRUE(t.style & dlgstyle::SysMenu);
        EXPECT_TRUE(t.style & dlgstyle::ModalFrame);
        // Every id appears once, so that a number addresses exactly one control.
        std::vector<int> ids;
        for (const ControlTemplate& c : t.controls) {
            // Static labels share this one id and are never addressed by it, so they are left out
            // of the duplicate check.
            if (c.id == IDC_STATIC)
                continue;
            // Counted before the id is added, so the first occurrence finds 0 and a second one
            // finds 1 and is reported.
            EXPECT_EQ(std::count(ids.begin(), ids.end(), c.id), 0) << "duplicate id " << c.id;
            ids.push_back(c.id);
        }
    }
}

// A group runs from a control with the Group flag up to the next control that has it. Multicast
// must therefore carry the flag and Broadcast must not, or the two would not exclude each other.
TEST(DialogTemplates, SearchMethodRadiosFormOneGroup) {
    const DialogTemplate& t = SearchDialogTemplate();
    ASSERT_NE(t.Find(IDC_RADIO_MULTICAST), nullptr);
    EXPECT_TRUE(t.Find(IDC_RADIO_MULTICAST)->flags & ctlflag::Group);
    EXPECT_FALSE(t.Find(IDC_RADIO_BROADCAST)->flags & ctlflag::Group);
    // The group ends right after Broadcast: no other radio may join it.
    size_t i = 0;
    // The loop needs no bound, because the check above has already used the Broadcast radio
    // through Find.
    while (t.controls[i].id != IDC_RADIO_BROADCAST)
        ++i;
    // Without a following control there would be nothing to index, so this is asserted first.
    ASSERT_LT(i + 1, t.controls.size());
    EXPECT_TRUE(t.controls[i + 1].flags & ctlflag::Group);
}

// What assistive technology reads for each control: an edit by the label beside it, with
// the units or the method it belongs to as its description; buttons by their own text.
TEST(DialogAccessibility, EveryControlHasTheNameAScreenReaderNeeds) {
    // The texts a screen reader gets for one control. An empty description is an expectation too:
    // the control must not have one.
    struct Expect {
        int id;
        const char* name;
        const char* description;
    };
    const struct {
        // A factory instead of an object, so each dialog is constructed only when its turn comes
        // and is freed at the end of that turn.
        std::function<std::unique_ptr<CDialog>()> make;
        std::vector<Expect> controls;
    } dialogs[] = {
        {[] { return std::make_unique<CSettingDlg>(); },
         {{IDC_EDIT_SEARCH_PERIOD, "Search period", "(100ms)"},
          {IDC_EDIT_RESTORE_PERIOD, "Restore period", "(100ms)"},
          {IDC_EDIT_REBOOT_PERIOD, "Reboot period", "(sec / unit)"},
          {IDOK, "OK", ""},
          {IDCANCEL, "Cancel", ""}}},
        {[] { return std::make_unique<CSearchDlg>(); },
         {{IDC_RADIO_MULTICAST, "Multicast", ""},
          {IDC_RADIO_BROADCAST, "Broadcast", ""},
          {IDC_EDIT_MULTICAST_IP, "IP", "Multicast"},
          {IDC_EDIT_TTL, "TTL", "Multicast"},
          {IDC_CHECK_LOOPBACK, "Loopback", ""},
          {IDC_EDIT_BROADCAST_IP, "IP", "Broadcast"},
          {IDOK, "Search", ""},
          {IDCANCEL, "Cancel", ""}}},
        {[] { return std::make_unique<CIPSearchDlg>(); },
         {{IDC_EDIT_IP, "IP", ""}, {IDOK, "Search", ""}, {IDCANCEL, "Cancel", ""}}},
    };
    // Records message boxes during the whole loop; opening and destroying the dialogs must not
    // raise one.
    CMessageBoxRecorder boxes;
    for (const auto& d : dialogs) {
        std::unique_ptr<CDialog> dlg = d.make();
        ASSERT_TRUE(dlg->Create());
        SCOPED_TRACE(dlg->GetWindowText().toStdString());
        for (const Expect& e : d.controls) {
            // The names repeat, as with "IP" in the search dialog, so failures are told apart by
            // control id.
            SCOPED_TRACE(e.id);
            QAccessibleInterface* pAccess =
                QAccessible::queryAccessibleInterface(dlg->GetDlgItem(e.id).widget());
            ASSERT_NE(pAccess, nullptr);
            EXPECT_EQ(pAccess->text(QAccessible::Name).toStdString(), e.name);
            EXPECT_EQ(pAccess->text(QAccessible::Description).toStdString(), e.description);
        }
        dlg->DestroyWindow();
    }
    EXPECT_TRUE(boxes.Calls().empty());
}

TEST(Artwork, ImagesAreInTheResourcesAndTheBannerFitsItsRectangle) {
    // Comes before the first :/res/ path is used. An image that cannot be found loads as a null
    // QImage, which the assertion below reports.
    InitQvlResources();
    for (int size : {16, 32, 48, 128}) {
        QImage icon(QStringLiteral(":/res/icon%1.png").arg(size));
        ASSERT_FALSE(icon.isNull()) << size;
        EXPECT_EQ(icon.width(), size);
        EXPECT_EQ(icon.height(), size);
        EXPECT_TRUE(icon.hasAlphaChannel()) << "corners of the rounded tile are transparent";
    }
    // The main window shows the banner in 430 x 44 dialog units of its font: it is shipped at
    // that size and at twice that, so that neither is scaled when the window is built.
    DialogBaseUnits units =
        GetDialogBaseUnits(MakeDialogFont(QStringLiteral("Times New Roman"), 10));
    // Dialog units depend on the font, so the size in pixels is computed from the font's base
    // units. Changing the font or its size here or in the main dialog calls for new banner images.
    const QSize shown(DluToPixelsX(units, 430), DluToPixelsY(units, 44));
    EXPECT_EQ(QImage(QStringLiteral(":/res/banner138.png")).size(), shown);
    EXPECT_EQ(QImage(QStringLiteral(":/res/banner138@2x.png")).size(), shown * 2);

    QWidget parent;
    QLabel* pBanner = nullptr;
    for (const BuiltControl& c : BuildDialogControls(MainDialogTemplate(), &parent)) {
        auto* pLabel = qobject_cast<QLabel*>(c.widget);
        // The width test tells the banner from smaller bitmaps in the main dialog: only a label
        // wider than half the expected banner is taken.
        if (c.kind == ControlKind::Bitmap && pLabel && pLabel->width() > shown.width() / 2)
            pBanner = pLabel;
    }
    ASSERT_NE(pBanner, nullptr);
    EXPECT_EQ(pBanner->size(), shown);
    // The size is compared independently of the screen's pixel ratio, so the double-size image on
    // a high-resolution screen also counts as the shown size.
    EXPECT_EQ(pBanner->pixmap().deviceIndependentSize().toSize(), shown);
    // With scaled contents the label would stretch any image to fit, and a wrong image size would
    // go unnoticed on screen.
    EXPECT_FALSE(pBanner->hasScaledContents());
}

} // namespace

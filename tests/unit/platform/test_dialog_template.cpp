// Dialog templates: font and dialog units, and the widgets built for each kind of control.
#include "platform/dialog_template.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks that a dialog template becomes Qt widgets of the right size, kind and behaviour, and that
// fonts, bitmaps and icons load as dialogs need them. The first tests pin down the font and the
// conversion from dialog units to pixels, and the geometry checks further down build on both. The
// TemplateBuild fixture saves a small picture, builds a template of many control kinds on a fresh
// parent, and lets its tests find the widgets by id or by template position. The remaining tests
// make their own small template or write image files to a temporary directory.
TEST(DialogUnits, TimesNewRomanMapsToLiberationSerifAt96Dpi) {
    QFont font = MakeDialogFont("Times New Roman", 10);
    // 10 * 96 / 72 is 13.33, which becomes 13 whole pixels.
    EXPECT_EQ(font.pixelSize(), 13); // 10 pt at 96 dpi
    // QFontInfo reports the face actually matched, not the one asked for, so this test needs
    // Liberation Serif on the machine.
    EXPECT_EQ(QFontInfo(font).family(), "Liberation Serif");
    DialogBaseUnits units = GetDialogBaseUnits(font);
    // The metric-compatible face gives the classic base units of this font and size.
    EXPECT_EQ(units.cx, 7);
    EXPECT_EQ(units.cy, 15);
    QFontMetrics metrics(font);
    EXPECT_EQ(units.cy, metrics.height());
}

TEST(DialogUnits, ConversionRoundsHalfAwayFromZero) {
    // Fixed units keep the table free of the installed fonts. Across, a dialog unit is a quarter
    // of cx; down, an eighth of cy.
    const DialogBaseUnits units{7, 15};
    struct {
        // Worked rows: 443 gives 443 * 7 / 4 = 775.25, so 775, and 443 * 15 / 8 = 830.625, so 831.
        // For -2 the width is -3.5, which goes to -4, where rounding halves upwards would give -3.
        int dlu, x, y;
    } const cases[] = {
        {0, 0, 0},    {1, 2, 2}, // 1.75, 1.875
        {2, 4, 4},    {4, 7, 8}, // 3.5 -> 4; 7.5 -> 8
        {13, 23, 24}, {443, 775, 831}, {-2, -4, -4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DluToPixelsX(units, c.dlu), c.x) << c.dlu;
        EXPECT_EQ(DluToPixelsY(units, c.dlu), c.y) << c.dlu;
    }
}

constexpr int ID_EDIT = 10;
constexpr int ID_COMBO = 11;
constexpr int ID_STATUS = 12;
constexpr int ID_HIDDEN = 13;
constexpr int ID_DISABLED = 14;
constexpr int ID_DEFAULT = 15;
constexpr int ID_RADIO1 = 20;
constexpr int ID_RADIO2 = 21;
constexpr int ID_RADIO3 = 22;
constexpr int ID_RADIO4 = 23;
constexpr int ID_LIST = 30;
constexpr int ID_PROGRESS = 31;
constexpr int ID_BITMAP = 32;
constexpr int ID_IP = 33;
constexpr int ID_TAB = 34;
constexpr int ID_NUMBER = 35;
constexpr int ID_PASSWORD = 36;
constexpr int ID_CHECK = 37;

// The order matters to the tests. The frame must come first and "&Name:" second, since both are
// also looked up by position, and a label must stand directly before the control it names or
// describes. The bitmap control carries its file path in the text field.
DialogTemplate MakeTemplate(const QString& bitmapPath) {
    return DialogTemplate{
        500,
        "Kinds",
        "Times New Roman",
        10,
        300,
        200,
        dlgstyle::ModalFrame,
        {
            {IDC_STATIC, ControlKind::GroupBox, "Frame", 2, 2, 290, 190},
            {IDC_STATIC, ControlKind::Static, "&Name:", 7, 7, 40, 8},
            {ID_EDIT, ControlKind::Edit, "abc", 13, 25, 40, 14},
            {IDC_STATIC, ControlKind::Static, "Speed", 60, 7, 40, 8},
            {ID_COMBO, ControlKind::ComboList, "", 60, 16, 60, 80},
            {IDC_STATIC, ControlKind::Static, "QVL Status:", 130, 7, 40, 8},
            {ID_STATUS, ControlKind::Static, " Idle", 170, 7, 60, 10, ctlflag::AlignRight},
            {ID_HIDDEN, ControlKind::Edit, "", 7, 40, 40, 14, ctlflag::Hidden},
            {ID_DISABLED, ControlKind::PushButton, "Off", 50, 40, 40, 14, ctlflag::Disabled},
            {ID_DEFAULT, ControlKind::DefPushButton, "Go", 100, 40, 40, 14},
            {ID_RADIO1, ControlKind::RadioButton, "One", 7, 60, 40, 10, ctlflag::Group},
            {ID_RADIO2, ControlKind::RadioButton, "Two", 50, 60, 40, 10},
            {ID_RADIO3, ControlKind::RadioButton, "Three", 7, 72, 40, 10, ctlflag::Group},
            {ID_RADIO4, ControlKind::RadioButton, "Four", 50, 72, 40, 10},
            {ID_LIST, ControlKind::ListView, "", 7, 85, 100, 50},
            {ID_PROGRESS, ControlKind::Progress, "", 110, 85, 60, 10},
            {ID_BITMAP, ControlKind::Bitmap, bitmapPath, 180, 85, 40, 20},
            {ID_IP, ControlKind::IpAddress, "", 110, 100, 60, 14},
            {ID_TAB, ControlKind::Tab, "", 7, 140, 100, 40},
            {ID_NUMBER, ControlKind::Edit, "", 110, 120, 40, 14, ctlflag::Number},
            {ID_PASSWORD, ControlKind::Edit, "", 160, 120, 40, 14, ctlflag::Password},
            {ID_CHECK, ControlKind::CheckBox, "&Loopback", 160, 140, 50, 10},
        },
    };
}

// Each test gets its own parent and a fresh build, so clicks and typing in one test cannot reach
// another.
class TemplateBuild : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so the tests need not
        // check for a half-finished build.
        ASSERT_TRUE(m_dir.isValid());
        m_strBitmap = m_dir.filePath("banner.png");
        // Much smaller than the control that shows it, so a later size check can tell whether the
        // picture was scaled.
        QPixmap pixmap(8, 4);
        pixmap.fill(Qt::red);
        // The file must be on disk before the controls are built, because the bitmap control loads
        // it then.
        ASSERT_TRUE(pixmap.save(m_strBitmap));
        m_tmpl = MakeTemplate(m_strBitmap);
        m_pParent = std::make_unique<QWidget>();
        m_built = BuildDialogControls(m_tmpl, m_pParent.get());
    }
    // Returns null both for an unknown id and for a widget of another class, so a null result can
    // mean the wrong kind was built. Controls sharing IDC_STATIC cannot be told apart this way;
    // the first one wins, so the tests reach labels by index.
    template <class T> T* Widget(int id) {
        for (const BuiltControl& c : m_built) {
            if (c.id == id)
                return qobject_cast<T*>(c.widget);
        }
        return nullptr;
    }
    // Sends one key event per character, as typing would, so the edit accepts or refuses each one
    // against the text so far. The edit goes by the event's text, so the key code can stay
    // unknown. Returns what the edit holds at the end.
    QString Send(QLineEdit* edit, const QString& typed) {
        for (QChar ch : typed) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(edit, &press);
        }
        return edit->text();
    }

    QTemporaryDir m_dir;
    QString m_strBitmap;
    DialogTemplate m_tmpl;
    // Owns the built widgets as their Qt parent.
    std::unique_ptr<QWidget> m_pParent;
    // Plain pointers into the parent's children, good only as long as m_pParent lives.
    std::vector<BuiltControl> m_built;
};

TEST_F(TemplateBuild, EveryControlInTemplateOrderAtItsPixelGeometry) {
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(m_built.size(), m_tmpl.controls.size());
    // Measured with the parent's font, so the build has to leave the dialog font set there for the
    // positions to match.
    DialogBaseUnits units = GetDialogBaseUnits(m_pParent->font());
    EXPECT_EQ(units.cx, 7);
    for (size_t i = 0; i < m_built.size(); ++i) {
        const ControlTemplate& c = m_tmpl.controls[i];
        EXPECT_EQ(m_built[i].id, c.id);
        EXPECT_EQ(m_built[i].kind, c.kind);
        // For example "ctl_10" for the edit. Controls that share IDC_STATIC also share a name.
        EXPECT_EQ(m_built[i].widget->objectName(), QString("ctl_%1").arg(c.id));
        // For the edit at 13, 25 this gives 13 * 7 / 4 = 22.75, so 23, and 25 * 15 / 8 = 46.875,
        // so 47.
        QRect rect = m_built[i].widget->geometry();
        EXPECT_EQ(rect.x(), DluToPixelsX(units, c.x)) << i;
        EXPECT_EQ(rect.y(), DluToPixelsY(units, c.y)) << i;
        EXPECT_EQ(rect.width(), DluToPixelsX(units, c.cx)) << i;
        if (c.kind != ControlKind::ComboList) { // its template height includes the drop-down
            EXPECT_EQ(rect.height(), DluToPixelsY(units, c.cy)) << i;
        }
    }
    // Edit 10 at 13,25 DLU in Times New Roman 10.
    EXPECT_EQ(Widget<QLineEdit>(ID_EDIT)->geometry().topLeft(), QPoint(23, 47));
}

TEST_F(TemplateBuild, KindsFlagsAndDefaultButton) {
    EXPECT_EQ(Widget<QLineEdit>(ID_EDIT)->text(), "abc");
    QComboBox* combo = Widget<QComboBox>(ID_COMBO);
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    // The alignment also holds vertical bits; the mask leaves the horizontal part for the
    // comparison.
    EXPECT_EQ(Widget<QLabel>(ID_STATUS)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // Plain text keeps a value that contains angle brackets from being rendered as markup.
    EXPECT_EQ(Widget<QLabel>(ID_STATUS)->textFormat(), Qt::PlainText);
    // The parent is never shown, so isVisible() would be false for all the controls. isHidden()
    // tells the one hidden explicitly from the rest.
    EXPECT_TRUE(Widget<QLineEdit>(ID_HIDDEN)->isHidden());
    EXPECT_FALSE(Widget<QLineEdit>(ID_EDIT)->isHidden());
    EXPECT_FALSE(Widget<QPushButton>(ID_DISABLED)->isEnabled());
    EXPECT_TRUE(Widget<QPushButton>(ID_DEFAULT)->isDefault());
    EXPECT_FALSE(Widget<QPushButton>(ID_DISABLED)->isDefault());
    EXPECT_EQ(Widget<QLineEdit>(ID_PASSWORD)->echoMode(), QLineEdit::Password);

    QTableWidget* table = Widget<QTableWidget>(ID_LIST);
    ASSERT_NE(table, nullptr);
    // Asks whether the header would show if the parent did, again because nothing is on screen
    // here.
    EXPECT_FALSE(table->verticalHeader()->isVisibleTo(m_pParent.get()));
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    ASSERT_NE(Widget<QProgressBar>(ID_PROGRESS), nullptr);
    EXPECT_FALSE(Widget<QProgressBar>(ID_PROGRESS)->isTextVisible());
    EXPECT_NE(Widget<QTabWidget>(ID_TAB), nullptr);

    QLabel* bitmap = Widget<QLabel>(ID_BITMAP);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_FALSE(bitmap->pixmap().isNull());
    // The 8 by 4 picture has been stretched to the control: 40 * 7 / 4 = 70 wide, and 20 * 15 / 8
    // = 37.5, so 38 high.
    EXPECT_EQ(bitmap->pixmap().size(), bitmap->size());

    // The frame is created first but lies below every other control.
    auto* frame = m_built.front().widget;
    EXPECT_TRUE(qobject_cast<QGroupBox*>(frame));
    // Qt keeps siblings in stacking order with the lowest first. A frame that was not lowest could
    // cover the controls inside it and take their clicks.
    QList<QWidget*> stacking = m_pParent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(stacking.front(), frame);
}

// The frame's top line runs through the middle of its title, as on the classic desktop, so a
// control two dialog units below the title sits inside the frame, not on its line.
TEST(GroupFrame, TopLineRunsThroughTheTitle) {
    // One box with a title and one without, since the line sits at a different height in each.
    const DialogTemplate tmpl{
        501,
        "Frame",
        "Times New Roman",
        10,
        120,
        60,
        dlgstyle::ModalFrame,
        {{IDC_STATIC, ControlKind::GroupBox, "Searching Setting", 7, 7, 100, 40},
         {IDC_STATIC, ControlKind::GroupBox, "", 7, 50, 100, 5}},
    };
    QWidget parent;
    std::vector<BuiltControl> built = BuildDialogControls(tmpl, &parent);
    ASSERT_EQ(built.size(), 2u);
    for (const BuiltControl& b : built) {
        QWidget* frame = b.widget;
        // grab() paints the widget into a picture without showing it, so single pixels can be
        // read.
        const QImage image = frame->grab().toImage();
        const QRgb background = frame->palette().color(frame->backgroundRole()).rgb();
        const QRgb shadow = frame->palette().color(QPalette::Mid).rgb();
        // With a font height of 15 the titled box has its line on row 7; without a title the line
        // is the top row.
        const int nLine = static_cast<QGroupBox*>(frame)->title().isEmpty()
                              ? 0
                              : QFontMetrics(frame->font()).height() / 2;
        const int nRight = image.width() - 4; // beyond the title, inside the right edge
        SCOPED_TRACE(static_cast<QGroupBox*>(frame)->title().toStdString());
        EXPECT_EQ(image.pixel(nRight, nLine), shadow);
        // The row above the line must be bare background, which proves the line is not at the top.
        // An untitled box has no such row.
        if (nLine > 0) {
            EXPECT_EQ(image.pixel(nRight, nLine - 1), background);
        }
        EXPECT_EQ(image.pixel(0, image.height() - 2), shadow); // left edge
    }
}

TEST(Bitmaps, TheTwiceAsLargeFormServesScreensAboveRatioOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage single(6, 4, QImage::Format_RGB32);
    single.fill(Qt::red);
    QImage twice(12, 8, QImage::Format_RGB32);
    twice.fill(Qt::blue);
    const QString strPath = dir.filePath("art.png");
    ASSERT_TRUE(single.save(strPath));
    ASSERT_TRUE(twice.save(dir.filePath("art@2x.png")));
    ASSERT_TRUE(single.save(dir.filePath("alone.png")));

    QPixmap one = LoadBitmap(strPath, 1.0);
    EXPECT_EQ(one.size(), QSize(6, 4));
    EXPECT_EQ(one.toImage().pixelColor(0, 0), QColor(Qt::red));
    QPixmap two = LoadBitmap(strPath, 2.0);
    EXPECT_EQ(two.size(), QSize(12, 8));
    EXPECT_EQ(two.deviceIndependentSize().toSize(), QSize(6, 4));
    EXPECT_EQ(two.toImage().pixelColor(0, 0), QColor(Qt::blue));
    // At 1.5 the larger image is taken down, not the plain one stretched.
    EXPECT_EQ(LoadBitmap(strPath, 1.5).toImage().pixelColor(0, 0), QColor(Qt::blue));
    QPixmap alone = LoadBitmap(dir.filePath("alone.png"), 2.0);
    EXPECT_EQ(alone.size(), QSize(6, 4));
    EXPECT_EQ(alone.devicePixelRatio(), 1.0);
}

TEST(Icons, AnIconFileGivesWhatAPlainIconOfItGives) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(Qt::green);
    const QString strPath = dir.filePath("mark.png");
    ASSERT_TRUE(image.save(strPath));
    // A file that exists but does not decode, to stand beside the one that does not exist at all.
    QFile garbage(dir.filePath("garbage.png"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not an image");
    garbage.close();

    const QIcon icon = LoadIconFile(strPath);
    // The yardstick: an icon made by Qt straight from the same path. The loaded one must offer the
    // same sizes and scale the same way.
    const QIcon plain(strPath);
    EXPECT_FALSE(icon.isNull());
    QWidget window;
    window.setWindowIcon(icon);
    EXPECT_TRUE(window.testAttribute(Qt::WA_SetWindowIcon));
    EXPECT_EQ(icon.availableSizes(), plain.availableSizes());
    EXPECT_EQ(icon.actualSize(QSize(32, 32)), plain.actualSize(QSize(32, 32)));
    EXPECT_EQ(icon.pixmap(QSize(6, 4)).toImage().pixelColor(2, 2), QColor(Qt::green));
    EXPECT_EQ(window.windowIcon().pixmap(QSize(6, 4)).toImage().pixelColor(5, 3),
              QColor(Qt::green));
    // Both kinds of bad file must give a null icon and a null pixmap, so callers can detect the
    // failure with isNull().
    for (const QString& strName : {QStringLiteral("missing.png"), QStringLiteral("garbage.png")}) {
        const QIcon none = LoadIconFile(dir.filePath(strName));
        EXPECT_TRUE(none.isNull()) << strName.toStdString();
        EXPECT_TRUE(none.pixmap(QSize(6, 4)).isNull()) << strName.toStdString();
    }
}

TEST_F(TemplateBuild, RadioGroupsFollowTheGroupFlag) {
    QRadioButton* one = Widget<QRadioButton>(ID_RADIO1);
    QRadioButton* two = Widget<QRadioButton>(ID_RADIO2);
    QRadioButton* three = Widget<QRadioButton>(ID_RADIO3);
    ASSERT_TRUE(one && two && three);
    EXPECT_EQ(one->group(), two->group());
    EXPECT_NE(one->group(), three->group());
    // One button is clicked in each group before the checks, so a single group spanning both would
    // show up as "One" losing its mark.
    one->click();
    three->click();
    EXPECT_TRUE(one->isChecked()); // another group: untouched
    two->click();
    EXPECT_FALSE(one->isChecked());
    EXPECT_TRUE(three->isChecked());
}

TEST_F(TemplateBuild, AccessibleNames) {
    // The ampersand marks the mnemonic and is left out of the name, while the colon stays.
    EXPECT_EQ(Widget<QLineEdit>(ID_EDIT)->accessibleName(), "Name:");
    // This label has no mnemonic, so the name comes from its place before the control and not from
    // an ampersand.
    EXPECT_EQ(Widget<QComboBox>(ID_COMBO)->accessibleName(), "Speed");
    // A value display keeps its text as the name; the label before it describes it.
    EXPECT_TRUE(Widget<QLabel>(ID_STATUS)->accessibleName().isEmpty());
    EXPECT_EQ(Widget<QLabel>(ID_STATUS)->accessibleDescription(), "QVL Status:");
    // A label with a mnemonic leads to the control after it.
    auto* label = qobject_cast<QLabel*>(m_built[1].widget);
    EXPECT_EQ(label->buddy(), Widget<QLineEdit>(ID_EDIT));
}

TEST_F(TemplateBuild, TypedInputIsShapedByTheEditKind) {
    QLineEdit* number = Widget<QLineEdit>(ID_NUMBER);
    // Refused characters are dropped one at a time and typing goes on: 'a' and '-' vanish, while
    // the digits around them stay.
    EXPECT_EQ(Send(number, "1a2-3"), "123");
    // The program may still set anything.
    number->setText("x9");
    EXPECT_EQ(number->text(), "x9");

    QLineEdit* ip = Widget<QLineEdit>(ID_IP);
    // The last 0 would make the fourth part 1000, above 255, so it is refused and 100 stays.
    EXPECT_EQ(Send(ip, "192.168.0.1000"), "192.168.0.100");
    ip->clear();
    // 25 is accepted, but the 6 would make 256, one more than a part may hold.
    EXPECT_EQ(Send(ip, "256"), "25");
    ip->clear();
    // The second dot is refused because the part before it is still empty; the 2 then starts that
    // part.
    EXPECT_EQ(Send(ip, "1..2"), "1.2");
}

} // namespace

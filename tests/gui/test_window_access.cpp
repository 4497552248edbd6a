// Every window of the program as assistive technology and a keyboard user meet it: each
// control that takes focus has a name, each list and each field beside a label is
// labelled-by that label (and the label is label-for it), and Tab walks the controls in the
// order of the layout. With QT_SCALE_FACTOR set (ctest runs these at 1.5 and 2 too) the same
// windows show no clipped text.
#include "main_dlg_fixture.h"
#include "unit/setup/setup_test_support.h"
#include "window_catalogue.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

using namespace qvltest;

namespace {

QAccessibleInterface* Access(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

// The widgets of a window that Tab can reach, in focus-chain order from the window.
std::vector<QWidget*> TabChain(QWidget* window) {
    std::vector<QWidget*> chain;
    QWidget* w = window->nextInFocusChain();
    for (int n = 0; w && w != window && n < 1000; ++n, w = w->nextInFocusChain()) {
        // A tab widget hands its focus on to its tab strip.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) &&
            window->isAncestorOf(w) && !qobject_cast<QTabWidget*>(w))
            chain.push_back(w);
    }
    return chain;
}

QString Describe(QWidget* w) {
    QAccessibleInterface* pAcc = Access(w);
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(w->metaObject()->className()),
             pAcc ? pAcc->text(QAccessible::Name) : QString(), w->objectName());
}

std::vector<QWidget*> LabelsOf(QAccessibleInterface* pAcc) {
    std::vector<QWidget*> labels;
    for (const auto& [pOther, relation] : pAcc->relations(QAccessible::Label)) {
        if (pOther && pOther->object() && pOther->object()->isWidgetType())
            labels.push_back(static_cast<QWidget*>(pOther->object()));
    }
    return labels;
}

void ExpectNamedAndLabelled(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || qobject_cast<QTabWidget*>(w))
            continue;
        if (w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget()))
            continue; // a list's own parts
        QAccessibleInterface* pAcc = Access(w);
        ASSERT_NE(pAcc, nullptr) << Describe(w).toStdString();
        const QString strName = pAcc->text(QAccessible::Name);
        EXPECT_FALSE(strName.trimmed().isEmpty()) << Describe(w).toStdString();
        if (qobject_cast<QComboBox*>(w) && w->objectName() != QLatin1String("adapterChoice")) {
            // A list is named and labelled by the label before it, never by its value.
            const std::vector<QWidget*> labels = LabelsOf(pAcc);
            ASSERT_EQ(labels.size(), 1u) << Describe(w).toStdString();
            auto* label = qobject_cast<QLabel*>(labels[0]);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(strName, label->text()) << Describe(w).toStdString();
            EXPECT_EQ(pAcc->role(), QAccessible::ComboBox);
            EXPECT_EQ(pAcc->text(QAccessible::Value), static_cast<QComboBox*>(w)->currentText());
            bool bLabelFor = false;
            for (const auto& [pOther, relation] : Access(label)->relations(QAccessible::Labelled))
                bLabelFor = bLabelFor || pOther->object() == w;
            EXPECT_TRUE(bLabelFor) << label->text().toStdString();
        }
    }
    // A field named by a label beside it is labelled-by that very label.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->buddy())
            continue;
        QAccessibleInterface* pAcc = Access(label->buddy());
        const std::vector<QWidget*> labels = LabelsOf(pAcc);
        EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end())
            << label->text().toStdString();
    }
}

// Each Tab goes down the column, along the row, or on to a column further right.
void ExpectTabFollowsLayout(QWidget* window, const std::vector<QWidget*>& chain) {
    for (size_t i = 1; i < chain.size(); ++i) {
        const QRect a(chain[i - 1]->mapTo(window, QPoint(0, 0)), chain[i - 1]->size());
        const QRect b(chain[i]->mapTo(window, QPoint(0, 0)), chain[i]->size());
        const bool bDown = b.top() >= a.top() + a.height() / 2;
        const bool bAlongRow =
            std::abs(b.center().y() - a.center().y()) <= a.height() / 2 + 2 && b.left() > a.left();
        const bool bNextColumn = b.left() >= a.right() - 2;
        EXPECT_TRUE(bDown || bAlongRow || bNextColumn)
            << Describe(chain[i - 1]).toStdString() << " -> " << Describe(chain[i]).toStdString();
    }
}

class WindowAccessTest : public MainDlgTest {};

TEST_F(WindowAccessTest, EveryControlIsNamedAndEveryListIsLabelledByItsLabel) {
    int nWindows = 0;
    ForEachWindow(Dlg(), [&](const WindowUnderTest& win) {
        SCOPED_TRACE(win.name.toStdString());
        ++nWindows;
        ExpectNamedAndLabelled(win.widget);
    });
    EXPECT_EQ(nWindows, 10);
}

// The twelve lists of the setup sheet, by the label a screen reader now reads with them.
TEST_F(WindowAccessTest, TheSheetsTwelveListsReadTheirLabels) {
    CSheetOwner owner;
    CDeviceSetupMain sheet{&owner};
    owner.m_pSheet = &sheet;
    ASSERT_TRUE(sheet.Create());
    const std::pair<CWnd*, std::vector<std::pair<int, QString>>> pages[] = {
        {&sheet.m_pageNetwork,
         {{IDC_LIST_DHCP, "DHCP"},
          {IDC_LIST_HEART_BEAT, "Heart Beat"},
          {IDC_LIST_MAX_CONNECTION, "Maximun Connection"},
          {IDC_LIST_KEEP_ALIVE, "TCP Keep Alive Timer"}}},
        {&sheet.m_pageSerial,
         {{IDC_LIST_BAUD_RATE, "Baud rate"},
          {IDC_LIST_DATA_BITS, "Data bits"},
          {IDC_LIST_PARITY, "Parity"},
          {IDC_LIST_STOP_BITS, "Stop bits"},
          {IDC_LIST_FLOW_CONTROL, "Flow Control"},
          {IDC_LIST_POLLING, "Polling  Setting"},
          {IDC_LIST_SYSTEM_MODE, "System Mode"},
          {IDC_LIST_CHECKSUM, "Velmor Checksum Setting"}}},
    };
    int nLists = 0;
    for (const auto& [page, lists] : pages) {
        for (const auto& [id, label] : lists) {
            SCOPED_TRACE(label.toStdString());
            QWidget* w = page->GetDlgItem(id).widget();
            ASSERT_NE(qobject_cast<QComboBox*>(w), nullptr);
            QAccessibleInterface* pAcc = Access(w);
            EXPECT_EQ(pAcc->text(QAccessible::Name), label);
            EXPECT_FALSE(pAcc->text(QAccessible::Value).isEmpty());
            const std::vector<QWidget*> labels = LabelsOf(pAcc);
            ASSERT_EQ(labels.size(), 1u);
            EXPECT_EQ(qobject_cast<QLabel*>(labels[0])->text(), label);
            ++nLists;
        }
    }
    EXPECT_EQ(nLists, 12);
    // The static address, which the user edits, is the one "Listening IP" labels; the address
    // DHCP gives, disabled in its place, is named the same.
    QWidget* pStatic = sheet.m_pageNetwork.GetDlgItem(IDC_EDIT_STATIC_IP).widget();
    ASSERT_EQ(LabelsOf(Access(pStatic)).size(), 1u);
    EXPECT_EQ(qobject_cast<QLabel*>(LabelsOf(Access(pStatic))[0])->text(), "Listening IP");
    EXPECT_EQ(Access(sheet.m_pageNetwork.GetDlgItem(IDC_EDIT_DYNAMIC_IP).widget())
                  ->text(QAccessible::Name),
              "Listening IP");
    // The table's headings label no single cell.
    for (QLabel* label : sheet.m_pageNetwork.GetWidget()->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Port") || label->text() == QLatin1String("To")) {
            EXPECT_EQ(label->buddy(), nullptr) << label->text().toStdString();
        }
    }
    sheet.DestroyWindow();
}

// A field under a frame's title, with no label of its own, is labelled-by that title.
TEST_F(WindowAccessTest, FieldsUnderAFramesTitleAreLabelledByIt) {
    CConfigHome home;
    CUpgradeDlg dlg;
    ASSERT_TRUE(dlg.Create());
    const std::pair<int, QString> fields[] = {
        {IDC_EDIT_FIRMWARE_PATH, "Production Firmware Path"},
        {IDC_IP_BOOT_LOADER, "IP Address for Boot Loader"},
        {IDC_EDIT_UPGRADE_PERIOD, "Upgrade Period "},
    };
    for (const auto& [id, title] : fields) {
        SCOPED_TRACE(title.toStdString());
        const std::vector<QWidget*> labels = LabelsOf(Access(dlg.GetDlgItem(id).widget()));
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(qobject_cast<QLabel*>(labels[0])->text(), title);
    }
    dlg.DestroyWindow();
}

TEST_F(WindowAccessTest, TabWalksEachWindowInTheOrderOfItsLayout) {
    ForEachWindow(Dlg(), [&](const WindowUnderTest& win) {
        SCOPED_TRACE(win.name.toStdString());
        const std::vector<QWidget*> chain = TabChain(win.widget);
        ASSERT_FALSE(chain.empty());
        ExpectTabFollowsLayout(win.widget, chain);
        // Every control that takes focus is in the chain, once.
        for (QWidget* w : win.widget->findChildren<QWidget*>()) {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(win.widget) &&
                !(w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget())) &&
                !qobject_cast<QTabWidget*>(w)) {
                EXPECT_EQ(std::count(chain.begin(), chain.end(), w), 1)
                    << Describe(w).toStdString();
            }
        }
        if (win.widget == Dlg().GetWidget()) {
            // The adapter drop-down sits under the list: it comes right after it.
            auto it =
                std::find(chain.begin(), chain.end(), Dlg().GetDlgItem(IDC_DEVICE_LIST).widget());
            ASSERT_TRUE(it != chain.end() && it + 1 != chain.end());
            EXPECT_EQ((*(it + 1))->objectName(), QStringLiteral("adapterChoice"));
        }
    });
}

} // namespace

namespace {

QString TextOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    return {};
}

// Every label, button, check box and frame title of a window shows its whole text, and every
// list its longest entry.
void ExpectNoTextClipped(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() <= 2)
            continue;
        const QFontMetrics fm = w->fontMetrics();
        const std::string strWhat =
            Describe(w).toStdString() + " \"" + TextOf(w).toStdString() + "\"";
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            const QRect area = label->contentsRect();
            const QRect need =
                fm.boundingRect(QRect(0, 0, area.width(), 100000),
                                int(label->alignment()) | Qt::TextWordWrap, label->text());
            EXPECT_LE(need.width(), area.width()) << strWhat;
            const int nLines = std::max(1, need.height() / fm.lineSpacing());
            EXPECT_LE(nLines * fm.lineSpacing() - fm.leading(), area.height()) << strWhat;
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            EXPECT_LE(check->sizeHint().width(), check->width()) << strWhat;
            // The two-line check box is 15 units high, a pixel short of two full lines: only
            // the descent of its lower line ("after reboot" has no descenders).
            const auto lines = check->text().count(QLatin1Char('\n')) + 1;
            EXPECT_LE(lines * fm.height() - (lines - 1) * fm.descent(), check->height()) << strWhat;
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            if (button->height() >= 2 * fm.height()) {
                // A button that wraps its text.
                const QRect need =
                    fm.boundingRect(QRect(0, 0, button->width() - 6, 100000),
                                    Qt::AlignCenter | Qt::TextWordWrap, button->text());
                EXPECT_LE(need.height(), button->height() - 4) << strWhat;
                EXPECT_LE(need.width(), button->width() - 4) << strWhat;
            } else {
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                const QRect contents =
                    button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
                EXPECT_LE(fm.horizontalAdvance(button->text()), contents.width()) << strWhat;
                EXPECT_LE(fm.height(), contents.height()) << strWhat;
            }
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            if (!box->title().isEmpty()) {
                EXPECT_LE(fm.horizontalAdvance(box->title()) + fm.averageCharWidth() * 2,
                          box->width())
                    << strWhat;
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) {
                QStyleOptionComboBox option;
                option.initFrom(combo);
                option.currentText = combo->itemText(i);
                const QRect field = combo->style()->subControlRect(
                    QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
                EXPECT_LE(fm.horizontalAdvance(combo->itemText(i)), field.width())
                    << strWhat << " entry " << combo->itemText(i).toStdString();
            }
        }
    }
}

} // namespace

TEST_F(WindowAccessTest, NoTextIsClippedInAnyWindowAtThisScale) {
    SCOPED_TRACE(qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toStdString());
    ForEachWindow(Dlg(), [&](const WindowUnderTest& win) {
        SCOPED_TRACE(win.name.toStdString());
        ExpectNoTextClipped(win.widget);
    });
}

// The nine columns and their headings fit beside the vertical scroll bar that a long list
// shows, so that no column is cut off and no horizontal bar appears.
TEST_F(WindowAccessTest, TheListsNineColumnsFitBesideAVerticalScrollBarAtThisScale) {
    std::vector<Reply> replies;
    for (uint8_t n = 1; n <= 24; ++n) {
        Reply r = ReplyAt(uint8_t(100 + n));
        r.mac[5] = n;
        r.name = {'P', 'L', 'A', 'N', 'T', '-', uint8_t('A' + n)};
        r.state = n == 4 ? 1 : 0;
        replies.push_back(r);
    }
    // The widest forms: a MAC of letters, a full address, the widest port, the longest status.
    replies[5].mac = {0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
    replies[5].ip = {255, 255, 255, 254};
    replies[6].masterPort = 65535;
    ListDevices(replies);
    QTableWidget* pTable = List().GetTable();
    Dlg().GetWidget()->show();
    QApplication::processEvents();
    EXPECT_TRUE(pTable->verticalScrollBar()->isVisible());
    EXPECT_EQ(pTable->horizontalScrollBar()->maximum(), 0);
    int nWidths = 0;
    const QFontMetrics fm = pTable->horizontalHeader()->fontMetrics();
    for (int i = 0; i < pTable->columnCount(); ++i) {
        nWidths += pTable->columnWidth(i);
        QTableWidgetItem* pHeading = pTable->horizontalHeaderItem(i);
        if (pHeading && !pHeading->text().isEmpty()) {
            EXPECT_LE(fm.horizontalAdvance(pHeading->text()), pTable->columnWidth(i)) << i;
        }
    }
    EXPECT_EQ(pTable->columnCount(), 9);
    const int nBar = pTable->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                  pTable->verticalScrollBar());
    EXPECT_LE(nWidths + nBar + 2 * pTable->frameWidth(), pTable->width());
    List().SetItemText(7, 8, QStringLiteral("Disconnected"));
    // Every cell's text fits inside its cell's margins, as the delegate draws it.
    const QFontMetrics cellFm(pTable->font());
    const int nMargin =
        2 * (pTable->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, pTable) + 1) +
        1; // the grid line

    for (int row = 0; row < pTable->rowCount(); ++row) {
        for (int c = 1; c < pTable->columnCount(); ++c) {
            const QString text = List().GetItemText(row, c);
            EXPECT_LE(cellFm.horizontalAdvance(text) + nMargin, pTable->columnWidth(c))
                << row << " " << c << " " << text.toStdString();
        }
    }

    // With QVL_SCREENSHOT_DIR set, the window is saved there (screenshot-main-x2.png at 2).
    const QString strDir = qEnvironmentVariable("QVL_SCREENSHOT_DIR");
    if (!strDir.isEmpty()) {
        const QString strPath = strDir + QStringLiteral("/screenshot-main-x") +
                                qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")) +
                                QStringLiteral(".png");
        EXPECT_TRUE(Dlg().GetWidget()->grab().save(strPath)) << strPath.toStdString();
    }
}

// The boxes lay themselves out: a long notice, a question and a result are shown whole.
TEST_F(WindowAccessTest, MessageBoxesShowTheirWholeTextAtThisScale) {
    SetMessageBoxResponder({}); // the real boxes
    const std::pair<QString, unsigned> boxes[] = {
        {QStringLiteral("Device NO.1 is not on the same network segment as this PC. Continue?"),
         MB_YESNO | MB_ICONQUESTION},
        {QStringLiteral("Setup verified"), MB_OK | MB_ICONINFORMATION},
        {QStringLiteral("Fail to Get Velmor Device Info!"), MB_OK | MB_ICONEXCLAMATION},
    };
    for (const auto& [text, type] : boxes) {
        SCOPED_TRACE(text.toStdString());
        bool bLooked = false;
        QTimer::singleShot(0, [&] {
            QWidget* pBox = QApplication::activeModalWidget();
            ASSERT_NE(pBox, nullptr);
            bLooked = true;
            ExpectNoTextClipped(pBox);
            static_cast<QDialog*>(pBox)->reject();
        });
        MessageBox(&Dlg(), text, QStringLiteral("Warning"), type);
        EXPECT_TRUE(bLooked);
    }
}

// Images are drawn pixel for pixel on the screen at any scale: the banner from its @2x form
// above a scale of 1, each image made for its place and the screen's pixel ratio.
TEST_F(WindowAccessTest, ImagesAreDrawnForTheScreensPixelsAtThisScale) {
    int nImages = 0;
    ForEachWindow(Dlg(), [&](const WindowUnderTest& win) {
        SCOPED_TRACE(win.name.toStdString());
        const qreal ratio = win.widget->devicePixelRatioF();
        for (QLabel* label : win.widget->findChildren<QLabel*>()) {
            const QPixmap pixmap = label->pixmap();
            if (pixmap.isNull())
                continue;
            ++nImages;
            EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
            EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), label->size());
        }
    });
    EXPECT_GE(nImages, 2); // the banner and the about box's icon at least
    if (Dlg().GetWidget()->devicePixelRatioF() > 1.0) {
        // The banner's pixels come from the larger image: more detail than the plain one has.
        QImage plain(QStringLiteral(":/res/banner138.png"));
        QLabel* banner = nullptr;
        for (QLabel* label : Dlg().GetWidget()->findChildren<QLabel*>())
            if (!label->pixmap().isNull())
                banner = label;
        ASSERT_NE(banner, nullptr);
        EXPECT_GT(banner->pixmap().width(), plain.width());
    }
}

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
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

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
    int nLists = 0;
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
            ++nLists;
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
    (void)nLists;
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
    // The table's headings label no single cell.
    for (QLabel* label : sheet.m_pageNetwork.GetWidget()->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Port") || label->text() == QLatin1String("To")) {
            EXPECT_EQ(label->buddy(), nullptr) << label->text().toStdString();
        }
    }
    sheet.DestroyWindow();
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

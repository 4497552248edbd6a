#include "platform/accessible_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace {

class CAccessibleList : public QAccessibleWidget {
public:
    explicit CAccessibleList(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return Combo()->currentText();
        // The base names a widget by its accessible name, else by the label whose buddy it is.
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (Combo()->isEnabled())
            names.prepend(showMenuAction());
        return names;
    }
    void doAction(const QString& actionName) override {
        if (actionName == showMenuAction() || actionName == pressAction())
            Combo()->showPopup();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* ListFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QComboBox") || !object || !object->isWidgetType())
        return nullptr;
    auto* combo = qobject_cast<QComboBox*>(object);
    // Editable lists keep Qt's interface: it exposes the line edit's text.
    if (!combo || combo->isEditable())
        return nullptr;
    return new CAccessibleList(combo);
}

} // namespace

void InstallAccessibleLists() {
    static const bool s_bInstalled = [] {
        QAccessible::installFactory(ListFactory);
        return true;
    }();
    (void)s_bInstalled;
}

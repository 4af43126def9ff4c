/*
 * Registers a factory through which Qt obtains a pane-role interface for a panel, named by its
 * accessible name or, failing that, its caption.
 */
#include "app/TPanelAccessible.h"

#include "app/TPanel.h"

namespace {

QAccessibleInterface* panelInterface(const QString& className, QObject* object) {
    // Null tells Qt that this factory does not serve the class.
    if (className != QLatin1String("TPanel"))
        return nullptr;
    auto* panel = qobject_cast<TPanel*>(object);
    return panel ? new TPanelAccessible(panel) : nullptr;
}

} // namespace

TPanelAccessible::TPanelAccessible(TPanel* panel)
    : QAccessibleWidget(panel, QAccessible::Pane) {}

void TPanelAccessible::installFactory() {
    // The static's initialiser runs once, so repeated calls register one factory.
    static const bool installed = [] {
        QAccessible::installFactory(panelInterface);
        return true;
    }();
    (void)installed;
}

QString TPanelAccessible::text(QAccessible::Text t) const {
    if (t != QAccessible::Name)
        return QAccessibleWidget::text(t);
    const QString name = widget()->accessibleName();
    return name.isEmpty() ? static_cast<TPanel*>(widget())->caption() : name;
}

/*
 * Names the panel by its own accessible name, else its current caption, and leaves other texts to
 * QAccessibleWidget.
 */
#include "platform/TPanelAccessible.h"

#include "platform/TPanel.h"

TPanelAccessible::TPanelAccessible(TPanel* panel)
    : QAccessibleWidget(panel, QAccessible::Pane) {}

QString TPanelAccessible::text(QAccessible::Text t) const {
    if (t != QAccessible::Name)
        return QAccessibleWidget::text(t);
    const QString name = widget()->accessibleName();
    // The cast holds because the constructor takes only a TPanel.
    return name.isEmpty() ? static_cast<TPanel*>(widget())->caption() : name;
}

#pragma once
// Makes Qt build an Interface for every Widget it is asked about, Widget being a class of
// ours that Qt's own factories would read as a plain widget; once per process, whoever asks.

#include <QAccessible>
#include <QLatin1String>
#include <QObject>
#include <QString>

template <class Widget, class Interface> void installAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(
            [](const QString& className, QObject* object) -> QAccessibleInterface* {
                if (className != QLatin1String(Widget::staticMetaObject.className()))
                    return nullptr;
                auto* widget = qobject_cast<Widget*>(object);
                return widget ? new Interface(widget) : nullptr;
            });
        return true;
    }();
    (void)installed;
}

#include "app/MainFormAccessible.h"

#include "app/MainUnit.h"

namespace {

QAccessibleInterface* formInterface(const QString& className, QObject* object) {
    if (className != QLatin1String("TMainForm"))
        return nullptr;
    auto* form = qobject_cast<TMainForm*>(object);
    return form ? new MainFormAccessible(form) : nullptr;
}

} // namespace

MainFormAccessible::MainFormAccessible(TMainForm* form)
    : QAccessibleWidget(form, QAccessible::Window) {}

void MainFormAccessible::installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(formInterface);
        return true;
    }();
    (void)installed;
}

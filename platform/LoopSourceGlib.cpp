#include "platform/LoopSource.h"

#include <QAbstractEventDispatcher>
#include <glib.h>

namespace LoopSource {
namespace {

bool (*readyOf)() = nullptr;
void (*runOf)() = nullptr;

gboolean prepare(GSource*, gint* timeoutMs) {
    *timeoutMs = -1;
    return readyOf() ? TRUE : FALSE;
}

gboolean check(GSource*) {
    return readyOf() ? TRUE : FALSE;
}

gboolean dispatch(GSource*, GSourceFunc, gpointer) {
    runOf();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs functions = {prepare, check, dispatch, nullptr, nullptr, nullptr};

} // namespace

bool attach(bool (*ready)(), void (*run)()) {
    // Qt runs the main thread's loop on GLib's default context.
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib"))
        return false;
    readyOf = ready;
    runOf = run;
    // Never destroyed, like the default context: a late waker finds it still there.
    GSource* source = g_source_new(&functions, sizeof(GSource));
    g_source_set_can_recurse(source, TRUE);
    g_source_set_priority(source, G_PRIORITY_DEFAULT); // that of Qt's posted events
    g_source_set_name(source, "MainThreadHandover");
    g_source_attach(source, g_main_context_default());
    return true;
}

void wake() {
    g_main_context_wakeup(g_main_context_default());
}

} // namespace LoopSource

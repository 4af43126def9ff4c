/*
 * Wraps Qt's message handler in a filter that swallows one warning and forwards the rest.
 */
#include "app/RuntimeDirectoryWarning.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler previousHandler = nullptr;

void passAllButTheMissingRuntimeDirectory(QtMsgType type, const QMessageLogContext& context,
                                          const QString& message) {
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    previousHandler(type, context, message);
}

} // namespace

// Call once: a second call would store the filter as its own predecessor, and forwarding would
// recurse without end.
void dropMissingRuntimeDirectoryWarning() {
    // Qt hands back its default handler when none was installed.
    previousHandler = qInstallMessageHandler(passAllButTheMissingRuntimeDirectory);
}

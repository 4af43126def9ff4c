#include "app/ProgramIdentity.h"

#include "app/ProgramIcon.h"

void setProgramIdentity(QApplication& application) {
    QApplication::setApplicationName(QStringLiteral("norvax-sample"));
    // No display name: Qt would add it to every window's title, the message boxes' included.
    QApplication::setApplicationVersion(QStringLiteral(NORVAX_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(NORVAX_APPLICATION_ID));
    QApplication::setWindowIcon(programIcon(application));
}

#include "app/ProgramIcon.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPixmap>

namespace {

// The sizes a window manager, a dock and a task switcher ask for.
constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString installedIconPath(const QApplication& application) {
    return QDir(application.applicationDirPath())
        .filePath(
            QStringLiteral("../share/icons/hicolor/scalable/apps/" NORVAX_APPLICATION_ID ".svg"));
}

// Drawn from the scalable icon at each size, so that no size is a blurred copy of another. Qt's
// SVG icon engine, a plugin, draws it: the program does not load the SVG library at start.
QIcon iconFrom(const QString& path) {
    const QIcon scalable(path);
    QIcon icon;
    if (scalable.isNull())
        return icon;
    for (const int size : iconSizes)
        icon.addPixmap(scalable.pixmap(QSize(size, size), 1.0));
    return icon;
}

} // namespace

QIcon programIcon(const QApplication& application) {
    const QString installed = installedIconPath(application);
    QIcon icon = QFile::exists(installed) ? iconFrom(installed) : QIcon();
    if (icon.isNull())
        icon = iconFrom(QStringLiteral(":/icons/" NORVAX_APPLICATION_ID ".svg"));
    return icon;
}

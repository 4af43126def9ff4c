#include "app/ProgramIcon.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

// The sizes a window manager, a dock and a task switcher ask for.
constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString installedIconPath(const QApplication& application) {
    return QDir(application.applicationDirPath())
        .filePath(
            QStringLiteral("../share/icons/hicolor/scalable/apps/" NORVAX_APPLICATION_ID ".svg"));
}

// Drawn from the scalable icon at each size, so that no size is a blurred copy of another.
QIcon iconFrom(const QString& path) {
    QSvgRenderer renderer(path);
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (const int size : iconSizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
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

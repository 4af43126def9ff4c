#include "app/ProgramIdentity.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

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

void setProgramIcon() {
    const QString installed = installedIconPath(*qApp);
    QIcon icon = QFile::exists(installed) ? iconFrom(installed) : QIcon();
    if (icon.isNull())
        icon = iconFrom(QStringLiteral(":/icons/" NORVAX_APPLICATION_ID ".svg"));
    QApplication::setWindowIcon(icon);
}

// Sets the icon after the window's first paint, once: the events the paint left queued run
// first, so the drawing reaches the screen before the icon is made.
class IconAfterFirstPaint : public QObject {
public:
    explicit IconAfterFirstPaint(QWidget& window)
        : QObject(&window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !posted_) {
            posted_ = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                setProgramIcon();
                deleteLater();
            });
        }
        return false;
    }

private:
    bool posted_ = false;
};

} // namespace

void setProgramIdentity() {
    QApplication::setApplicationName(QStringLiteral("norvax-sample"));
    // No display name: Qt would add it to every window's title, the message boxes' included.
    QApplication::setApplicationVersion(QStringLiteral(NORVAX_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(NORVAX_APPLICATION_ID));
}

void setWindowIconOnceDrawn(QWidget& window) {
    new IconAfterFirstPaint(window);
}

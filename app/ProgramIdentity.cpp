#include "app/ProgramIdentity.h"

#include "app/ProgramIcon.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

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
                QApplication::setWindowIcon(programIcon(*qApp));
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

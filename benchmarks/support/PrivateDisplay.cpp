/*
 * Starts the server within a short-lived QCoreApplication, whose scope must end before the
 * benchmark creates its own application object.
 */
#include "PrivateDisplay.h"

#include <QCoreApplication>

std::unique_ptr<XvfbDisplay> startPrivateDisplay(int& argc, char** argv) {
    std::unique_ptr<XvfbDisplay> display;
    {
        QCoreApplication processes(argc, argv); // the server is started as a QProcess
        display = std::make_unique<XvfbDisplay>();
    }
    qputenv("DISPLAY", display->name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return display;
}

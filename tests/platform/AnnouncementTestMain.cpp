// The main of the announcement tests: Qt on X, on a private display of their own, with an
// accessibility bus of their own, where Qt's accessibility is active as with a screen reader.
// Announcements go to the tests' recorder in place of the bus.

#include "harness/AccessibilityBus.h"
#include "harness/XvfbDisplay.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<AccessibilityBus> bus;
    {
        QCoreApplication processes(argc, argv); // for the servers' processes
        display = std::make_unique<XvfbDisplay>();
        bus = std::make_unique<AccessibilityBus>();
    }
    qputenv("DISPLAY", display->name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    bus->enterIntoThisProcess();
    QApplication application(argc, argv);
    // The bridge comes up in the event loop.
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < 30000) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    if (!QAccessible::isActive()) {
        std::fprintf(stderr, "Qt's accessibility did not become active\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}

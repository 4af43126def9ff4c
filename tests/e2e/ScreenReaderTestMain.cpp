// The main of the screen reader tests: one accessibility bus for the process, which libatspi
// joins once and every program under test finds through the session bus.

#include "AtspiClient.h"
#include "ScreenReaderTest.h"
#include "harness/AccessibilityBus.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    AccessibilityBus bus;
    // libatspi asks the session bus for the accessibility bus, as the programs do (which an
    // AT_SPI_BUS_ADDRESS inherited from here would keep Qt's bridge from).
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.sessionBusAddress().toLocal8Bit());
    qunsetenv("AT_SPI_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    connectToAccessibilityBus();
    ScreenReaderTest::bus = &bus;
    const int result = RUN_ALL_TESTS();
    ScreenReaderTest::bus = nullptr;
    atspi_exit();
    return result;
}

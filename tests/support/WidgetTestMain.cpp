// The main of every widget test: the GUI application on Qt's offscreen platform, with the
// hand-over to the main thread open as in the program.

#include "platform/MainThreadHandover.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MainThreadHandover::open();

    const int result = RUN_ALL_TESTS();

    // As in the program: workers still blocked in a hand-over never run again.
    MainThreadHandover::close();
    return result;
}

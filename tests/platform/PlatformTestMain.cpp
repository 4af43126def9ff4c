// The main of the toolkit stand-in tests: the GUI application on Qt's offscreen platform, with
// the hand-over to the main thread open as in the program.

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
    MainThreadHandover::close();
    return result;
}

// The main of the toolkit stand-in tests: the GUI application on Qt's offscreen platform, with
// the hand-over to the main thread open as in the program.

#include "platform/MainThreadHandover.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <thread>

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MainThreadHandover::open();
    // ThreadSanitizer starts a thread of its own at the first thread creation; done here, it
    // does not change the thread counts the tests compare.
    std::thread([] {}).join();
    const int result = RUN_ALL_TESTS();
    MainThreadHandover::close();
    return result;
}

// The main of the tests of platform/, the layer under the window.

#include "platform/MainThreadHandover.h"
#include "support/GuiTestProcess.h"

#include <gtest/gtest.h>
#include <thread>

int main(int argc, char* argv[]) {
    const auto application = startGuiTestProcess(argc, argv);
    // ThreadSanitizer starts a thread of its own at the first thread creation; done here, it
    // does not change the thread counts the tests compare.
    std::thread([] {}).join();
    const int result = RUN_ALL_TESTS();
    MainThreadHandover::close();
    return result;
}

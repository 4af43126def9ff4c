/*
 * Sets up GoogleTest, the optional core limit, Qt and the hand-over in turn, exiting with code 2
 * if the limit fails.
 */
#include "GuiTestProcess.h"

#include "OneCore.h"

#include "platform/MainThreadHandover.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

std::unique_ptr<QApplication> startGuiTestProcess(int& argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsEmpty("NORVAX_TEST_ONE_CORE") && !keepToOneCore()) {
        std::fprintf(stderr, "could not keep the tests to one core\n");
        std::exit(2);
    }
    // QApplication reads this variable while it is constructed, so it must be set before.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto application = std::make_unique<QApplication>(argc, argv);
    MainThreadHandover::open();
    return application;
}

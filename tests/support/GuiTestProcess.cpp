/*
 * The order matters: the platform variable must be set before QApplication reads it, and the
 * hand-over opens once the application exists.
 */
#include "GuiTestProcess.h"

#include "platform/MainThreadHandover.h"

#include <gtest/gtest.h>

std::unique_ptr<QApplication> startGuiTestProcess(int& argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto application = std::make_unique<QApplication>(argc, argv);
    MainThreadHandover::open();
    return application;
}

// The main of every widget test: the GUI application on Qt's offscreen platform, with the
// hand-over to the main thread open as in the program, and the rack's trace of driver calls
// going to a file of this process (see driverTracePath).

#include "MainFormFixture.h"
#include "platform/MainThreadHandover.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The rack opens its trace at the first driver call, which comes after this.
    QTemporaryDir traceDirectory(QDir::tempPath() + "/norvax-widget-test-XXXXXX");
    if (!traceDirectory.isValid())
        return 1;
    const QString tracePath = traceDirectory.filePath("driver-trace.txt");
    qputenv("NORVAX_SIM_TRACE", tracePath.toLocal8Bit());
    setDriverTracePath(tracePath.toStdString());
    QApplication application(argc, argv);
    MainThreadHandover::open();

    const int result = RUN_ALL_TESTS();

    // As in the program: workers still blocked in a hand-over never run again.
    MainThreadHandover::close();
    return result;
}

// The main of every widget test, with the rack's trace of driver calls going to a file of this
// process (see driverTracePath).

#include "GuiTestProcess.h"
#include "MainFormFixture.h"
#include "platform/MainThreadHandover.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    // The rack opens its trace at the first driver call, which comes after this.
    QTemporaryDir traceDirectory(QDir::tempPath() + "/norvax-widget-test-XXXXXX");
    if (!traceDirectory.isValid())
        return 1;
    const QString tracePath = traceDirectory.filePath("driver-trace.txt");
    qputenv("NORVAX_SIM_TRACE", tracePath.toLocal8Bit());
    setDriverTracePath(tracePath.toStdString());
    const auto application = startGuiTestProcess(argc, argv);

    const int result = RUN_ALL_TESTS();

    // As in the program: workers still blocked in a hand-over never run again.
    MainThreadHandover::close();
    return result;
}

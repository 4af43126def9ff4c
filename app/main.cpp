// The program: one window over the cards of the driver library.

#include "app/CommandLine.h"
#include "app/MainUnit.h"
#include "app/ProgramIdentity.h"
#include "app/ProgramRun.h"
#include "app/RuntimeDirectoryWarning.h"
#include "platform/MainThreadHandover.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Installed ahead of QApplication, whose start-up can already raise the warning.
    dropMissingRuntimeDirectoryWarning();
    // Declared before the application so that it outlives it: Qt keeps referring to argc and argv.
    QtArguments arguments(argc, argv);
    QApplication application(arguments.count(), arguments.values());
    setProgramIdentity();
    if (const std::optional<int> status = handleCommandLine(application))
        return *status;
    MainThreadHandover::open();
    closeOnTerminationSignals();
    // Not deleted here: runUntilClosed passes it to closeDown, which destroys it.
    auto* window = new TMainForm;
    setWindowIconOnceDrawn(*window);
    return runUntilClosed(application, window);
}

// The program: one window over the cards of the driver library.

#include "app/MainUnit.h"
#include "app/ProgramRun.h"
#include "platform/MainThreadHandover.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    MainThreadHandover::open();
    closeOnTerminationSignals();
    return runUntilClosed(application, new TMainForm);
}

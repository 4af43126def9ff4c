#include "app/ProgramRun.h"

#include "app/MainUnit.h"
#include "platform/MainThreadHandover.h"
#include "platform/TerminationSignals.h"

#include <QScreen>
#include <QStyle>

namespace {

// Main thread only: the window whose event loop runs, set by runUntilClosed, and whether a
// signal came before it ran.
TMainForm* runningWindow = nullptr;
bool signalledAtStartUp = false;

void closeOnSignal() {
    // No one may be there to answer a box: it goes as with Escape.
    if (QWidget* box = QApplication::activeModalWidget())
        box->close();
    if (runningWindow)
        runningWindow->close();
    else
        signalledAtStartUp = true;
}

} // namespace

void closeOnTerminationSignals() {
    TerminationSignals& notifier = TerminationSignals::install();
    QObject::connect(&notifier, &TerminationSignals::received, &notifier, closeOnSignal);
}

int runUntilClosed(QApplication& application, TMainForm* window) {
    QObject::connect(window, &TMainForm::closeAccepted, window, [&application, window] {
        // Closing for good: no report or tick runs from here on, though the event loop ends
        // only after the pass under way.
        MainThreadHandover::close();
        window->WDGTime->SetEnabled(false);
        TerminationSignals::closing();
        // Being the main window, its closing ends the event loop, whatever other window is
        // still open.
        application.exit(0);
    });
    if (signalledAtStartUp) {
        window->close();
    } else {
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                                window->screen()->availableGeometry()));
        window->show();
        runningWindow = window;
        application.exec();
        runningWindow = nullptr;
    }
    closeDown(window);
    return 0;
}

void closeDown(TMainForm* window) {
    // Workers still alive may be blocked in a hand-over or in the driver; from here on no
    // report of theirs runs, so the window and the card table can go.
    MainThreadHandover::close();
    delete window;
    Cards.clear();
    Cards.shrink_to_fit();
}

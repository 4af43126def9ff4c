#include "app/ProgramRun.h"

#include "app/MainUnit.h"
#include "platform/MainThreadHandover.h"

#include <QScreen>
#include <QStyle>

int runUntilClosed(QApplication& application, TMainForm* window) {
    QObject::connect(window, &TMainForm::closeAccepted, window, [&application, window] {
        // Closing for good: no report or tick runs from here on, though the event loop ends
        // only after the pass under way.
        MainThreadHandover::close();
        window->WDGTime->SetEnabled(false);
        // Being the main window, its closing ends the event loop, whatever other window is
        // still open.
        application.exit(0);
    });
    window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                            window->screen()->availableGeometry()));
    window->show();
    application.exec();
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

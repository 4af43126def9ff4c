#include "app/ProgramRun.h"

#include "app/MainUnit.h"
#include "platform/MainThreadHandover.h"

#include <QScreen>
#include <QStyle>

int runUntilClosed(QApplication& application, TMainForm* window) {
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

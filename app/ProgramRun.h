#pragma once
// The program's run once its window exists: shown centred, the event loop until the window
// closes, then the close-down. Closing the window, SIGTERM, SIGINT and SIGHUP all take the
// same way out.

#include <QApplication>

class TMainForm;

// Main thread, before the window is created: from then on SIGTERM, SIGINT and SIGHUP close
// the window as its close box does, with the close query and the close-down, and the process
// exits with 0. A modal box open at that moment goes as with Escape, since no one may be there
// to answer it. A signal during the start-up closes the window as soon as it exists; a second
// signal, or one once the close is under way, ends the process at once.
void closeOnTerminationSignals();

// Shows the window centred on its screen and runs the event loop until it has closed, then
// closes down. Once the close query has let the window close, no worker report runs any more:
// a report that ran would let its worker wait again, after its card's request was aborted.
// Returns the process's exit code.
int runUntilClosed(QApplication& application, TMainForm* window);

// The close-down once the event loop has ended: with no worker report able to run any more,
// destroys the window and releases the card table. Workers still blocked in a hand-over or in
// the driver end with the process.
void closeDown(TMainForm* window);

#pragma once
// Requests to end the program from outside its window, learnt by the main thread's event loop:
// SIGTERM, SIGINT and SIGHUP (TerminationSignalsPosix.cpp), and on Windows a console's Ctrl+C,
// Ctrl+Break and close (TerminationSignalsWindows.cpp; a window's close and the end of the
// session reach the window there as window messages). The handler does nothing unsafe: it
// wakes the event loop (through a pipe on POSIX), and all the rest runs on the main thread
// between events, nested loops of modal boxes included. Only the first request is passed on:
// once it has come, or once the program has called closing(), the next one ends the process at
// once, as it does by default, so a close that hangs can still be ended from outside.

#include <QObject>

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Main thread, once the application object exists. From then on these requests no
    // longer end the process unasked; the first comes as received() on the main thread.
    static TerminationSignals& install();

    // Main thread: the program is closing, so a request from now on ends the process at once.
    static void closing();

signals:
    // The signal's number (SIGINT for Ctrl+C, SIGBREAK for Ctrl+Break, SIGTERM for a console
    // closed on Windows).
    void received(int signalNumber);

private:
    TerminationSignals() = default;
};

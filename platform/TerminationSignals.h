#pragma once
// SIGTERM, SIGINT and SIGHUP as requests to close, learnt by the main thread's event loop.
// The handler does nothing unsafe: it writes the signal's number into a pipe, which the event
// loop reads (nested loops of modal boxes included), and all the rest runs on the main thread
// between events. Only the first signal is passed on: once it has come, or once the program
// has called closing(), the next one ends the process at once, as it does by default, so a
// close that hangs can still be ended from outside.

#include <QObject>

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Main thread, once the application object exists. From then on the three signals no
    // longer end the process unasked; the first comes as received() on the main thread.
    static TerminationSignals& install();

    // Main thread: the program is closing, so a signal from now on ends the process at once.
    static void closing();

signals:
    void received(int signalNumber);

private:
    explicit TerminationSignals(int readEnd);
    void readPipe();

    int readEnd_;
};

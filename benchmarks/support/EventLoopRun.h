#pragma once
// Running the main thread's event loop for a while, as the program's own loop runs: window
// events, timer ticks and the workers' hand-overs alike.

// Runs the event loop for durationMs and returns the seconds that actually passed.
double runEventsFor(int durationMs);

// Runs the event loop until done() holds; false when timeoutMs passed first.
template <class Condition> bool runEventsUntil(Condition done, int timeoutMs);

#include <QElapsedTimer>

template <class Condition> bool runEventsUntil(Condition done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return done();
        runEventsFor(1);
    }
    return true;
}

/*
 * Spins a local event loop until a precise single-shot timer quits it, and measures the time
 * really spent.
 */
#include "EventLoopRun.h"

#include <QEventLoop>
#include <QTimer>

double runEventsFor(int durationMs) {
    QEventLoop loop;
    QTimer::singleShot(durationMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    QElapsedTimer elapsed;
    elapsed.start();
    loop.exec();
    return static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
}

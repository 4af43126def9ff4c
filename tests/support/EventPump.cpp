/*
 * Alternates between running Qt events and testing a condition, so the main thread can wait
 * without blocking queued work.
 */
#include "EventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

bool pumpEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when idle; the pause prevents a busy loop.
        QThread::msleep(1);
    }
    return true;
}

void pumpPendingEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

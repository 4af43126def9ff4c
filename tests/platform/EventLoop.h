#pragma once
// Runs the main thread's event loop until a condition holds, checking it every millisecond,
// so that hand-overs and timers run at full speed meanwhile. The timeout is generous so that
// a loaded machine does not fail a test; returns whether the condition holds. The pause is a
// sleep between checks, not a 1 ms timer: on Windows such a timer runs on a thread of the
// system's, which the tests that count the process's threads would count.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <functional>

inline bool runEventsUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
    if (condition())
        return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || elapsed.elapsed() > timeoutMs)
            loop.quit();
        else
            QThread::msleep(1);
    });
    poll.start();
    loop.exec();
    return condition();
}

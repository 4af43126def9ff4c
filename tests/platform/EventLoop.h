#pragma once
// Runs the main thread's event loop until a condition holds, checking it every millisecond,
// so that hand-overs and timers run at full speed meanwhile. The timeout is generous so that
// a loaded machine does not fail a test; returns whether the condition holds.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

inline bool runEventsUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
    if (condition())
        return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || elapsed.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return condition();
}

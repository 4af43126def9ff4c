/*
 * Setters store their value and go through restartCountdown, which stops the timer and starts it
 * afresh if state, interval and handler allow; its ticks arrive in timerEvent, which runs the
 * handler through HandlerGuard.
 */
#include "platform/TTimer.h"

#include "platform/HandlerGuard.h"

#include <QTimerEvent>
#include <algorithm>
#include <climits>
#include <stdexcept>

TTimer::TTimer(QObject* owner)
    : QObject(owner) {}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    restartCountdown();
}

void TTimer::SetInterval(uint32_t intervalMs) {
    if (intervalMs == intervalMs_)
        return;
    intervalMs_ = intervalMs;
    restartCountdown();
}

void TTimer::SetOnTimer(const BoundHandler& handler) {
    onTimer_ = handler;
    restartCountdown();
}

void TTimer::restartCountdown() {
    countdown_.stop();
    if (!enabled_ || intervalMs_ == 0 || !onTimer_)
        return;
    // Longer intervals than the system timer takes are cut to its longest.
    const int intervalMs = static_cast<int>(std::min<uint32_t>(intervalMs_, INT_MAX));
    // An interval of 3000000000 ms starts as 2147483647 ms, about 24.8 days, while Interval()
    // still gives the value set.
    countdown_.start(intervalMs, Qt::PreciseTimer, this);
    // The setter has already stored its value: after this exception the property is changed but no
    // countdown runs.
    if (!countdown_.isActive())
        throw std::runtime_error("Not enough timers available");
}

void TTimer::timerEvent(QTimerEvent* event) {
    if (event->timerId() != countdown_.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // A copy: the handler may set another one while it runs.
    const BoundHandler handler = onTimer_;
    if (!handler)
        return;
    HandlerGuard::runHandler([this, &handler] { handler(this); });
}

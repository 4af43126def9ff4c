#include "TickProbe.h"

#include <QTimerEvent>
#include <utility>

TickProbe::TickProbe(int intervalMs)
    : intervalMs_(intervalMs) {}

void TickProbe::start() {
    sinceArmed_.start();
    tick_.start(intervalMs_, Qt::PreciseTimer, this);
}

void TickProbe::stop() {
    tick_.stop();
}

std::vector<double> TickProbe::takeLatenessMs() {
    return std::exchange(latenessMs_, {});
}

void TickProbe::timerEvent(QTimerEvent* event) {
    if (event->timerId() != tick_.timerId())
        return QObject::timerEvent(event);
    latenessMs_.push_back(static_cast<double>(sinceArmed_.nsecsElapsed()) / 1e6 - intervalMs_);
    // Armed anew from now, so each tick's lateness is its own, not carried over.
    tick_.start(intervalMs_, Qt::PreciseTimer, this);
    sinceArmed_.start();
}

#pragma once
// The window's timer, keeping these rules (QTimer restarts when an unchanged interval is set
// again, which they forbid):
// 1. setting OnTimer ends the countdown under way and, when enabled with an interval other
//    than 0, begins a new one of the current interval;
// 2. setting Interval to another value does the same; setting the current value does nothing;
// 3. Enabled false -> true begins a countdown (given a handler and an interval other than 0),
//    true -> false ends it, setting the value it has does nothing;
// 4. while enabled it ticks once per interval, running the handler set at that moment on the
//    main thread. Tag has no effect on the countdown.

#include "platform/BoundHandler.h"

#include <QBasicTimer>
#include <QObject>
#include <cstdint>

class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject* owner);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    uint32_t Interval() const { return intervalMs_; }
    void SetInterval(uint32_t intervalMs);
    const BoundHandler& OnTimer() const { return onTimer_; }
    void SetOnTimer(const BoundHandler& handler);

    int32_t Tag = 0;

    // Whether a countdown is under way (for tests of the rules above).
    bool CountdownActive() const { return countdown_.isActive(); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void restartCountdown();

    bool enabled_ = true;
    uint32_t intervalMs_ = 1000;
    BoundHandler onTimer_;
    QBasicTimer countdown_;
};

#pragma once
// A watchdog card's watchdog: its settings, its countdown and what a time-out leaves. The rack
// schedules each countdown's deadline; this decides what the operations and a deadline that
// comes due do. Guarded by the rack's mutex, like the card it belongs to.

#include "simrack/model/Scheduler.h"

#include <cstdint>
#include <optional>

namespace simrack {

class WatchdogModel {
public:
    using TimePoint = Scheduler::TimePoint;

    // A countdown under way: when it ends, and which one it is.
    struct Countdown {
        uint64_t generation = 0;
        TimePoint due;
    };

    // Arms the watchdog and begins a countdown of the time-out from now.
    Countdown start(TimePoint now);
    // Begins the countdown anew while the watchdog runs; one that timed out stays down until
    // it is started again.
    std::optional<Countdown> pet(TimePoint now);
    // Disarms it and ends the countdown.
    void stop();
    // The running bit falls and the countdown ends; the watchdog stays armed.
    void timeOut();
    // A countdown's deadline came: true when it is the countdown under way, which then times
    // the watchdog out. A deadline set before a later start, pet, stop or time-out is stale.
    bool deadlineReached(uint64_t generation);

    void init() { ++inits_; }
    // False for a value the card cannot take, keeping the old one. A new time-out takes
    // effect at the next start or pet, as the countdown under way was loaded already.
    bool setTimeout(double timeoutMs);
    bool setResetDuration(double value);
    void recordHandled(uint32_t action) { lastActionHandled_ = action; }

    bool armed() const { return armed_; }
    bool running() const { return running_; }
    double timeoutMs() const { return timeoutMs_; }
    double resetDuration() const { return resetDuration_; }
    uint64_t pets() const { return pets_; }
    uint64_t inits() const { return inits_; }
    std::optional<uint32_t> lastActionHandled() const { return lastActionHandled_; }
    // While the countdown runs, the time until its deadline, rounded up so that a countdown
    // still under way never reads 0; nothing while it does not run.
    std::optional<uint64_t> timeLeftMs(TimePoint now) const;

private:
    Countdown countdownFrom(TimePoint now);

    bool armed_ = false;
    bool running_ = false;
    double timeoutMs_ = 2000;
    double resetDuration_ = 0;
    uint64_t pets_ = 0;
    uint64_t inits_ = 0;
    std::optional<uint32_t> lastActionHandled_;
    TimePoint due_; // the deadline of the countdown under way
    // Raised on every start, pet, stop and time-out, so a deadline set before one of them
    // knows it is stale.
    uint64_t generation_ = 0;
};

} // namespace simrack

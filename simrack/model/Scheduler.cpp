/*
 * Runs timed actions one by one on a single thread, in order of due time, against a clock that can
 * be held and moved by hand. The thread sleeps on changed_ until the earliest event is due or the
 * clock or queue changes; actionDone_ goes the other way and tells advance that an action has
 * finished or gone. The queue is kept in two maps, by due time for running and by id for
 * cancelling, which must change together.
 */
#include "simrack/model/Scheduler.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace simrack {

Scheduler::Scheduler()
    : thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

Scheduler::TimePoint Scheduler::nowLocked() const {
    return heldAt_ ? *heldAt_ : Clock::now() + offset_;
}

Scheduler::TimePoint Scheduler::now() const {
    std::lock_guard lock(mutex_);
    return nowLocked();
}

bool Scheduler::held() const {
    std::lock_guard lock(mutex_);
    return heldAt_.has_value();
}

// A second hold keeps the first moment. The notification ends a timed sleep, which would otherwise
// follow the steady clock.
void Scheduler::hold() {
    std::lock_guard lock(mutex_);
    if (!heldAt_)
        heldAt_ = nowLocked();
    changed_.notify_one();
}

bool Scheduler::caughtUp() const {
    return !heldAt_ ||
           (!actionRunning_ && (events_.empty() || events_.begin()->first.first > *heldAt_));
}

// Held at 0 with events at 10 and 20, advancing by 25 stops at 10, 20 and 25. The queue is read
// again at each step, so events added by an action are included. An action must not call this, as
// it would wait for itself.
void Scheduler::advance(Clock::duration by) {
    std::unique_lock lock(mutex_);
    if (!heldAt_)
        throw std::logic_error("the rack's clock is not held");
    const TimePoint end = *heldAt_ + by;
    for (;;) {
        actionDone_.wait(lock, [this] { return caughtUp(); });
        if (!heldAt_)
            return; // released meanwhile: the steady clock drives the events again
        if (events_.empty() || events_.begin()->first.first > end)
            break;
        heldAt_ = events_.begin()->first.first;
        changed_.notify_one();
    }
    heldAt_ = end;
}

void Scheduler::release() {
    std::lock_guard lock(mutex_);
    if (!heldAt_)
        return;
    // Held at 1000 while the steady clock reads 1300, the offset becomes -300 and time continues
    // from 1000.
    offset_ = *heldAt_ - Clock::now();
    heldAt_.reset();
    changed_.notify_one();
    actionDone_.notify_all();
}

Scheduler::EventId Scheduler::at(TimePoint due, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    const EventId id = ++lastId_;
    // Events with equal due times run in the order they were added, by id. Only a new earliest
    // event changes how long the thread must sleep.
    const bool first = events_.empty() || Key(due, id) < events_.begin()->first;
    events_.emplace(Key(due, id), std::move(action));
    dueById_.emplace(id, due);
    if (first)
        changed_.notify_one();
    return id;
}

void Scheduler::cancel(EventId id) {
    std::lock_guard lock(mutex_);
    const auto found = dueById_.find(id);
    if (found == dueById_.end())
        return;
    events_.erase(Key(found->second, id));
    dueById_.erase(found);
    // The cancelled event may be the last one advance was waiting for.
    actionDone_.notify_all();
}

void Scheduler::run(std::stop_token stop) {
    // Made before the lock is taken, as it runs at once when stop was requested already; it
    // notifies under the lock, so the loop below either sees the request or is woken by it.
    const std::stop_callback wake(stop, [this] {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (events_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const Key next = events_.begin()->first;
        if (nowLocked() < next.first) {
            // Held time moves only by advance or release, which notify.
            if (heldAt_)
                changed_.wait(lock);
            else
                changed_.wait_until(lock, next.first - offset_);
            continue;
        }
        // Taken out of both maps before it runs, so cancelling it now finds nothing.
        std::function<void()> action = std::move(events_.begin()->second);
        events_.erase(events_.begin());
        dueById_.erase(next.second);
        // Set before unlocking, or advance could take the emptied queue for finished work.
        actionRunning_ = true;
        lock.unlock();
        try {
            action();
        } catch (const std::exception& error) {
            reportFailedAction(error.what());
        } catch (...) {
            reportFailedAction("an exception that is not a std::exception");
        }
        // Locked again only after any failure report, which takes the same mutex itself.
        lock.lock();
        actionRunning_ = false;
        actionDone_.notify_all();
    }
}

void Scheduler::reportFailedAction(const char* reason) {
    std::lock_guard lock(mutex_);
    if (failureReported_)
        return;
    failureReported_ = true;
    // Once: a source that fails at every tick would otherwise fill the terminal.
    std::fprintf(stderr,
                 "NORVAX simulated rack: a timed event failed (%s); the rack goes on without it, "
                 "and later failures of timed events are not reported\n",
                 reason);
    std::fflush(stderr);
}

} // namespace simrack

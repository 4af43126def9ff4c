#include "simrack/model/Scheduler.h"

#include <stdexcept>
#include <thread>

namespace simrack {

Scheduler::Scheduler() {
    std::thread([this] { run(); }).detach();
}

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
    offset_ = *heldAt_ - Clock::now();
    heldAt_.reset();
    changed_.notify_one();
    actionDone_.notify_all();
}

Scheduler::EventId Scheduler::at(TimePoint due, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    const EventId id = ++lastId_;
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
    actionDone_.notify_all();
}

void Scheduler::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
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
        std::function<void()> action = std::move(events_.begin()->second);
        events_.erase(events_.begin());
        dueById_.erase(next.second);
        actionRunning_ = true;
        lock.unlock();
        action();
        lock.lock();
        actionRunning_ = false;
        actionDone_.notify_all();
    }
}

} // namespace simrack

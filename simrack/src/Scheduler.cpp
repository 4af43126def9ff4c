/*
 * Runs timed actions one after another on a single detached thread, earliest due first. Callers
 * add to a map ordered by due time and id, while a second map finds the due time from the id so
 * that a cancel can rebuild the key. Both maps change together under the mutex. Ids only grow, so
 * events due at the same moment run in the order they were scheduled.
 */
#include "Scheduler.h"

#include <thread>

namespace simrack {

Scheduler::Scheduler() {
    std::thread([this] { run(); }).detach();
}

Scheduler::EventId Scheduler::at(Clock::time_point due, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    const EventId id = ++lastId_;
    const bool first = events_.empty() || Key(due, id) < events_.begin()->first;
    events_.emplace(Key(due, id), std::move(action));
    dueById_.emplace(id, due);
    // Only a new earliest event shortens the thread's sleep; for a later one the thread wakes in
    // time anyway.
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
}

void Scheduler::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (events_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const Key next = events_.begin()->first;
        // Each wake-up starts the loop afresh, so a spurious wake, a cancelled front event or a
        // new earlier one needs no case of its own.
        if (Clock::now() < next.first) {
            changed_.wait_until(lock, next.first);
            continue;
        }
        // Moved out and erased before the unlock, since the action may itself change the maps.
        std::function<void()> action = std::move(events_.begin()->second);
        events_.erase(events_.begin());
        dueById_.erase(next.second);
        lock.unlock();
        action();
        lock.lock();
    }
}

} // namespace simrack

#pragma once
// One thread that runs every timed event of the rack: free-running interrupt sources, input
// changes and watchdog deadlines; and the rack's time, by which they fall due. The scheduler
// owns its thread: destroying it stops the thread and waits for it, and events still to come
// never run.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace simrack {

class Scheduler {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using EventId = uint64_t; // 0 is no event

    // Starts the thread.
    Scheduler();
    // Stops the thread, after the action it runs, if any, has returned.
    ~Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The rack's time: the steady clock, unless it is held.
    TimePoint now() const;
    bool held() const;
    // The time stands still from now on, and moves only by advance.
    void hold();
    // Moves the held time on, from one due event to the next, each event running with the
    // time at its due; returns once every event due by the end has run. Throws
    // std::logic_error when the time is not held.
    void advance(Clock::duration by);
    // The time follows the steady clock again, on from where it stood (never back).
    void release();

    // The action runs on the scheduler's thread, without the scheduler's lock held, so it may
    // schedule again. An action cancelled while it already runs still runs to its end. An
    // action that throws ends there: the first such failure is told on standard error, and
    // the events after it run as ever.
    EventId at(TimePoint due, std::function<void()> action);
    void cancel(EventId id);

private:
    void run(std::stop_token stop);
    void reportFailedAction(const char* reason);
    TimePoint nowLocked() const;
    // Nothing due by the held time is left to run.
    bool caughtUp() const;

    using Key = std::pair<TimePoint, EventId>;
    mutable std::mutex mutex_; // protects everything below
    std::condition_variable changed_;
    std::condition_variable actionDone_;
    std::map<Key, std::function<void()>> events_;
    std::unordered_map<EventId, TimePoint> dueById_;
    EventId lastId_ = 0;
    bool actionRunning_ = false;
    std::optional<TimePoint> heldAt_;
    Clock::duration offset_{0}; // the rack's time less the steady clock's, while not held
    bool failureReported_ = false;

    // Last: it starts once everything above is made, and is stopped and joined before any
    // of it goes.
    std::jthread thread_;
};

} // namespace simrack

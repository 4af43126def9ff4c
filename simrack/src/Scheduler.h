#pragma once
// One thread that runs every timed event of the rack: free-running interrupt sources, input
// changes and watchdog deadlines.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace simrack {

class Scheduler {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using EventId = uint64_t; // 0 is no event

    // Starts the thread. It is never joined: the scheduler lives until the process ends.
    Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The action runs on the scheduler's thread, without the scheduler's lock held, so it may
    // schedule again. An action cancelled while it already runs still runs to its end.
    EventId at(Clock::time_point due, std::function<void()> action);
    void cancel(EventId id);

private:
    void run();

    using Key = std::pair<Clock::time_point, EventId>;
    std::mutex mutex_; // protects everything below
    std::condition_variable changed_;
    std::map<Key, std::function<void()>> events_;
    std::unordered_map<EventId, Clock::time_point> dueById_;
    EventId lastId_ = 0;
};

} // namespace simrack

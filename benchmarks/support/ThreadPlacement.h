#pragma once
// Where the scheduler put the main thread and the busiest other thread of this process (in a
// flood, the worker) while a measurement ran: their cores, sampled every 10 ms
// from a thread of its own, and how often the two were seen on one core. On a placement of
// several cores a rate through the hand-over depends on it more than on anything else: two
// threads on one core switch instead of waking each other.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

class ThreadPlacement {
public:
    // Starts sampling; the main thread is the one that creates it.
    ThreadPlacement();
    // Stops and joins the sampler.
    ~ThreadPlacement();
    ThreadPlacement(const ThreadPlacement&) = delete;
    ThreadPlacement& operator=(const ThreadPlacement&) = delete;

    // Stops sampling (once) and tells what was seen, such as "main 9, worker 8, together 3%":
    // each thread's core where it was seen most, with its share when under 90%.
    std::string stop();
    // After stop(): the core on which each was seen most, -1 when never seen.
    int mainCore() const { return mainCore_; }
    int workerCore() const { return workerCore_; }

private:
    struct Seen {
        std::map<int, int> onCore; // core, samples
        int withMain = 0;          // samples on the main thread's core
        uint64_t cpuTicksAtStart = 0;
        uint64_t cpuTicks = 0;
    };
    void sample();

    const long mainThread_;
    long samplerThread_ = 0;
    std::atomic<bool> stop_{false};
    std::map<long, Seen> threads_; // by thread id; the sampler's alone until it has stopped
    std::thread sampler_;
    std::string summary_;
    int mainCore_ = -1;
    int workerCore_ = -1;
};

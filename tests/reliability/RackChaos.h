#pragma once
// The rack's side of the soak, on a thread of its own: interrupts raised at random, input
// changes, floods switched on and off, waits failed with driver codes and watchdogs that
// expire, as hardware and a faulty driver bring them about.

#include <atomic>
#include <cstdint>
#include <thread>

namespace soak {

struct RackChaosFigures {
    uint64_t interruptsRaised = 0;
    uint64_t inputChanges = 0;
    uint64_t floods = 0;
    uint64_t failedWaits = 0;
    uint64_t watchdogExpiries = 0;
};

class RackChaos {
public:
    explicit RackChaos(uint32_t seed);
    // Stops the thread and switches every flood off.
    ~RackChaos();
    RackChaos(const RackChaos&) = delete;
    RackChaos& operator=(const RackChaos&) = delete;

    // Valid once the object is destroyed or from the thread's end on: read after stop().
    const RackChaosFigures& figures() const { return figures_; }
    void stop();

private:
    void run(uint32_t seed);

    std::atomic<bool> stopping_{false};
    RackChaosFigures figures_; // written by the thread only, read after it ended
    std::thread thread_;
};

} // namespace soak

/*
 * Two threads spin on one atomic counter whose parity says who may write next: the asker makes it
 * even, the answerer odd again, and the asker divides each batch's time by its exchanges. Both try
 * to pin themselves before the first exchange. The answerer has no end of its own: the calling
 * thread joins the asker first and then stores a value that releases the answerer.
 */
#include "support/CoreRoundTrip.h"

#include "support/Statistics.h"

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

constexpr int batches = 5;
constexpr int exchangesPerBatch = 2000;

bool pinThisThread(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// The range test stands before CPU_ISSET, which needs an index inside the set; a core of -1 is
// refused here too.
bool mayUse(int core) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return core >= 0 && core < CPU_SETSIZE && sched_getaffinity(0, sizeof allowed, &allowed) == 0 &&
           CPU_ISSET(core, &allowed);
}

} // namespace

std::optional<double> coreRoundTripNs(int firstCore, int secondCore) {
    if (firstCore == secondCore || !mayUse(firstCore) || !mayUse(secondCore))
        return std::nullopt;
    // Odd values: the asker's turn; even ones: the answerer's; a negative one ends.
    alignas(64) std::atomic<long> turn{0};
    // Written before the release store of 1 and read after the asker has acquired that 1, so the
    // asker sees the final result.
    std::atomic<bool> pinned{true};
    std::thread answerer([&] {
        pinned = pinThisThread(secondCore);
        turn.store(1, std::memory_order_release); // ready
        for (;;) {
            long seen;
            while (((seen = turn.load(std::memory_order_acquire)) & 1) != 0)
                ;
            if (seen < 0)
                return;
            turn.store(seen + 1, std::memory_order_release);
        }
    });
    // On a thread of its own too, so that the caller's affinity stays as it was.
    std::vector<double> perBatch;
    std::thread asker([&] {
        const bool askerPinned = pinThisThread(firstCore);
        while (turn.load(std::memory_order_acquire) != 1)
            ;
        if (!askerPinned || !pinned)
            return;
        // The first exchange stores 2, waits until the answerer has made it 3 and goes on from 3;
        // the next stores 4.
        long value = 1;
        for (int batch = -1; batch < batches; ++batch) { // the first one warms up
            const auto start = std::chrono::steady_clock::now();
            for (int exchange = 0; exchange < exchangesPerBatch; ++exchange) {
                turn.store(++value, std::memory_order_release); // even: the answerer's turn
                while (turn.load(std::memory_order_acquire) == value)
                    ;
                ++value;
            }
            const std::chrono::duration<double, std::nano> took =
                std::chrono::steady_clock::now() - start;
            if (batch >= 0)
                perBatch.push_back(took.count() / exchangesPerBatch);
        }
    });
    asker.join();
    // Must be even as well as negative: an odd value such as -1 would keep the answerer in its
    // inner loop. With the asker joined, the turn is odd and the answerer only reads, so it cannot
    // overwrite this.
    turn.store(-2, std::memory_order_release);
    answerer.join();
    if (perBatch.empty())
        return std::nullopt;
    return median(perBatch);
}

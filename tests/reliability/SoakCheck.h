#pragma once
// What must hold once the soak's load has stopped and every worker has ended.

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

struct CardFigures {
    uint64_t irqsCounted = 0;  // IRQCount of every card, all equal to the rack's takes by waits
    uint64_t cosUpdates = 0;   // interrupts taken by change-of-state waits
    uint64_t watchdogIrqs = 0; // interrupts taken by watchdog handlings
    uint64_t workersStarted = 0;
    uint64_t workersEnded = 0;
    uint64_t messages = 0;
};

struct CheckOutcome {
    CardFigures figures;
    std::vector<std::string> faults;
};

// Checks every card: its count against the rack's, its log's shape, every worker started on it
// ended on it, its change-of-state data whole, no request left pending.
CheckOutcome checkCards();

} // namespace soak

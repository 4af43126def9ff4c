#pragma once
// What the rack's control reads back from the model: a card's state, the port writes, and
// how a series of interrupts was delivered.

#include <cstdint>
#include <optional>
#include <vector>

namespace simrack {

enum class PendingRequest { None, Wait, COSWait, WatchdogHandling };

struct CardState {
    PendingRequest pending = PendingRequest::None;
    bool latched = false;      // an interrupt waits for the next request
    uint64_t missed = 0;       // interrupts that arrived while one was latched
    uint64_t taken = 0;        // interrupts handed to a wait or a watchdog handling
    uint64_t takenByWaits = 0; // of those, the ones handed to a WaitForIRQ
    uint64_t raised = 0;       // interrupts raised, from any source
    bool watchdogArmed = false;
    bool watchdogRunning = false; // the running bit, bit 0 of port Base + 4
    double timeoutMs = 0;
    std::optional<uint64_t> watchdogTimeLeftMs; // while the countdown runs
    double resetDuration = 0;
    uint64_t pets = 0;
    std::optional<uint32_t> lastActionHandled; // action code of the last handled interrupt
    std::vector<uint8_t> inputs;
    uint32_t cosGroups = 0; // 0 for a card that is not a change-of-state card
    bool isWatchdog = false;
    uint64_t watchdogInits = 0;       // WDGInit calls
    bool flood = false;               // every request is satisfied at once
    std::optional<uint32_t> failNext; // the code the next wait fails with
};

struct PortWrite {
    uint32_t port;
    uint8_t value;
};

struct IrqDelivery {
    uint64_t taken = 0; // how many of the requested interrupts were taken by a wait
    bool complete = false;
};

} // namespace simrack

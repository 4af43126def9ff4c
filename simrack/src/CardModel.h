#pragma once
// The state of one simulated card. Guarded by the rack's mutex, like everything in the rack.

#include "DeviceKinds.h"
#include "Scheduler.h"

#include <simrack/RackControl.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <vector>

namespace simrack {

// A card's input bytes at one moment.
struct InputSnapshot {
    std::array<uint8_t, maxInputBytes> bytes{};
    std::size_t size = 0;
};

// One pending request. A wait lives on its waiting thread's stack; the request that
// WDGHandleIRQ leaves has no waiting thread and lives in the card.
struct Request {
    PendingRequest kind = PendingRequest::None;
    uint32_t action = 0; // watchdog handling: the action code to record
    bool ended = false;
    uint32_t result = 0;  // nonzero: an interrupt was taken
    uint32_t error = 0;   // last-error code when result is 0
    InputSnapshot inputs; // change-of-state wait: the inputs at the interrupt
};

struct CardModel {
    explicit CardModel(const CardDescription& description);

    CardDescription description;
    uint32_t cosGroups = 0;
    bool isWatchdog = false;
    // Set when installRack takes the card out of the rack; timed events of a retired card
    // do nothing.
    bool retired = false;

    // Notified when a request begins or ends, a latched interrupt is taken, or the card is
    // retired: what waits, feeders and tests wait for.
    std::condition_variable changed;

    Request* pending = nullptr;
    Request watchdogHandling;
    bool latched = false;
    InputSnapshot latchedInputs;
    uint64_t raised = 0;
    uint64_t taken = 0;
    uint64_t takenByWaits = 0;
    uint64_t missed = 0;
    std::optional<uint32_t> failNext;
    bool flood = false;

    std::vector<uint8_t> inputs;

    bool watchdogArmed = false;
    bool watchdogRunning = false;
    double timeoutMs = 2000;
    double resetDuration = 0;
    uint64_t pets = 0;
    uint64_t watchdogInits = 0;
    std::optional<uint32_t> lastActionHandled;
    // Raised on every start, pet, stop and time-out, so a deadline event scheduled before
    // one of them knows it is stale.
    uint64_t watchdogGeneration = 0;
    Scheduler::EventId deadlineEvent = 0;
    Scheduler::Clock::time_point deadline; // when the countdown under way ends
    Scheduler::EventId irqSourceEvent = 0;
    Scheduler::EventId inputsSourceEvent = 0;

    std::optional<double> temperature;
    uint32_t status = 0;

    InputSnapshot snapshotInputs() const;
};

} // namespace simrack

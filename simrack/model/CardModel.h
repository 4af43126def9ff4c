#pragma once
// One simulated card: its requests, its interrupts, its inputs and its watchdog. Guarded by the
// rack's mutex, like everything in the rack; nothing here locks, so a test can drive a card
// on its own.

#include "driver/DeviceKinds.h"
#include "simrack/description/RackDescription.h"
#include "simrack/model/RackState.h"
#include "simrack/model/Scheduler.h"
#include "simrack/model/WatchdogModel.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <vector>

namespace simrack {

// A card's input bytes at one moment.
struct InputSnapshot {
    std::array<uint8_t, 3 * NORVAX_MAX_COS_GROUPS> bytes{};
    std::size_t size = 0;
};

// One request. A wait lives on its waiting thread's stack; the request that WDGHandleIRQ
// leaves has no waiting thread and lives in the card.
struct Request {
    PendingRequest kind = PendingRequest::None;
    uint32_t action = 0; // watchdog handling: the action code to record
    bool ended = false;
    uint32_t result = 0;  // nonzero: an interrupt was taken
    uint32_t error = 0;   // last-error code when result is 0
    InputSnapshot inputs; // change-of-state wait: the inputs at the interrupt
};

class CardModel {
public:
    explicit CardModel(const CardDescription& description);
    CardModel(const CardModel&) = delete;
    CardModel& operator=(const CardModel&) = delete;

    const CardDescription& description() const { return description_; }
    uint32_t cosGroups() const { return cosGroups_; }
    bool isWatchdog() const { return isWatchdog_; }

    // Begins a wait: nullopt when it is under way, taken at once or pending until an
    // interrupt or its end; else the last-error code it fails with now.
    std::optional<uint32_t> beginWait(Request& request);
    // Leaves the request that handles the next interrupt with action, or hands it a latched
    // or flooding one at once. False when a request is pending already.
    bool beginWatchdogHandling(uint32_t action);
    // Ends the pending request with 0 and error; false when none was pending.
    bool endPending(uint32_t error);
    // The pending request, or else the next wait, fails with error; true when one was pending.
    bool failWait(uint32_t error);

    // One interrupt, as the hardware raises it: the pending request takes it; with none it is
    // latched for the next request; while one is latched it is missed.
    void raiseInterrupt();
    // While on, every request takes a new interrupt at once.
    void setFlood(bool on);
    // New inputs (the caller checked their size), raising an interrupt.
    void setInputs(const std::vector<uint8_t>& inputs);
    // The inputs of a card whose inputs change by themselves move on, raising an interrupt.
    void advanceInputs();
    // The watchdog times out now: the running bit falls and the card raises an interrupt.
    void expireWatchdog();

    WatchdogModel& watchdog() { return watchdog_; }
    void setTemperature(double value) { temperature_ = value; }
    // A card without a sensor reads 0, as an unfitted sensor input does.
    double temperature() const { return temperature_.value_or(0.0); }
    void setStatus(uint32_t value) { status_ = value; }
    uint32_t status() const { return status_; }

    // What a read of port answers when it is one of the card's registers.
    std::optional<uint16_t> inPortB(uint32_t port) const;

    bool hasPending() const { return pending_ != nullptr; }
    bool latched() const { return latched_; }
    // The card's state at the rack's time now.
    CardState cardState(Scheduler::TimePoint now) const;

    // Taken out of the rack: the pending request ends as aborted, and what still holds the card
    // (a wait, a timed event) sees it retired.
    void retire();
    bool retired() const { return retired_; }

    // Notified when a request begins or ends, a latched interrupt is taken, or the card is
    // retired: what waits, feeders and tests wait for, with the rack's lock.
    std::condition_variable changed;

    // The rack's timed events for this card, so that they can be cancelled.
    struct TimedEvents {
        Scheduler::EventId irqSource = 0;
        Scheduler::EventId inputsSource = 0;
        Scheduler::EventId deadline = 0;
    };
    TimedEvents timedEvents;

private:
    InputSnapshot snapshotInputs() const;
    // A latched interrupt, or under flood a new one, goes to the request now; else it waits.
    void takeAtOnceOrPend(Request& request);
    void take(Request& request, const InputSnapshot& inputs);

    CardDescription description_;
    uint32_t cosGroups_ = 0;
    bool isWatchdog_ = false;
    bool retired_ = false;

    Request* pending_ = nullptr;
    Request watchdogHandling_;
    bool latched_ = false;
    InputSnapshot latchedInputs_;
    uint64_t raised_ = 0;
    uint64_t taken_ = 0;
    uint64_t takenByWaits_ = 0;
    uint64_t missed_ = 0;
    std::optional<uint32_t> failNext_;
    bool flood_ = false;

    std::vector<uint8_t> inputs_;
    WatchdogModel watchdog_;
    std::optional<double> temperature_;
    uint32_t status_ = 0;
};

} // namespace simrack

#pragma once
// The simulated rack: its cards, found by number, installed and controlled, and the timed
// events that reach them by the rack's clock. What a card does is the card's own (CardModel);
// the rack takes its one mutex around it, and a blocked wait sleeps on its card's condition
// variable.

#include "simrack/description/RackDescription.h"
#include "simrack/model/CardModel.h"
#include "simrack/model/RackState.h"
#include "simrack/model/Scheduler.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace simrack {

// What a driver call answers, and the last-error code it leaves (none on success).
struct CallOutcome {
    uint32_t result = 0;
    std::optional<uint32_t> error;
};

struct DoubleOutcome {
    double result = 0;
    std::optional<uint32_t> error;
};

struct QueryOutcome {
    CallOutcome call;
    bool cardExists = false;
    uint32_t deviceId = 0;
    uint32_t base = 0;
    std::string name;
    std::optional<uint32_t> reportedNameSize;
};

class RackModel {
public:
    // Throws std::invalid_argument, as validateRack does, before any thread starts.
    explicit RackModel(const RackDescription& rack);
    RackModel(const RackModel&) = delete;
    RackModel& operator=(const RackModel&) = delete;

    void installRack(const RackDescription& rack);

    // The cards the rack has.
    uint32_t cardCount();

    // The driver's operations. GetNumCards answers numCardsAnswer, which a faulty driver
    // may make differ from cardCount.
    uint32_t getNumCards();
    QueryOutcome queryCardInfo(uint32_t card);
    CallOutcome waitForIrq(uint32_t card);
    // On success the card's inputs at the interrupt are in inputs.
    CallOutcome cosWaitForIrq(uint32_t card, uint32_t groups, InputSnapshot& inputs);
    CallOutcome abortRequest(uint32_t card);
    CallOutcome wdgHandleIrq(uint32_t card, uint32_t action);
    CallOutcome wdgInit(uint32_t card);
    CallOutcome wdgStart(uint32_t card);
    CallOutcome wdgStop(uint32_t card);
    CallOutcome wdgPet(uint32_t card);
    DoubleOutcome wdgSetTimeout(uint32_t card, double value);
    DoubleOutcome wdgSetResetDuration(uint32_t card, double value);
    DoubleOutcome wdgReadTemp(uint32_t card);
    CallOutcome wdgReadStatus(uint32_t card);
    CallOutcome emergencyReboot();
    uint16_t inPortB(uint32_t port);
    CallOutcome outPortB(uint32_t port, uint8_t value);

    // In-process control; these throw std::invalid_argument for a card or value the rack
    // cannot take.
    CardState cardState(uint32_t card);
    RackDescription currentRack();
    void raiseInterrupt(uint32_t card);
    IrqDelivery raiseInterrupts(uint32_t card, uint64_t count, uint32_t idleTimeoutMs,
                                std::stop_token stop);
    void setInputs(uint32_t card, const std::vector<uint8_t>& inputs);
    bool failWait(uint32_t card, uint32_t errorCode);
    void expireWatchdog(uint32_t card);
    void setTemperature(uint32_t card, double value);
    void setStatus(uint32_t card, uint32_t value);
    void setPort(uint32_t port, uint16_t value);
    void setFlood(uint32_t card, bool on);
    void setReportedCardCount(std::optional<uint32_t> count);
    bool awaitPendingRequest(uint32_t card, uint32_t timeoutMs);
    std::vector<PortWrite> portWrites();
    uint64_t rebootRequests();
    void holdRackClock();
    void advanceRackClock(Scheduler::Clock::duration by);
    void releaseRackClock();

private:
    struct ValidatedRack {
        const RackDescription& rack;
    };
    explicit RackModel(ValidatedRack rack);

    using Lock = std::unique_lock<std::mutex>;
    using CardPointer = std::shared_ptr<CardModel>;

    CardPointer findCard(uint32_t card) const;
    CardPointer requireCard(uint32_t card) const;
    CardPointer requireWatchdogCard(uint32_t card) const;
    // The opening of every watchdog operation: the lock, and the fault of a card that is
    // missing or has no watchdog; else the operation on the card.
    template <typename Outcome, typename Operation>
    Outcome onWatchdogCard(uint32_t card, Operation operation);

    // Waits on the card's changes until ready, or false once the rack's time reaches deadline.
    template <typename Ready>
    bool waitUntil(Lock& lock, CardModel& card, Scheduler::TimePoint deadline, Ready ready);
    // Time-bounded waits on the cards look at the time again.
    void notifyClockMoved();
    // The common course of WaitForIRQ and COSWaitForIRQ.
    CallOutcome waitLocked(Lock& lock, const CardPointer& card, Request& request);
    void scheduleDeadline(const CardPointer& card, const WatchdogModel::Countdown& countdown);
    void cancelEvent(Scheduler::EventId& event);

    void populate(const RackDescription& rack);
    void retireAll();
    void scheduleIrqSource(const CardPointer& card, Scheduler::TimePoint due);
    void scheduleInputsSource(const CardPointer& card, Scheduler::TimePoint due);

    std::mutex mutex_; // protects everything below but the scheduler, and every card's state
    std::vector<CardPointer> cards_;
    bool portDriver_ = true;
    bool rebootSucceeds_ = true;
    std::map<uint32_t, uint16_t> portValues_;
    std::deque<PortWrite> portWrites_;
    uint64_t rebootRequests_ = 0;
    std::optional<uint32_t> reportedCardCount_;
    // Last: its thread runs the timed events, which use everything above, so it starts after
    // all of it is made and is joined before any of it goes.
    Scheduler scheduler_;
};

} // namespace simrack

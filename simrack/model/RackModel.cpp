/*
 * Routes driver calls and in-process control to numbered cards and answers the two differently:
 * driver operations return a result with an error code, while control calls throw for a card or
 * value they refuse. Both take mutex_ before they touch the cards, and so do the timed events,
 * which come in on the scheduler's thread. The lock order is the rack's mutex first, then the
 * scheduler's own inside now, at and cancel; the scheduler runs its actions unlocked, so the order
 * is never reversed. A card taken out of the rack is retired, and a timed event that still holds
 * it checks that mark before acting.
 */
#include "simrack/model/RackModel.h"

#include "driver/LastError.h"
#include "driver/Ports.h"
#include "simrack/description/RackValidation.h"

#include <cmath>
#include <stdexcept>

namespace simrack {

namespace {

using Clock = Scheduler::Clock;
using TimePoint = Scheduler::TimePoint;

// Enough to follow a long session; a program that writes ports in a loop must not grow the
// rack without bound.
constexpr std::size_t maxRecordedPortWrites = 1 << 16;
// More groups than any card has; a larger count is a damaged argument, not a request.
constexpr uint32_t maxWaitGroups = 255;

// What the system control port of a PC commonly reads.
constexpr uint16_t portDriverAnswer = 0x20;
constexpr uint16_t unusedPortAnswer = 0xFF;

// A result of 0 can still be a success, since wdgReadStatus passes on whatever status the card
// has; only the presence of error tells success from failure.
CallOutcome success(uint32_t result = 1) {
    return {result, std::nullopt};
}

CallOutcome failure(uint32_t error) {
    return {0, error};
}

DoubleOutcome doubleSuccess(double result) {
    return {result, std::nullopt};
}

DoubleOutcome doubleFailure(uint32_t error) {
    return {0.0, error};
}

// Counts from the due time, not from now, so small delays do not add up. With due 100, period 10
// and now 105 the next is 110; with now 150 it is 150, and the missed ticks are dropped.
TimePoint nextDue(TimePoint due, uint32_t periodMs, TimePoint now) {
    // A scheduler that fell behind goes on from now rather than firing a burst to catch up.
    const TimePoint next = due + std::chrono::milliseconds(periodMs);
    return next < now ? now : next;
}

} // namespace

// The description is validated while the argument is made, before any member and so before
// the scheduler's thread: a rack that cannot be modelled throws and leaves no thread behind.
RackModel::RackModel(const RackDescription& rack)
    : RackModel(ValidatedRack{(validateRack(rack), rack)}) {}

// The scheduler's thread is already running here. Holding the lock keeps an event that falls due
// during populate waiting until all cards are in place.
RackModel::RackModel(ValidatedRack validated) {
    std::lock_guard lock(mutex_);
    populate(validated.rack);
}

// Validation comes before the lock and before anything is cleared, so a rejected description
// leaves the installed rack as it was. The scheduler is kept, and with it the rack's time,
// including a hold on it.
void RackModel::installRack(const RackDescription& rack) {
    validateRack(rack);
    std::lock_guard lock(mutex_);
    retireAll();
    portValues_.clear();
    portWrites_.clear();
    rebootRequests_ = 0;
    reportedCardCount_.reset();
    populate(rack);
}

// Appends to cards_, so the caller must have emptied it; a card's position in the description
// becomes its number. A period of 0 means no source, and otherwise the first event comes one full
// period after now.
void RackModel::populate(const RackDescription& rack) {
    portDriver_ = rack.portDriver;
    rebootSucceeds_ = rack.rebootSucceeds;
    const TimePoint now = scheduler_.now();
    for (const CardDescription& description : rack.cards) {
        auto card = std::make_shared<CardModel>(description);
        cards_.push_back(card);
        if (description.irqEveryMs != 0)
            scheduleIrqSource(card, now + std::chrono::milliseconds(description.irqEveryMs));
        if (description.inputsEveryMs != 0)
            scheduleInputsSource(card, now + std::chrono::milliseconds(description.inputsEveryMs));
    }
}

// Retiring comes with cancelling because cancel cannot stop an action that already runs and waits
// for mutex_. Such an action gets the lock later, finds its card retired and returns without
// scheduling a successor.
void RackModel::retireAll() {
    for (const CardPointer& card : cards_) {
        card->retire();
        CardModel::TimedEvents& events = card->timedEvents;
        for (Scheduler::EventId* event :
             {&events.deadline, &events.irqSource, &events.inputsSource})
            cancelEvent(*event);
    }
    cards_.clear();
}

// Takes the slot by reference and zeroes it, so a second call does nothing. An id whose event has
// already run is harmless too, as the scheduler no longer finds it.
void RackModel::cancelEvent(Scheduler::EventId& event) {
    if (event != 0)
        scheduler_.cancel(event);
    event = 0;
}

// Each run schedules the next, so one pending event per source is enough. The caller holds mutex_,
// which also means that an event due at once cannot run before its id is stored in the slot. The
// action shares ownership of the card and so may outlast its place in the rack.
void RackModel::scheduleIrqSource(const CardPointer& card, TimePoint due) {
    card->timedEvents.irqSource = scheduler_.at(due, [this, card, due] {
        std::lock_guard lock(mutex_);
        if (card->retired())
            return;
        card->raiseInterrupt();
        // Scheduling comes after the work, so a source whose action throws is not scheduled again.
        scheduleIrqSource(card, nextDue(due, card->description().irqEveryMs, scheduler_.now()));
    });
}

// Repeats itself in the same way as scheduleIrqSource, with its own slot and period, so a card can
// have both sources running independently.
void RackModel::scheduleInputsSource(const CardPointer& card, TimePoint due) {
    card->timedEvents.inputsSource = scheduler_.at(due, [this, card, due] {
        std::lock_guard lock(mutex_);
        if (card->retired())
            return;
        card->advanceInputs();
        scheduleInputsSource(card,
                             nextDue(due, card->description().inputsEveryMs, scheduler_.now()));
    });
}

// Replaces the card's earlier deadline, so at most one is scheduled per card. The generation
// travels with the event because a deadline that was replaced while its action waited for mutex_
// can no longer be cancelled; deadlineReached then decides whether it still counts.
void RackModel::scheduleDeadline(const CardPointer& card,
                                 const WatchdogModel::Countdown& countdown) {
    cancelEvent(card->timedEvents.deadline);
    card->timedEvents.deadline =
        scheduler_.at(countdown.due, [this, card, generation = countdown.generation] {
            std::lock_guard lock(mutex_);
            if (card->retired() || !card->watchdog().deadlineReached(generation))
                return;
            // The event has run, so its id is dropped. A refused event returns above without
            // touching the slot, which may by then hold the id of a newer deadline.
            card->timedEvents.deadline = 0;
            card->raiseInterrupt();
        });
}

// Returns null for a number outside the rack, which driver operations turn into an error code.
// Control calls go through requireCard, which throws instead.
RackModel::CardPointer RackModel::findCard(uint32_t card) const {
    return card < cards_.size() ? cards_[card] : nullptr;
}

RackModel::CardPointer RackModel::requireCard(uint32_t card) const {
    CardPointer found = findCard(card);
    if (!found)
        throw std::invalid_argument("no card " + std::to_string(card) + " (the rack has " +
                                    std::to_string(cards_.size()) + ")");
    return found;
}

RackModel::CardPointer RackModel::requireWatchdogCard(uint32_t card) const {
    CardPointer found = requireCard(card);
    if (!found->isWatchdog())
        throw std::invalid_argument("card " + std::to_string(card) + " is not a watchdog card");
    return found;
}

// The operation runs with mutex_ held, so it must not lock it again. The empty braces give a zero
// result in either outcome type, and Outcome has to be named by the caller since no argument
// reveals it.
template <typename Outcome, typename Operation>
Outcome RackModel::onWatchdogCard(uint32_t card, Operation operation) {
    std::lock_guard lock(mutex_);
    const CardPointer found = findCard(card);
    if (!found)
        return {{}, NORVAX_ERROR_DEVICE_NOT_CONNECTED};
    if (!found->isWatchdog())
        return {{}, NORVAX_ERROR_NOT_SUPPORTED};
    return operation(found);
}

// The request lives on the calling thread's stack, so this must not return while the card still
// refers to it; the wait therefore has no time limit and ends only with request.ended. The wait
// releases mutex_ while asleep, letting other calls and events reach the card. A request that
// beginWait has already ended does not sleep at all.
CallOutcome RackModel::waitLocked(Lock& lock, const CardPointer& card, Request& request) {
    if (const std::optional<uint32_t> error = card->beginWait(request))
        return failure(*error);
    // The card pointer keeps the card alive while this thread sleeps, also when installRack
    // takes it out of the rack (which ends the request as aborted).
    card->changed.wait(lock, [&request] { return request.ended; });
    // Here a zero result does mean failure, and the reason is then in request.error.
    if (request.result != 0)
        return success(request.result);
    return failure(request.error);
}

// --- driver operations ---

uint32_t RackModel::cardCount() {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(cards_.size());
}

// A count set by setReportedCardCount wins over the real one, but only in this answer: findCard
// still goes by the real cards, so card numbers stay valid as before.
uint32_t RackModel::getNumCards() {
    std::lock_guard lock(mutex_);
    return reportedCardCount_.value_or(static_cast<uint32_t>(cards_.size()));
}

// The card's details are filled in even when the description makes the query fail. A caller can
// thus tell a missing card, with cardExists false, from an existing one whose call failed.
QueryOutcome RackModel::queryCardInfo(uint32_t card) {
    std::lock_guard lock(mutex_);
    QueryOutcome outcome;
    const CardPointer found = findCard(card);
    if (!found) {
        outcome.call = failure(NORVAX_ERROR_DEVICE_NOT_CONNECTED);
        return outcome;
    }
    const CardDescription& description = found->description();
    outcome.cardExists = true;
    outcome.deviceId = description.deviceId;
    outcome.base = description.base;
    outcome.name = description.name;
    outcome.reportedNameSize = description.reportedNameSize;
    outcome.call = description.queryFails ? failure(NORVAX_ERROR_GENERAL_FAILURE) : success();
    return outcome;
}

CallOutcome RackModel::waitForIrq(uint32_t card) {
    Lock lock(mutex_);
    const CardPointer found = findCard(card);
    if (!found)
        return failure(NORVAX_ERROR_DEVICE_NOT_CONNECTED);
    Request request;
    request.kind = PendingRequest::Wait;
    return waitLocked(lock, found, request);
}

// The checks run in a fixed order, so a bad group count is reported even for a card without
// change-of-state groups. Counts of 0 and 256 are refused, 255 passes. These early returns leave
// inputs untouched.
CallOutcome RackModel::cosWaitForIrq(uint32_t card, uint32_t groups, InputSnapshot& inputs) {
    Lock lock(mutex_);
    const CardPointer found = findCard(card);
    if (!found)
        return failure(NORVAX_ERROR_DEVICE_NOT_CONNECTED);
    if (groups == 0 || groups > maxWaitGroups)
        return failure(NORVAX_ERROR_INVALID_PARAMETER);
    if (found->cosGroups() == 0)
        return failure(NORVAX_ERROR_NOT_SUPPORTED);
    Request request;
    request.kind = PendingRequest::COSWait;
    const CallOutcome outcome = waitLocked(lock, found, request);
    // Copied after any wait, failed ones included, so the caller has to look at the outcome before
    // using it.
    inputs = request.inputs;
    return outcome;
}

// Reports NOT_FOUND when the card had nothing to end. The thread blocked in waitLocked can return
// only after this call has released the lock.
CallOutcome RackModel::abortRequest(uint32_t card) {
    std::lock_guard lock(mutex_);
    const CardPointer found = findCard(card);
    if (!found)
        return failure(NORVAX_ERROR_DEVICE_NOT_CONNECTED);
    if (!found->endPending(NORVAX_ERROR_ABORTED))
        return failure(NORVAX_ERROR_NOT_FOUND);
    return success();
}

CallOutcome RackModel::wdgHandleIrq(uint32_t card, uint32_t action) {
    return onWatchdogCard<CallOutcome>(card, [action](const CardPointer& found) {
        return found->beginWatchdogHandling(action) ? success() : failure(NORVAX_ERROR_PENDING);
    });
}

CallOutcome RackModel::wdgInit(uint32_t card) {
    return onWatchdogCard<CallOutcome>(card, [](const CardPointer& found) {
        found->watchdog().init();
        return success();
    });
}

// The countdown is taken from the rack's time, so a held clock also holds the watchdog. Starting
// again goes through scheduleDeadline and so replaces the old deadline.
CallOutcome RackModel::wdgStart(uint32_t card) {
    return onWatchdogCard<CallOutcome>(card, [this](const CardPointer& found) {
        scheduleDeadline(found, found->watchdog().start(scheduler_.now()));
        return success();
    });
}

CallOutcome RackModel::wdgStop(uint32_t card) {
    return onWatchdogCard<CallOutcome>(card, [this](const CardPointer& found) {
        found->watchdog().stop();
        cancelEvent(found->timedEvents.deadline);
        return success();
    });
}

// Succeeds also when pet yields no countdown; in that case no deadline is scheduled or moved.
CallOutcome RackModel::wdgPet(uint32_t card) {
    return onWatchdogCard<CallOutcome>(card, [this](const CardPointer& found) {
        if (const auto countdown = found->watchdog().pet(scheduler_.now()))
            scheduleDeadline(found, *countdown);
        return success();
    });
}

// Answers with the accepted value itself, or with 0.0 and an error when the watchdog refuses it.
DoubleOutcome RackModel::wdgSetTimeout(uint32_t card, double value) {
    return onWatchdogCard<DoubleOutcome>(card, [value](const CardPointer& found) {
        return found->watchdog().setTimeout(value) ? doubleSuccess(value)
                                                   : doubleFailure(NORVAX_ERROR_INVALID_PARAMETER);
    });
}

DoubleOutcome RackModel::wdgSetResetDuration(uint32_t card, double value) {
    return onWatchdogCard<DoubleOutcome>(card, [value](const CardPointer& found) {
        return found->watchdog().setResetDuration(value)
                   ? doubleSuccess(value)
                   : doubleFailure(NORVAX_ERROR_INVALID_PARAMETER);
    });
}

DoubleOutcome RackModel::wdgReadTemp(uint32_t card) {
    return onWatchdogCard<DoubleOutcome>(
        card, [](const CardPointer& found) { return doubleSuccess(found->temperature()); });
}

CallOutcome RackModel::wdgReadStatus(uint32_t card) {
    return onWatchdogCard<CallOutcome>(
        card, [](const CardPointer& found) { return success(found->status()); });
}

// Counted before the outcome is decided, so refused requests are included in rebootRequests.
CallOutcome RackModel::emergencyReboot() {
    std::lock_guard lock(mutex_);
    ++rebootRequests_;
    return rebootSucceeds_ ? success() : failure(NORVAX_ERROR_PRIVILEGE_NOT_HELD);
}

// The first match wins: a value set by setPort, then the driver probe port, then the cards in
// order of their number. A value set for the probe port therefore hides the portDriver setting,
// and one set for a card's port hides the card.
uint16_t RackModel::inPortB(uint32_t port) {
    std::lock_guard lock(mutex_);
    if (const auto value = portValues_.find(port); value != portValues_.end())
        return value->second;
    if (port == NORVAX_PORT_DRIVER_PROBE_PORT)
        return portDriver_ ? portDriverAnswer : NORVAX_NO_PORT_DRIVER_ANSWER;
    for (const CardPointer& card : cards_) {
        if (const std::optional<uint16_t> value = card->inPortB(port))
            return *value;
    }
    return unusedPortAnswer;
}

// Only records the write; later reads by inPortB are not affected. Once 65536 writes are held, the
// oldest goes for each new one.
CallOutcome RackModel::outPortB(uint32_t port, uint8_t value) {
    std::lock_guard lock(mutex_);
    if (portWrites_.size() == maxRecordedPortWrites)
        portWrites_.pop_front();
    portWrites_.push_back({port, value});
    return success();
}

// --- control ---

CardState RackModel::cardState(uint32_t card) {
    std::lock_guard lock(mutex_);
    return requireCard(card)->cardState(scheduler_.now());
}

// Rebuilt from the cards' descriptions and the two rack settings. Values changed through control,
// such as set ports or a reported card count, are not part of it.
RackDescription RackModel::currentRack() {
    std::lock_guard lock(mutex_);
    RackDescription rack;
    rack.portDriver = portDriver_;
    rack.rebootSucceeds = rebootSucceeds_;
    for (const CardPointer& card : cards_)
        rack.cards.push_back(card->description());
    return rack;
}

void RackModel::raiseInterrupt(uint32_t card) {
    std::lock_guard lock(mutex_);
    requireCard(card)->raiseInterrupt();
}

// The deadline is in the rack's time, which may differ from the steady clock, so only the
// remaining span is carried over: 200 ms left becomes a sleep until the steady clock's now plus
// 200 ms. Every wake-up checks ready before the time, so a condition met right at the deadline
// still counts.
template <typename Ready>
bool RackModel::waitUntil(Lock& lock, CardModel& card, TimePoint deadline, Ready ready) {
    while (!ready()) {
        const TimePoint now = scheduler_.now();
        if (now >= deadline)
            return false;
        // Held time moves only by advanceClock or releaseClock, which notify every card.
        if (scheduler_.held())
            card.changed.wait(lock);
        else
            card.changed.wait_until(lock, Clock::now() + (deadline - now));
    }
    return true;
}

// The timeout limits the wait for each interrupt, not the whole series: with 100 ms and three
// interrupts taken 90 ms apart, all three are delivered although 270 ms pass. A count of 0 is
// complete at once.
IrqDelivery RackModel::raiseInterrupts(uint32_t card, uint64_t count, uint32_t idleTimeoutMs,
                                       std::stop_token stop) {
    CardPointer found;
    {
        std::lock_guard lock(mutex_);
        found = requireCard(card);
    }
    // Wakes the waits below when stop is requested; made before the lock is taken, as it runs
    // at once when stop was requested already.
    const std::stop_callback wake(stop, [this, &found] {
        std::lock_guard lock(mutex_);
        found->changed.notify_all();
    });
    // Declared after wake so that it is released first on return. Destroying wake waits for a
    // callback running on another thread, and that callback needs mutex_, so the opposite order
    // could deadlock.
    Lock lock(mutex_);
    const auto idle = std::chrono::milliseconds(idleTimeoutMs);
    IrqDelivery delivery;
    TimePoint giveUp = scheduler_.now() + idle;
    // Ours is raised only into a pending request or an empty latch, so it is never the one
    // missed; an interrupt from another source that holds the latch is let through first.
    while (delivery.taken < count) {
        if (!waitUntil(lock, *found, giveUp, [&found, &stop] {
                return stop.stop_requested() || found->retired() || found->hasPending() ||
                       !found->latched();
            }))
            return delivery;
        if (stop.stop_requested() || found->retired())
            return delivery;
        // A pending request takes the interrupt directly, so it counts at once. Otherwise it
        // counts only when the latch has emptied, which shows that a request took it.
        if (found->hasPending()) {
            found->raiseInterrupt();
        } else {
            found->raiseInterrupt(); // latches ours for the next request
            if (!waitUntil(lock, *found, giveUp, [&found, &stop] {
                    return stop.stop_requested() || found->retired() || !found->latched();
                }))
                return delivery;
            // Retired, or stopped while ours waits in the latch for a request.
            if (found->retired() || found->latched())
                return delivery;
        }
        // A stop that comes after ours was taken does not undo the count; the next round sees the
        // stop and returns. If two of five were taken and the third times out in the latch, the
        // answer is 2 and not complete.
        ++delivery.taken;
        giveUp = scheduler_.now() + idle;
    }
    delivery.complete = true;
    return delivery;
}

void RackModel::setInputs(uint32_t card, const std::vector<uint8_t>& inputs) {
    std::lock_guard lock(mutex_);
    const CardPointer found = requireCard(card);
    if (found->cosGroups() == 0)
        throw std::invalid_argument("card " + std::to_string(card) +
                                    " is not a change-of-state card");
    // Each group has three input bytes, so a card with two groups takes exactly six; partial
    // updates are refused.
    if (inputs.size() != 3 * found->cosGroups())
        throw std::invalid_argument("card " + std::to_string(card) + " takes " +
                                    std::to_string(3 * found->cosGroups()) + " input bytes, not " +
                                    std::to_string(inputs.size()));
    found->setInputs(inputs);
}

bool RackModel::failWait(uint32_t card, uint32_t errorCode) {
    std::lock_guard lock(mutex_);
    return requireCard(card)->failWait(errorCode);
}

// The scheduled deadline is cancelled first, so the countdown does not expire once more after this
// forced expiry.
void RackModel::expireWatchdog(uint32_t card) {
    std::lock_guard lock(mutex_);
    const CardPointer found = requireWatchdogCard(card);
    cancelEvent(found->timedEvents.deadline);
    found->expireWatchdog();
}

void RackModel::setTemperature(uint32_t card, double value) {
    std::lock_guard lock(mutex_);
    const CardPointer found = requireWatchdogCard(card);
    if (!std::isfinite(value))
        throw std::invalid_argument("temperature must be a finite number");
    found->setTemperature(value);
}

void RackModel::setStatus(uint32_t card, uint32_t value) {
    std::lock_guard lock(mutex_);
    requireWatchdogCard(card)->setStatus(value);
}

// The value stays in force for inPortB until it is set again or a new rack is installed.
void RackModel::setPort(uint32_t port, uint16_t value) {
    std::lock_guard lock(mutex_);
    portValues_[port] = value;
}

void RackModel::setFlood(uint32_t card, bool on) {
    std::lock_guard lock(mutex_);
    requireCard(card)->setFlood(on);
}

// An empty count brings back the real number of cards.
void RackModel::setReportedCardCount(std::optional<uint32_t> count) {
    std::lock_guard lock(mutex_);
    reportedCardCount_ = count;
}

// The timeout runs in real time, not the rack's, so this returns even while the rack's clock is
// held.
bool RackModel::awaitPendingRequest(uint32_t card, uint32_t timeoutMs) {
    Lock lock(mutex_);
    const CardPointer found = requireCard(card);
    found->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&found] { return found->retired() || found->hasPending(); });
    // Checked again because a timeout or the card's retirement ends the wait as well, and both
    // must answer false.
    return !found->retired() && found->hasPending();
}

std::vector<PortWrite> RackModel::portWrites() {
    std::lock_guard lock(mutex_);
    return {portWrites_.begin(), portWrites_.end()};
}

void RackModel::holdRackClock() {
    scheduler_.hold();
}

// The advance must run without mutex_: it waits for the due events to finish, and they need that
// mutex. Waiters are told only afterwards, when the new time can be read.
void RackModel::advanceRackClock(Scheduler::Clock::duration by) {
    scheduler_.advance(by);
    notifyClockMoved();
}

void RackModel::releaseRackClock() {
    scheduler_.release();
    notifyClockMoved();
}

// Taking the lock prevents a lost wake-up: a waiter in waitUntil holds it from reading the time
// until it sleeps, so it either sees the new time or gets this notification.
void RackModel::notifyClockMoved() {
    std::lock_guard lock(mutex_);
    for (const CardPointer& card : cards_)
        card->changed.notify_all();
}

uint64_t RackModel::rebootRequests() {
    std::lock_guard lock(mutex_);
    return rebootRequests_;
}

} // namespace simrack

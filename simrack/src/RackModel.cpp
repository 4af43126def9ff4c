/*
 * Simulates a rack of interrupt and watchdog cards behind one mutex. Driver and control calls take
 * that lock, find a card by its index and change its state. Interrupts from control calls, timed
 * sources and watchdog time-outs go through raiseLocked, which hands each to the pending request,
 * latches it for the next one or counts it as missed. A waiting thread sleeps on its card's
 * condition variable, which releases the mutex meanwhile. Helpers that take no lock themselves
 * rely on their caller holding it. For an unknown card, driver operations return an error code and
 * control operations throw.
 */
#include "RackModel.h"

#include "driver/LastError.h"
#include "driver/Ports.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace simrack {

namespace {

using Clock = Scheduler::Clock;

// Enough to follow a long session; a program that writes ports in a loop must not grow the
// rack without bound.
constexpr std::size_t maxRecordedPortWrites = 1 << 16;
// More groups than any card has; a larger count is a damaged argument, not a request.
constexpr uint32_t maxWaitGroups = 255;
// A day: a longer watchdog time-out is a damaged argument.
constexpr double maxTimeoutMs = 24.0 * 60 * 60 * 1000;

// What the system control port of a PC commonly reads.
constexpr uint16_t portDriverAnswer = 0x20;
// Eight set bits, as a PC bus reads when nothing drives its data lines.
constexpr uint16_t unusedPortAnswer = 0xFF;

// readStatus passes the card's status as the result, which may be 0, so the empty error and not a
// nonzero result marks success.
CallOutcome success(uint32_t result = 1) {
    return {result, std::nullopt};
}

// The result of a failure is 0, and the filled-in error is what makes the exported function set
// the last-error code.
CallOutcome failure(uint32_t error) {
    return {0, error};
}

DoubleOutcome doubleFailure(uint32_t error) {
    return {0.0, error};
}

// The last-error code a watchdog operation on this card fails with, if it fails.
std::optional<uint32_t> watchdogFault(const std::shared_ptr<CardModel>& card) {
    // The null test comes first because the next test reads the card. Callers pass in findCard's
    // answer unchecked and take an empty return to mean that the pointer can be used.
    if (!card)
        return NORVAX_ERROR_DEVICE_NOT_CONNECTED;
    if (!card->isWatchdog)
        return NORVAX_ERROR_NOT_SUPPORTED;
    return std::nullopt;
}

// Example: with a period of 10 ms, an event due at 100 and run at 103 is next due at 110, so small
// delays do not add up. Run at 125, it is next due at 125, and the periods in between are dropped.
Clock::time_point nextDue(Clock::time_point due, uint32_t periodMs) {
    // A scheduler that fell behind goes on from now rather than firing a burst to catch up.
    const Clock::time_point next = due + std::chrono::milliseconds(periodMs);
    const Clock::time_point now = Clock::now();
    return next < now ? now : next;
}

// The next input pattern of a card whose inputs change by themselves: the bytes count up as
// one little-endian number, so every change is visible and each pattern differs.
void advanceInputs(std::vector<uint8_t>& inputs) {
    // A byte that wraps to 0 carries into the next one, and any other byte ends the loop: FF 00 00
    // becomes 00 01 00. If all bytes are FF, all become 0.
    for (uint8_t& byte : inputs) {
        if (++byte != 0)
            break;
    }
}

} // namespace

RackModel::RackModel(const RackDescription& rack) {
    validateRack(rack);
    // populate schedules events whose callbacks take this mutex, so one that comes due early waits
    // until the rack is complete.
    std::lock_guard lock(mutex_);
    populate(rack);
}

void RackModel::install(const RackDescription& rack) {
    // Validation comes before any change, so an exception thrown here leaves the current rack in
    // place.
    validateRack(rack);
    std::lock_guard lock(mutex_);
    // The old cards must go first: populate appends to cards_, and a card's number is its index
    // there.
    retireAll();
    portValues_.clear();
    portWrites_.clear();
    rebootRequests_ = 0;
    reportedCardCount_.reset();
    populate(rack);
}

void RackModel::populate(const RackDescription& rack) {
    portDriver_ = rack.portDriver;
    rebootSucceeds_ = rack.rebootSucceeds;
    // One starting time serves the whole rack, so sources with equal periods begin in step.
    const Clock::time_point now = Clock::now();
    for (const CardDescription& description : rack.cards) {
        auto card = std::make_shared<CardModel>(description);
        cards_.push_back(card);
        // A period of 0 means that the card has no such source. Otherwise the first interrupt
        // comes one full period after installation.
        if (description.irqEveryMs != 0)
            scheduleIrqSource(card, now + std::chrono::milliseconds(description.irqEveryMs));
        if (description.inputsEveryMs != 0)
            scheduleInputsSource(card, now + std::chrono::milliseconds(description.inputsEveryMs));
    }
}

void RackModel::retireAll() {
    for (const CardPointer& card : cards_) {
        // Sleeping threads and scheduled callbacks may still hold this card after it leaves
        // cards_. A callback that is already waiting for the mutex sees the flag once it gets in
        // and returns without touching the card.
        card->retired = true;
        if (card->pending)
            endRequest(*card, 0, NORVAX_ERROR_ABORTED);
        for (Scheduler::EventId event :
             {card->deadlineEvent, card->irqSourceEvent, card->inputsSourceEvent}) {
            // An id of 0 stands for no event.
            if (event != 0)
                scheduler_.cancel(event);
        }
        // Wakes raiseMany and awaitPending too, which watch the retired flag and may be waiting on
        // a card that has no request.
        card->changed.notify_all();
    }
    cards_.clear();
}

// Each run schedules the next from its own due time, which forms a chain that ends when the card
// is retired. The callback holds a shared pointer, so the card outlives its removal from the rack.
void RackModel::scheduleIrqSource(const CardPointer& card, Clock::time_point due) {
    card->irqSourceEvent = scheduler_.at(due, [this, card, due] {
        std::lock_guard lock(mutex_);
        if (card->retired)
            return;
        raiseLocked(*card);
        scheduleIrqSource(card, nextDue(due, card->description.irqEveryMs));
    });
}

void RackModel::scheduleInputsSource(const CardPointer& card, Clock::time_point due) {
    card->inputsSourceEvent = scheduler_.at(due, [this, card, due] {
        std::lock_guard lock(mutex_);
        if (card->retired)
            return;
        // The inputs change before the interrupt is raised, so its snapshot shows the new pattern.
        advanceInputs(card->inputs);
        raiseLocked(*card);
        scheduleInputsSource(card, nextDue(due, card->description.inputsEveryMs));
    });
}

// Numbers count from 0. Driver operations turn the null for a number out of range into the
// device-not-connected error.
RackModel::CardPointer RackModel::findCard(uint32_t card) const {
    return card < cards_.size() ? cards_[card] : nullptr;
}

// Throws where findCard gives null, so control operations can use the pointer without a test.
RackModel::CardPointer RackModel::requireCard(uint32_t card) const {
    CardPointer found = findCard(card);
    if (!found)
        throw std::invalid_argument("no card " + std::to_string(card) + " (the rack has " +
                                    std::to_string(cards_.size()) + ")");
    return found;
}

RackModel::CardPointer RackModel::requireWatchdogCard(uint32_t card) const {
    CardPointer found = requireCard(card);
    if (!found->isWatchdog)
        throw std::invalid_argument("card " + std::to_string(card) + " is not a watchdog card");
    return found;
}

// --- interrupts and requests ---

void RackModel::takeInterrupt(CardModel& card, Request& request, const InputSnapshot& inputs) {
    // Fills in the request but leaves card.pending and the wake-up to the caller, since an
    // interrupt taken from the latch or from flood goes to a request that was never pending.
    ++card.taken;
    // Change-of-state waits and watchdog handling count in taken but not here.
    if (request.kind == PendingRequest::Wait)
        ++card.takenByWaits;
    request.ended = true;
    request.result = 1;
    request.error = 0;
    request.inputs = inputs;
    // Recorded when the interrupt is taken, not when the handling is asked for.
    if (request.kind == PendingRequest::WatchdogHandling)
        card.lastActionHandled = request.action;
}

// Ends a request without an interrupt, for aborts and injected failures. The card must have one
// pending, as the pointer is used unchecked. pending is cleared because a waiting thread's request
// lives on its stack and is gone soon after the thread wakes.
void RackModel::endRequest(CardModel& card, uint32_t result, uint32_t error) {
    Request* request = card.pending;
    card.pending = nullptr;
    request->ended = true;
    request->result = result;
    request->error = error;
    card.changed.notify_all();
}

// Example: three interrupts with no request pending give raised 3 and missed 2. The first is the
// one latched, and the next request takes it with the inputs as they were when it came.
void RackModel::raiseLocked(CardModel& card) {
    ++card.raised;
    if (card.pending) {
        Request* request = card.pending;
        card.pending = nullptr;
        takeInterrupt(card, *request, card.snapshotInputs());
        card.changed.notify_all();
    } else if (!card.latched) {
        card.latched = true;
        card.latchedInputs = card.snapshotInputs();
    } else {
        ++card.missed;
    }
}

// The order of the tests decides the answer: a request already pending refuses this one, then come
// a stored failure, the latch and flood, and only when none applies does the thread sleep.
CallOutcome RackModel::waitLocked(Lock& lock, const CardPointer& card, Request& request) {
    if (card->pending)
        return failure(NORVAX_ERROR_PENDING);
    // Used up by one wait. A latched interrupt stays in the latch for the wait after it.
    if (card->failNext) {
        const uint32_t error = *card->failNext;
        card->failNext.reset();
        return failure(error);
    }
    if (card->latched) {
        card->latched = false;
        takeInterrupt(*card, request, card->latchedInputs);
        // raiseMany may be sleeping until the latch is empty.
        card->changed.notify_all();
        return success(request.result);
    }
    // Flood supplies an interrupt on the spot for a request that finds the latch empty, and counts
    // it as both raised and taken.
    if (card->flood) {
        ++card->raised;
        takeInterrupt(*card, request, card->snapshotInputs());
        return success(request.result);
    }
    // The card now points to a Request in the caller's frame. That is sound because this function
    // returns only after the request has ended, and both ways of ending it clear pending.
    card->pending = &request;
    // Wakes awaitPending and raiseMany, which wait for a request to appear.
    card->changed.notify_all();
    // The card pointer keeps the card alive while this thread sleeps, also when installRack
    // takes it out of the rack (which ends the request as aborted).
    card->changed.wait(lock, [&request] { return request.ended; });
    if (request.result != 0)
        return success(request.result);
    return failure(request.error);
}

// --- driver operations ---

uint32_t RackModel::cardCount() {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(cards_.size());
}

uint32_t RackModel::numCardsAnswer() {
    std::lock_guard lock(mutex_);
    // An override changes only this answer; cards are still looked up in the real list.
    return reportedCardCount_.value_or(static_cast<uint32_t>(cards_.size()));
}

QueryOutcome RackModel::query(uint32_t card) {
    std::lock_guard lock(mutex_);
    QueryOutcome outcome;
    const CardPointer found = findCard(card);
    if (!found) {
        outcome.call = failure(NORVAX_ERROR_DEVICE_NOT_CONNECTED);
        return outcome;
    }
    outcome.cardExists = true;
    outcome.deviceId = found->description.deviceId;
    outcome.base = found->description.base;
    outcome.name = found->description.name;
    outcome.reportedNameSize = found->description.reportedNameSize;
    // The fields above are filled in even for a card whose query fails, so the caller must look at
    // the call's result before relying on them.
    outcome.call =
        found->description.queryFails ? failure(NORVAX_ERROR_GENERAL_FAILURE) : success();
    return outcome;
}

CallOutcome RackModel::wait(uint32_t card) {
    Lock lock(mutex_);
    const CardPointer found = findCard(card);
    if (!found)
        return failure(NORVAX_ERROR_DEVICE_NOT_CONNECTED);
    Request request;
    request.kind = PendingRequest::Wait;
    return waitLocked(lock, found, request);
}

CallOutcome RackModel::cosWait(uint32_t card, uint32_t groups, InputSnapshot& inputs) {
    Lock lock(mutex_);
    const CardPointer found = findCard(card);
    if (!found)
        return failure(NORVAX_ERROR_DEVICE_NOT_CONNECTED);
    // Tested before the card's abilities, so a bad count gives invalid parameter even on a card
    // without change-of-state inputs.
    if (groups == 0 || groups > maxWaitGroups)
        return failure(NORVAX_ERROR_INVALID_PARAMETER);
    if (found->cosGroups == 0)
        return failure(NORVAX_ERROR_NOT_SUPPORTED);
    Request request;
    request.kind = PendingRequest::COSWait;
    const CallOutcome outcome = waitLocked(lock, found, request);
    // Copied after a failure as well, when it is still the snapshot that a new Request starts
    // with.
    inputs = request.inputs;
    return outcome;
}

CallOutcome RackModel::abort(uint32_t card) {
    std::lock_guard lock(mutex_);
    const CardPointer found = findCard(card);
    if (!found)
        return failure(NORVAX_ERROR_DEVICE_NOT_CONNECTED);
    if (!found->pending)
        return failure(NORVAX_ERROR_NOT_FOUND);
    // A sleeping wait returns 0 with the aborted code. Watchdog handling has no thread asleep on
    // it, so it is simply dropped.
    endRequest(*found, 0, NORVAX_ERROR_ABORTED);
    return success();
}

CallOutcome RackModel::handleWatchdogIrq(uint32_t card, uint32_t action) {
    std::lock_guard lock(mutex_);
    const CardPointer found = findCard(card);
    if (const auto fault = watchdogFault(found))
        return failure(*fault);
    if (found->pending)
        return failure(NORVAX_ERROR_PENDING);
    // This call returns before the interrupt comes, so its Request lives in the card and not on
    // the stack. Resetting it is allowed only because the test above has shown that no request is
    // pending.
    Request& request = found->watchdogHandling;
    request = Request{};
    request.kind = PendingRequest::WatchdogHandling;
    request.action = action;
    // The latch comes before flood, as in waitLocked, but a failure stored by failRequest is not
    // used up here.
    if (found->latched) {
        found->latched = false;
        takeInterrupt(*found, request, found->latchedInputs);
    } else if (found->flood) {
        ++found->raised;
        takeInterrupt(*found, request, found->snapshotInputs());
    } else {
        found->pending = &request;
    }
    found->changed.notify_all();
    return success();
}

CallOutcome RackModel::initWatchdog(uint32_t card) {
    std::lock_guard lock(mutex_);
    const CardPointer found = findCard(card);
    if (const auto fault = watchdogFault(found))
        return failure(*fault);
    // Initialising is only counted; it neither starts the countdown nor stops one under way.
    ++found->watchdogInits;
    return success();
}

void RackModel::armDeadline(const CardPointer& card) {
    // The callback remembers the number it was armed with. If a pet arrives while an old callback
    // is waiting for the mutex, the numbers differ and that callback returns without timing out
    // the watchdog.
    const uint64_t generation = ++card->watchdogGeneration;
    if (card->deadlineEvent != 0)
        scheduler_.cancel(card->deadlineEvent);
    const auto timeout = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(card->timeoutMs));
    card->deadline = Clock::now() + timeout;
    card->deadlineEvent = scheduler_.at(card->deadline, [this, card, generation] {
        std::lock_guard lock(mutex_);
        if (card->retired || card->watchdogGeneration != generation || !card->watchdogRunning)
            return;
        // This event is the one now running, so its id is cleared first; otherwise cancelDeadline,
        // called from timeOutWatchdog, would try to cancel it.
        card->deadlineEvent = 0;
        timeOutWatchdog(*card);
    });
}

void RackModel::cancelDeadline(CardModel& card) {
    // The new number also turns away a callback that has begun but does not have the mutex yet.
    ++card.watchdogGeneration;
    if (card.deadlineEvent != 0) {
        scheduler_.cancel(card.deadlineEvent);
        card.deadlineEvent = 0;
    }
}

void RackModel::timeOutWatchdog(CardModel& card) {
    // watchdogArmed is left as it is, so after a countdown runs out the state shows armed but not
    // running, while stopWatchdog clears both.
    card.watchdogRunning = false;
    cancelDeadline(card);
    raiseLocked(card);
}

CallOutcome RackModel::startWatchdog(uint32_t card) {
    std::lock_guard lock(mutex_);
    const CardPointer found = findCard(card);
    if (const auto fault = watchdogFault(found))
        return failure(*fault);
    found->watchdogArmed = true;
    found->watchdogRunning = true;
    // For a watchdog that is already running, this starts the full countdown again.
    armDeadline(found);
    return success();
}

CallOutcome RackModel::stopWatchdog(uint32_t card) {
    std::lock_guard lock(mutex_);
    const CardPointer found = findCard(card);
    if (const auto fault = watchdogFault(found))
        return failure(*fault);
    found->watchdogArmed = false;
    found->watchdogRunning = false;
    cancelDeadline(*found);
    return success();
}

CallOutcome RackModel::petWatchdog(uint32_t card) {
    std::lock_guard lock(mutex_);
    const CardPointer found = findCard(card);
    if (const auto fault = watchdogFault(found))
        return failure(*fault);
    // Pets are counted even when the watchdog is down, and the call still succeeds.
    ++found->pets;
    // A watchdog that has timed out stays down until it is started again.
    if (found->watchdogRunning)
        armDeadline(found);
    return success();
}

DoubleOutcome RackModel::setWatchdogTimeout(uint32_t card, double value) {
    std::lock_guard lock(mutex_);
    const CardPointer found = findCard(card);
    if (const auto fault = watchdogFault(found))
        return doubleFailure(*fault);
    // The negated form also refuses NaN, for which both comparisons are false. 0 is refused, and
    // exactly one day, 86400000, is accepted.
    if (!(value > 0 && value <= maxTimeoutMs))
        return doubleFailure(NORVAX_ERROR_INVALID_PARAMETER);
    // Takes effect at the next start or pet, as the countdown under way was loaded already.
    found->timeoutMs = value;
    return {value, std::nullopt};
}

DoubleOutcome RackModel::setWatchdogResetDuration(uint32_t card, double value) {
    std::lock_guard lock(mutex_);
    const CardPointer found = findCard(card);
    if (const auto fault = watchdogFault(found))
        return doubleFailure(*fault);
    // Unlike the time-out, 0 is allowed. NaN fails the comparison and infinity the finite test.
    if (!(value >= 0 && std::isfinite(value)))
        return doubleFailure(NORVAX_ERROR_INVALID_PARAMETER);
    found->resetDuration = value;
    return {value, std::nullopt};
}

DoubleOutcome RackModel::readTemperature(uint32_t card) {
    std::lock_guard lock(mutex_);
    const CardPointer found = findCard(card);
    if (const auto fault = watchdogFault(found))
        return doubleFailure(*fault);
    // A card without a sensor reads 0, as an unfitted sensor input does.
    return {found->temperature.value_or(0.0), std::nullopt};
}

CallOutcome RackModel::readStatus(uint32_t card) {
    std::lock_guard lock(mutex_);
    const CardPointer found = findCard(card);
    if (const auto fault = watchdogFault(found))
        return failure(*fault);
    return success(found->status);
}

CallOutcome RackModel::emergencyReboot() {
    std::lock_guard lock(mutex_);
    // Counted whether or not the reboot is granted; the call changes nothing else in the rack.
    ++rebootRequests_;
    return rebootSucceeds_ ? success() : failure(NORVAX_ERROR_PRIVILEGE_NOT_HELD);
}

// The first source that knows the port answers: a value from setPort, then the port-driver probe,
// then the cards in rack order. Example: a card at base 0x300 with three input bytes answers 0x300
// to 0x302.
uint16_t RackModel::readPort(uint32_t port) {
    std::lock_guard lock(mutex_);
    if (const auto value = portValues_.find(port); value != portValues_.end())
        return value->second;
    if (port == NORVAX_PORT_DRIVER_PROBE_PORT)
        return portDriver_ ? portDriverAnswer : NORVAX_NO_PORT_DRIVER_ANSWER;
    for (const CardPointer& card : cards_) {
        // Held in 64 bits so that adding an offset to a base near the top of the 32-bit range does
        // not wrap round to low port numbers.
        const uint64_t base = card->description.base;
        if (card->isWatchdog && port == base + NORVAX_WATCHDOG_STATUS_OFFSET)
            return card->watchdogRunning ? NORVAX_WATCHDOG_RUNNING_BIT : 0;
        if (port >= base && port < base + card->inputs.size())
            return card->inputs[port - base];
    }
    return unusedPortAnswer;
}

CallOutcome RackModel::writePort(uint32_t port, uint8_t value) {
    std::lock_guard lock(mutex_);
    // The oldest entry makes room, so the record holds the latest 65536 writes.
    if (portWrites_.size() == maxRecordedPortWrites)
        portWrites_.pop_front();
    // The write is only recorded. portValues_ does not change, so readPort does not give the value
    // back.
    portWrites_.push_back({port, value});
    return success();
}

// --- control ---

CardState RackModel::state(uint32_t card) {
    std::lock_guard lock(mutex_);
    const CardPointer found = requireCard(card);
    CardState state;
    state.pending = found->pending ? found->pending->kind : PendingRequest::None;
    state.latched = found->latched;
    state.missed = found->missed;
    state.taken = found->taken;
    state.takenByWaits = found->takenByWaits;
    state.raised = found->raised;
    state.watchdogArmed = found->watchdogArmed;
    state.watchdogRunning = found->watchdogRunning;
    state.timeoutMs = found->timeoutMs;
    state.resetDuration = found->resetDuration;
    state.pets = found->pets;
    state.lastActionHandled = found->lastActionHandled;
    if (found->watchdogRunning) {
        // Rounded up, so that a countdown still under way never reads 0.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(found->deadline - Clock::now());
        // A deadline that has passed but whose callback has not run yet gives a negative rest,
        // which is shown as 0.
        state.watchdogTimeLeftMs = static_cast<uint64_t>(std::max<int64_t>(left.count(), 0));
    }
    state.inputs = found->inputs;
    state.cosGroups = found->cosGroups;
    state.isWatchdog = found->isWatchdog;
    state.watchdogInits = found->watchdogInits;
    state.flood = found->flood;
    state.failNext = found->failNext;
    return state;
}

// Gives the cards as they were described at installation. Inputs set later and an overridden card
// count do not appear.
RackDescription RackModel::description() {
    std::lock_guard lock(mutex_);
    RackDescription rack;
    rack.portDriver = portDriver_;
    rack.rebootSucceeds = rebootSucceeds_;
    for (const CardPointer& card : cards_)
        rack.cards.push_back(card->description);
    return rack;
}

void RackModel::raise(uint32_t card) {
    std::lock_guard lock(mutex_);
    raiseLocked(*requireCard(card));
}

// Counts an interrupt as delivered only when a request has taken it. If the card is retired or
// idleTimeoutMs passes without progress, the count so far is returned with complete left unset. A
// count of 0 is complete at once.
IrqDelivery RackModel::raiseMany(uint32_t card, uint64_t count, uint32_t idleTimeoutMs) {
    Lock lock(mutex_);
    const CardPointer found = requireCard(card);
    const auto idle = std::chrono::milliseconds(idleTimeoutMs);
    IrqDelivery delivery;
    Clock::time_point giveUp = Clock::now() + idle;
    // Ours is raised only into a pending request or an empty latch, so it is never the one
    // missed; an interrupt from another source that holds the latch is let through first.
    while (delivery.taken < count) {
        if (!found->changed.wait_until(lock, giveUp, [&found] {
                return found->retired || found->pending || !found->latched;
            }))
            return delivery;
        if (found->retired)
            return delivery;
        if (found->pending) {
            raiseLocked(*found);
        } else {
            raiseLocked(*found); // latches ours for the next request
            // If the time runs out here, our interrupt stays latched: it is in the card's raised
            // count but not in the delivery.
            if (!found->changed.wait_until(lock, giveUp,
                                           [&found] { return found->retired || !found->latched; }))
                return delivery;
            if (found->retired)
                return delivery;
        }
        ++delivery.taken;
        // The limit applies to each delivery, not to the whole run: with 100 ms, 50 interrupts
        // taken 80 ms apart need 4 seconds and still complete.
        giveUp = Clock::now() + idle;
    }
    delivery.complete = true;
    return delivery;
}

void RackModel::setInputs(uint32_t card, const std::vector<uint8_t>& inputs) {
    std::lock_guard lock(mutex_);
    const CardPointer found = requireCard(card);
    if (found->cosGroups == 0)
        throw std::invalid_argument("card " + std::to_string(card) +
                                    " is not a change-of-state card");
    // Three bytes belong to each group, so a card with two groups takes exactly 6.
    if (inputs.size() != 3 * found->cosGroups)
        throw std::invalid_argument("card " + std::to_string(card) + " takes " +
                                    std::to_string(3 * found->cosGroups) + " input bytes, not " +
                                    std::to_string(inputs.size()));
    found->inputs = inputs;
    // Raised after the bytes are stored, so that the snapshot has them, and raised even when they
    // equal the old ones.
    raiseLocked(*found);
}

// Returns true when a pending request was ended now, false when the code is stored for the next
// wait. Storing a second code before that wait replaces the first.
bool RackModel::failRequest(uint32_t card, uint32_t errorCode) {
    std::lock_guard lock(mutex_);
    const CardPointer found = requireCard(card);
    if (found->pending) {
        endRequest(*found, 0, errorCode);
        return true;
    }
    found->failNext = errorCode;
    return false;
}

void RackModel::expireWatchdog(uint32_t card) {
    std::lock_guard lock(mutex_);
    // Has the effect of a countdown running out, and raises the interrupt even when none is under
    // way.
    timeOutWatchdog(*requireWatchdogCard(card));
}

void RackModel::setTemperature(uint32_t card, double value) {
    std::lock_guard lock(mutex_);
    const CardPointer found = requireWatchdogCard(card);
    if (!std::isfinite(value))
        throw std::invalid_argument("temperature must be a finite number");
    found->temperature = value;
}

void RackModel::setStatus(uint32_t card, uint32_t value) {
    std::lock_guard lock(mutex_);
    requireWatchdogCard(card)->status = value;
}

void RackModel::setPort(uint32_t port, uint16_t value) {
    std::lock_guard lock(mutex_);
    // Stays in force until the next install, ahead of any card at that port.
    portValues_[port] = value;
}

void RackModel::setFlood(uint32_t card, bool on) {
    std::lock_guard lock(mutex_);
    const CardPointer found = requireCard(card);
    found->flood = on;
    // A request already asleep does not look at the flood flag again, so one interrupt is raised
    // to end it. Later requests find the flag themselves.
    if (on && found->pending)
        raiseLocked(*found);
    found->changed.notify_all();
}

void RackModel::setReportedCardCount(std::optional<uint32_t> count) {
    std::lock_guard lock(mutex_);
    reportedCardCount_ = count;
}

bool RackModel::awaitPending(uint32_t card, uint32_t timeoutMs) {
    Lock lock(mutex_);
    const CardPointer found = requireCard(card);
    found->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&found] { return found->retired || found->pending; });
    // Tested again because the wait also ends on a time-out or when the card is retired. The
    // answer holds only while the lock does; the request may end right after.
    return !found->retired && found->pending;
}

std::vector<PortWrite> RackModel::portWrites() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so later writes do not disturb the caller.
    return {portWrites_.begin(), portWrites_.end()};
}

uint64_t RackModel::rebootRequests() {
    std::lock_guard lock(mutex_);
    return rebootRequests_;
}

} // namespace simrack

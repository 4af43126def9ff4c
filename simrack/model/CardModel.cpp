/*
 * Matches a card's interrupts with its requests, whichever comes first. Requests enter through
 * beginWait or beginWatchdogHandling; interrupts, including those from input changes and watchdog
 * time-outs, enter through raiseInterrupt, and the two meet in take. At most one request is
 * pending and one interrupt latched, so raised_ equals taken_ plus missed_, plus one while
 * latched_ is set. Callers hold the rack's lock throughout.
 */
#include "simrack/model/CardModel.h"

#include "driver/LastError.h"
#include "driver/Ports.h"

#include <algorithm>

namespace simrack {

CardModel::CardModel(const CardDescription& description)
    : description_(description)
    , cosGroups_(static_cast<uint32_t>(norvax::cosGroupsOfDevice(description.deviceId)))
    , isWatchdog_(norvax::isWatchdogDevice(description.deviceId))
    , inputs_(description.inputs)
    , temperature_(description.temperature)
    , status_(description.status) {
    // A change-of-state card described without inputs starts with all of them off.
    if (inputs_.empty())
        inputs_.assign(3 * cosGroups_, 0);
}

// The copy is clamped to the fixed array, and size tells how many of its bytes count.
InputSnapshot CardModel::snapshotInputs() const {
    InputSnapshot snapshot;
    snapshot.size = std::min(inputs_.size(), snapshot.bytes.size());
    std::copy_n(inputs_.begin(), snapshot.size, snapshot.bytes.begin());
    return snapshot;
}

// Completes the request but neither clears pending_ nor notifies; the callers do both.
void CardModel::take(Request& request, const InputSnapshot& inputs) {
    ++taken_;
    if (request.kind == PendingRequest::Wait)
        ++takenByWaits_;
    request.ended = true;
    request.result = 1;
    request.error = 0;
    request.inputs = inputs;
    if (request.kind == PendingRequest::WatchdogHandling)
        watchdog_.recordHandled(request.action);
}

void CardModel::takeAtOnceOrPend(Request& request) {
    // The latched interrupt goes first, even under flood, with the inputs saved when it was raised
    // and not the present ones.
    if (latched_) {
        latched_ = false;
        take(request, latchedInputs_);
    } else if (flood_) {
        ++raised_;
        take(request, snapshotInputs());
    } else {
        // Only the address is kept, so the request must stay alive until it has ended.
        pending_ = &request;
    }
    changed.notify_all();
}

std::optional<uint32_t> CardModel::beginWait(Request& request) {
    // Tested before failNext_, so a wait refused here does not use up the stored failure.
    if (pending_)
        return NORVAX_ERROR_PENDING;
    if (failNext_) {
        const uint32_t error = *failNext_;
        failNext_.reset();
        return error;
    }
    takeAtOnceOrPend(request);
    return std::nullopt;
}

bool CardModel::beginWatchdogHandling(uint32_t action) {
    if (pending_)
        return false;
    // Starts afresh, so no ended flag or result of the previous handling remains. This is possible
    // only because nothing is pending. A stored failNext_ is left for the next wait.
    watchdogHandling_ = Request{};
    watchdogHandling_.kind = PendingRequest::WatchdogHandling;
    watchdogHandling_.action = action;
    takeAtOnceOrPend(watchdogHandling_);
    return true;
}

bool CardModel::endPending(uint32_t error) {
    if (!pending_)
        return false;
    Request* request = pending_;
    pending_ = nullptr;
    request->ended = true;
    request->result = 0;
    request->error = error;
    changed.notify_all();
    return true;
}

bool CardModel::failWait(uint32_t error) {
    if (endPending(error))
        return true;
    // A second call before the next wait replaces the first code.
    failNext_ = error;
    return false;
}

void CardModel::raiseInterrupt() {
    ++raised_;
    if (pending_) {
        Request* request = pending_;
        pending_ = nullptr;
        take(*request, snapshotInputs());
        changed.notify_all();
    } else if (!latched_) {
        latched_ = true;
        // Later interrupts do not refresh this snapshot. Three interrupts without a request leave
        // raised_ at 3, one latched and missed_ at 2.
        latchedInputs_ = snapshotInputs();
    } else {
        ++missed_;
    }
}

void CardModel::setFlood(bool on) {
    flood_ = on;
    // A request already pending would otherwise go on waiting, since flood is looked at only when
    // a request begins.
    if (on && pending_)
        raiseInterrupt();
    changed.notify_all();
}

void CardModel::setInputs(const std::vector<uint8_t>& inputs) {
    // Stored first, so the snapshot taken for this interrupt holds the new bytes.
    inputs_ = inputs;
    raiseInterrupt();
}

void CardModel::advanceInputs() {
    // The bytes count up as one little-endian number, so every change is visible and each
    // pattern differs.
    for (uint8_t& byte : inputs_) {
        // A byte that wraps to 0 carries into the next: FF 00 00 becomes 00 01 00, and all FF
        // returns to all zero.
        if (++byte != 0)
            break;
    }
    raiseInterrupt();
}

void CardModel::expireWatchdog() {
    // The time-out comes first, so a pending handling request is recorded after it.
    watchdog_.timeOut();
    raiseInterrupt();
}

std::optional<uint16_t> CardModel::inPortB(uint32_t port) const {
    // Widened to 64 bits so that adding an offset to a base near the top of the 32-bit range
    // cannot wrap to low ports.
    const uint64_t base = description_.base;
    if (isWatchdog_ && port == base + NORVAX_WATCHDOG_STATUS_OFFSET)
        return watchdog_.running() ? NORVAX_WATCHDOG_RUNNING_BIT : 0;
    if (port >= base && port < base + inputs_.size())
        return inputs_[port - base];
    return std::nullopt;
}

CardState CardModel::cardState(Scheduler::TimePoint now) const {
    CardState state;
    state.pending = pending_ ? pending_->kind : PendingRequest::None;
    state.latched = latched_;
    state.missed = missed_;
    state.taken = taken_;
    state.takenByWaits = takenByWaits_;
    state.raised = raised_;
    state.watchdogArmed = watchdog_.armed();
    state.watchdogRunning = watchdog_.running();
    state.timeoutMs = watchdog_.timeoutMs();
    state.resetDuration = watchdog_.resetDuration();
    state.pets = watchdog_.pets();
    state.lastActionHandled = watchdog_.lastActionHandled();
    state.watchdogTimeLeftMs = watchdog_.timeLeftMs(now);
    state.inputs = inputs_;
    state.cosGroups = cosGroups_;
    state.isWatchdog = isWatchdog_;
    state.watchdogInits = watchdog_.inits();
    state.flood = flood_;
    state.failNext = failNext_;
    return state;
}

void CardModel::retire() {
    retired_ = true;
    // This notifies only if a request was pending; the call after it wakes the other waiters in
    // every case, so that they see retired_.
    endPending(NORVAX_ERROR_ABORTED);
    changed.notify_all();
}

} // namespace simrack

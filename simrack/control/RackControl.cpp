// The in-process control API: the rack's own operations, for tests, benchmarks and the
// control channel.

#include "simrack/control/RackControl.h"

#include "simrack/abi/Trace.h"
#include "simrack/abi/TraceCounts.h"
#include "simrack/control/ProcessRack.h"

namespace simrack {

// The first call of this or any other function here builds the rack from the environment before
// doing its own work. A bad rack file, replay or trace setting then ends the process with status
// 2. If building throws instead, the exception reaches the caller and the next call tries again.
// The RackModel itself stays; only what it describes is replaced.
void installRack(const RackDescription& rack) {
    theRack().installRack(rack);
}

std::size_t cardCount() {
    return theRack().cardCount();
}

// The result is the caller's own copy: changing it alters nothing until it is passed to
// installRack.
RackDescription currentRack() {
    return theRack().currentRack();
}

CardState cardState(uint32_t card) {
    return theRack().cardState(card);
}

void raiseInterrupt(uint32_t card) {
    theRack().raiseInterrupt(card);
}

IrqDelivery raiseInterrupts(uint32_t card, uint64_t count, uint32_t idleTimeoutMs,
                            std::stop_token stop) {
    return theRack().raiseInterrupts(card, count, idleTimeoutMs, std::move(stop));
}

void setInputs(uint32_t card, const std::vector<uint8_t>& inputs) {
    theRack().setInputs(card, inputs);
}

bool failWait(uint32_t card, uint32_t errorCode) {
    return theRack().failWait(card, errorCode);
}

void expireWatchdog(uint32_t card) {
    theRack().expireWatchdog(card);
}

void setTemperature(uint32_t card, double value) {
    theRack().setTemperature(card, value);
}

void setStatus(uint32_t card, uint32_t value) {
    theRack().setStatus(card, value);
}

void setPort(uint32_t port, uint16_t value) {
    theRack().setPort(port, value);
}

std::vector<PortWrite> portWrites() {
    return theRack().portWrites();
}

uint64_t rebootRequests() {
    return theRack().rebootRequests();
}

void setFlood(uint32_t card, bool on) {
    theRack().setFlood(card, on);
}

void setReportedCardCount(std::optional<uint32_t> count) {
    theRack().setReportedCardCount(count);
}

// Without an open trace the result is a value-initialized TraceCounts, not an error.
TraceCounts traceCounts() {
    theRack(); // opens the trace, as the first driver call would
    Trace* trace = Trace::active();
    return trace ? trace->counts() : TraceCounts{};
}

bool awaitPendingRequest(uint32_t card, uint32_t timeoutMs) {
    return theRack().awaitPendingRequest(card, timeoutMs);
}

std::optional<ReplayStatus> replayStatus() {
    if (ReplayRack* replay = theReplay())
        return replay->status();
    return std::nullopt;
}

// currentRack does not give this: it asks the RackModel, which starts as the demo rack during a
// replay, since a rack file and a recording are refused together.
std::optional<RackDescription> replayedRack() {
    if (ReplayRack* replay = theReplay())
        return replay->recordedRack();
    return std::nullopt;
}

void holdRackClock() {
    theRack().holdRackClock();
}

// The cast drops any part of by smaller than a steady_clock tick: with microsecond ticks, 1500 ns
// would move the clock by 1 µs, and 900 ns by nothing.
void advanceRackClock(std::chrono::nanoseconds by) {
    theRack().advanceRackClock(std::chrono::duration_cast<std::chrono::steady_clock::duration>(by));
}

void releaseRackClock() {
    theRack().releaseRackClock();
}

} // namespace simrack

// The in-process control API: the rack's own operations, for tests, benchmarks and the
// control channel.

#include "Simulation.h"
#include "Trace.h"

#include <simrack/RackControl.h>

namespace simrack {

// Threads waiting on the old cards return with the aborted code, and port values, recorded writes
// and the reboot count start afresh.
void installRack(const RackDescription& rack) {
    theRack().install(rack);
}

std::size_t cardCount() {
    return theRack().cardCount();
}

RackDescription currentRack() {
    return theRack().description();
}

CardState cardState(uint32_t card) {
    return theRack().state(card);
}

void raiseInterrupt(uint32_t card) {
    theRack().raise(card);
}

IrqDelivery raiseInterrupts(uint32_t card, uint64_t count, uint32_t idleTimeoutMs,
                            std::stop_token stop) {
    return theRack().raiseMany(card, count, idleTimeoutMs, std::move(stop));
}

// Also raises an interrupt, so a change-of-state wait returns with these bytes.
void setInputs(uint32_t card, const std::vector<uint8_t>& inputs) {
    theRack().setInputs(card, inputs);
}

bool failWait(uint32_t card, uint32_t errorCode) {
    return theRack().failRequest(card, errorCode);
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

// The value wins over the cards and the port-driver probe until the next installRack, and OutPortB
// does not change it.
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

// Changes only what GetNumCards answers; an empty count brings back the real number.
void setReportedCardCount(std::optional<uint32_t> count) {
    theRack().setReportedCardCount(count);
}

TraceCounts traceCounts() {
    theRack(); // opens the trace, as the first driver call would
    Trace* trace = Trace::active();
    // With tracing off there is no object to ask, so value-initialised counts are returned.
    return trace ? trace->counts() : TraceCounts{};
}

// Lets a caller hold back an interrupt until the request it is meant for is in place.
bool awaitPendingRequest(uint32_t card, uint32_t timeoutMs) {
    return theRack().awaitPending(card, timeoutMs);
}

void holdRackClock() {
    theRack().holdClock();
}

// The cast truncates where the clock's tick is coarser than a nanosecond.
void advanceRackClock(std::chrono::nanoseconds by) {
    theRack().advanceClock(std::chrono::duration_cast<std::chrono::steady_clock::duration>(by));
}

void releaseRackClock() {
    theRack().releaseClock();
}

} // namespace simrack

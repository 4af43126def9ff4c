#pragma once
// In-process control of the process's simulated card rack, for tests and benchmarks. The
// control channel's commands are built on the same calls, so both drive the rack the same way.
//
// Each call is the process's rack's operation of the same name (RackModel), reached through the
// one rack of the process: the first call makes it from the environment, as the first driver
// call would (ProcessRack.h). Free functions rather than the rack itself, so that what a test
// can do to the rack is this list: RackModel's other members serve the driver's functions
// (waits, port reads, the trace) and a test reaches those only through the driver's C ABI, as
// the program does.

#include "simrack/description/RackDescription.h"
#include "simrack/model/RackState.h"
#include "simrack/replay/ReplayStatus.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

namespace simrack {

// Replaces the whole rack (after validateRack). Pending requests of the old rack end as
// aborted (995). Clears the recorded port writes, port values and reboot requests. The trace
// file and control channel are kept.
void installRack(const RackDescription& rack);

// Every call below throws std::invalid_argument for a card or value the rack cannot take.
std::size_t cardCount();
// The description of the rack as installed.
RackDescription currentRack();
CardState cardState(uint32_t card);

// Raises one interrupt now, as the hardware would: taken by a pending request, else latched,
// else counted as missed.
void raiseInterrupt(uint32_t card);

// Raises count interrupts one after another, each once the previous one was taken, so none
// is missed. Gives up after idleTimeoutMs without a pending request to take the next one, and
// stops raising once stop is requested (the control channel's client has gone).
IrqDelivery raiseInterrupts(uint32_t card, uint64_t count, uint32_t idleTimeoutMs = 5000,
                            std::stop_token stop = {});

// Sets a change-of-state card's inputs (exactly 3 bytes per group) and raises one interrupt.
void setInputs(uint32_t card, const std::vector<uint8_t>& inputs);
// The card's pending request, or else its next wait, ends with 0 and this last-error code.
// True when a pending request ended.
bool failWait(uint32_t card, uint32_t errorCode);
// The card's watchdog times out now.
void expireWatchdog(uint32_t card);
void setTemperature(uint32_t card, double value);
void setStatus(uint32_t card, uint32_t value);
// What later reads of the port answer, in place of the card registers.
void setPort(uint32_t port, uint16_t value);

std::vector<PortWrite> portWrites();
uint64_t rebootRequests();

// A faulty driver: GetNumCards answers count in place of the rack's number of cards, until
// it is called with nothing or a rack is installed. Calls for cards the rack does not have
// still fail.
void setReportedCardCount(std::optional<uint32_t> count);

// While on, the card raises its next interrupt as soon as a request is made, so every wait is
// satisfied at once (counted as raised and taken).
void setFlood(uint32_t card, bool on);

// Blocks until the card has a pending request; false after timeoutMs without one, in real
// time, whatever the rack's clock does.
bool awaitPendingRequest(uint32_t card, uint32_t timeoutMs);

// While a recording is replayed in the rack's place (NORVAX_SIM_REPLAY): where each card
// stands in it, and the cards as recorded. Nothing otherwise.
std::optional<ReplayStatus> replayStatus();
std::optional<RackDescription> replayedRack();

// The rack's own time, which paces the interrupt sources, the input changes, the watchdog
// deadlines and the idle limit of raiseInterrupts. It follows the steady clock until it is
// held; held, it stands still and moves only by advanceRackClock, so that a test decides when
// a time-out falls due, however loaded the machine. Installing a rack leaves it as it is.
void holdRackClock();
// Moves the held clock on, running each timed event due meanwhile at its own time, earliest
// first, and returns once they have run. Throws std::logic_error when the clock is not held.
void advanceRackClock(std::chrono::nanoseconds by);
// The clock follows the steady clock again, on from where it stood (never back).
void releaseRackClock();

} // namespace simrack

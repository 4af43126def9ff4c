#pragma once
// In-process control of the simulated card rack, for tests and benchmarks. The control
// channel's commands are built on the same calls, so both drive the rack the same way.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace simrack {

struct CardDescription {
    std::string name;
    uint32_t deviceId = 0;
    uint32_t base = 0;
    bool queryFails = false;
    uint32_t irqEveryMs = 0;     // free-running interrupt source, 0 = none
    uint32_t inputsEveryMs = 0;  // change-of-state cards: inputs change, raising an interrupt
    std::vector<uint8_t> inputs; // change-of-state input bytes, 3 per group
    std::optional<double> temperature;
    uint32_t status = 0;
    // A faulty driver: QueryCardInfo answers this name size in place of the bytes it wrote,
    // and writes the name without its terminating zero, as far as the caller's buffer goes.
    std::optional<uint32_t> reportedNameSize;
};

struct RackDescription {
    bool portDriver = true;
    bool rebootSucceeds = true;
    std::vector<CardDescription> cards;
};

// A rack file that cannot be read, parsed or understood. what() names the file and the
// fault, with the line for a parse error: one line, fit for standard error.
class RackFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

RackDescription loadRackFile(const std::string& path);
RackDescription parseRackJson(const std::string& text, const std::string& sourceName);
RackDescription demoRack();

// Throws std::invalid_argument naming the fault when the rack cannot be modelled: a card
// name that is too long or holds a zero byte, change-of-state inputs that do not match the card's
// groups, an interval on a card without inputs, a temperature that is not finite.
void validateRack(const RackDescription& rack);

// Replaces the whole rack (after validateRack). Pending requests of the old rack end as
// aborted (995). Clears the recorded port writes, port values and reboot requests. The trace
// file and control channel are kept.
void installRack(const RackDescription& rack);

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

// Every call below throws std::invalid_argument for a card or value the rack cannot take.
std::size_t cardCount();
// The description of the rack as installed.
RackDescription currentRack();
CardState cardState(uint32_t card);

// Raises one interrupt now, as the hardware would: taken by a pending request, else latched,
// else counted as missed.
void raiseInterrupt(uint32_t card);

struct IrqDelivery {
    uint64_t taken = 0; // how many of the requested interrupts were taken by a wait
    bool complete = false;
};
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

struct PortWrite {
    uint32_t port;
    uint8_t value;
};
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

struct ControlChannelLimits {
    std::size_t maxConnections = 64; // one more is told "error: too many connections"
    // A client that sends nothing and has nothing to read for this long is closed.
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(5);
};

// Serves the control channel on a Unix socket at path, as NORVAX_SIM_CONTROL does at
// start-up; several channels may serve at once, each on one thread of its own. Throws
// std::runtime_error with a one-line reason when the path cannot be used (too long, taken by
// a file that is not a socket or not ours, or by a live socket).
void startControlChannel(const std::string& path, const ControlChannelLimits& limits = {});

// A warning, when the socket's directory lets other users rename or replace the socket
// (writable by group or others without the sticky bit); nothing when it is safe.
std::optional<std::string> socketDirectoryWarning(const std::string& path);

// What the trace (NORVAX_SIM_TRACE) has written and lost; all zero when tracing is off.
struct TraceCounts {
    bool tracing = false;
    uint64_t written = 0;
    uint64_t lost = 0;        // lines whose write failed
    std::string firstFailure; // the reason of the first failed write
};
TraceCounts traceCounts();

// Runs one control-channel command line and gives its reply line ("ok ..." or
// "error: <reason>"), without the line break.
std::string executeCommand(const std::string& line);

} // namespace simrack

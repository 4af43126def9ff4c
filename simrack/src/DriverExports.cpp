// The driver's C ABI over the simulated rack. Each call sets the calling thread's last-error
// code only when it fails, as Windows leaves the code alone on success, and traces itself
// when tracing is on.

#include "ErrorCodes.h"
#include "NumberText.h"
#include "Simulation.h"
#include "Trace.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include <algorithm>
#include <cstring>

using simrack::CallOutcome;
using simrack::DoubleOutcome;
using simrack::theRack;
using simrack::Trace;
using simrack::TraceLine;

namespace {

// Each thread has its own code, so a failure in one thread does not change what another reads. A
// thread without a failure so far reads 0.
thread_local uint32_t lastError = 0;

// An outcome without an error leaves the code as it was, even when its result is 0. The return
// type follows the outcome, uint32_t or double.
template <typename Outcome> auto finish(const Outcome& outcome) {
    if (outcome.error)
        lastError = *outcome.error;
    return outcome.result;
}

CallOutcome invalidParameter() {
    return {0, simrack::errors::invalidParameter};
}

// The card calls that take only a card number and answer nonzero or zero.
template <typename Operation>
uint32_t cardCall(const char* function, uint32_t card, Operation operation) {
    // The rack is called before the trace is asked for, because the first theRack() call opens the
    // trace; the other order would lose the line for that first call.
    const CallOutcome outcome = operation(theRack(), card);
    if (Trace* trace = Trace::active())
        TraceLine(function)
            .arg(card)
            .result(outcome.result)
            .lastError(outcome.error)
            .writeTo(*trace);
    return finish(outcome);
}

// A refused setting returns 0.0 and sets the last-error code; an accepted one returns the value as
// given, not multiplied by the factor.
template <typename Operation>
double watchdogSetting(const char* function, uint32_t card, double value, double factor,
                       Operation operation) {
    // The rack takes the value as milliseconds; the factor only shows in the trace.
    const DoubleOutcome outcome = operation(theRack(), card, value);
    if (Trace* trace = Trace::active())
        TraceLine(function)
            .arg(card)
            .arg(value)
            .arg(factor)
            .result(outcome.result)
            .lastError(outcome.error)
            .writeTo(*trace);
    return finish(outcome);
}

} // namespace

extern "C" {

uint32_t GetLastError(void) {
    return lastError;
}

// The answer may be a count set through setReportedCardCount instead of the real one. The call
// cannot fail, so it leaves the last-error code alone.
uint32_t GetNumCards(void) {
    const uint32_t count = theRack().numCardsAnswer();
    if (Trace* trace = Trace::active())
        TraceLine("GetNumCards").result(uint64_t{count}).writeTo(*trace);
    return count;
}

uint32_t QueryCardInfo(uint32_t card, uint32_t* deviceId, uint32_t* base, uint32_t* nameSize,
                       char* name) {
    // Kept in a local because *nameSize is overwritten below, while the trace still shows the size
    // the caller passed in.
    const uint32_t bufferSize = nameSize ? *nameSize : 0;
    simrack::QueryOutcome query;
    // A null name is accepted together with size 0, so a caller can ask for the identifier and
    // base alone.
    if (!deviceId || !base || !nameSize || (bufferSize != 0 && !name)) {
        query.call = invalidParameter();
    } else {
        query = theRack().query(card);
    }
    std::size_t copied = 0; // name bytes written, without the terminating zero
    // For a missing card or a refused argument, none of the caller's variables is written.
    if (query.cardExists) {
        if (query.reportedNameSize) {
            // The faulty driver: no terminating zero, and a size that may be anything.
            copied = std::min<std::size_t>(query.name.size(), bufferSize);
            if (copied != 0)
                std::memcpy(name, query.name.data(), copied);
            *nameSize = *query.reportedNameSize;
        } else {
            // The name is cut to what fits with its terminating zero.
            copied = bufferSize == 0 ? 0 : std::min<std::size_t>(query.name.size(), bufferSize - 1);
            // Size 0 is handled apart because bufferSize - 1 would wrap to the largest unsigned
            // value. Example: a name of 10 characters with a size of 8 gives 7 characters and the
            // zero, and *nameSize becomes 8.
            if (bufferSize != 0) {
                std::memcpy(name, query.name.data(), copied);
                name[copied] = '\0';
            }
            *nameSize = bufferSize == 0 ? 0 : static_cast<uint32_t>(copied + 1);
        }
        *base = query.base;
        // A card whose query fails still hands out its base and name, but *deviceId keeps what the
        // caller had in it.
        if (query.call.result != 0)
            *deviceId = query.deviceId;
    }
    if (Trace* trace = Trace::active()) {
        TraceLine line("QueryCardInfo");
        line.arg(card).arg(uint64_t{bufferSize}).result(query.call.result);
        // The identifier is traced only when it was written, since the caller's variable may be
        // uninitialised otherwise. The name is traced by its length, as it may have no terminating
        // zero.
        if (query.cardExists) {
            if (query.call.result != 0)
                line.out("device_id", *deviceId);
            line.out("base", *base).out("name_size", *nameSize);
            line.outText("name", std::string_view(name, copied));
        }
        line.lastError(query.call.error).writeTo(*trace);
    }
    return finish(query.call);
}

// Sleeps in the calling thread until an interrupt, an abort from another thread or a failure ends
// the request. An interrupt that is already latched is answered at once.
uint32_t WaitForIRQ(uint32_t card) {
    return cardCall("WaitForIRQ", card, [](auto& rack, uint32_t c) { return rack.wait(c); });
}

uint32_t COSWaitForIRQ(uint32_t card, uint32_t groups, uint8_t* buffer) {
    simrack::InputSnapshot inputs;
    const CallOutcome outcome =
        buffer ? theRack().cosWait(card, groups, inputs) : invalidParameter();
    // Used only after success, when the rack has limited groups to 1 to 255, so the caller's
    // buffer must hold between 3 and 765 bytes.
    const std::size_t size = std::size_t{groups} * 3;
    if (outcome.result != 0) {
        // Groups the card does not have read as zero.
        const std::size_t copied = std::min(size, inputs.size);
        // Example: three groups asked of a card with two copy 6 bytes and clear 3, while one group
        // copies just the first 3.
        std::memcpy(buffer, inputs.bytes.data(), copied);
        std::memset(buffer + copied, 0, size - copied);
    }
    if (Trace* trace = Trace::active()) {
        TraceLine line("COSWaitForIRQ");
        line.arg(card).arg(uint64_t{groups}).result(uint64_t{outcome.result});
        if (outcome.result != 0)
            line.outRaw("data", simrack::hexBytesText(buffer, size));
        line.lastError(outcome.error).writeTo(*trace);
    }
    return finish(outcome);
}

uint32_t AbortRequest(uint32_t card) {
    return cardCall("AbortRequest", card, [](auto& rack, uint32_t c) { return rack.abort(c); });
}

// Returns without waiting for the interrupt. Until that interrupt comes or the request is aborted,
// another wait or handling call on the card fails as pending.
uint32_t WDGHandleIRQ(uint32_t card, uint32_t action) {
    const CallOutcome outcome = theRack().handleWatchdogIrq(card, action);
    if (Trace* trace = Trace::active())
        TraceLine("WDGHandleIRQ")
            .arg(card)
            .arg(uint64_t{action})
            .result(uint64_t{outcome.result})
            .lastError(outcome.error)
            .writeTo(*trace);
    return finish(outcome);
}

uint32_t WDGInit(uint32_t card) {
    return cardCall("WDGInit", card, [](auto& rack, uint32_t c) { return rack.initWatchdog(c); });
}

uint32_t WDGStart(uint32_t card) {
    return cardCall("WDGStart", card, [](auto& rack, uint32_t c) { return rack.startWatchdog(c); });
}

uint32_t WDGStop(uint32_t card) {
    return cardCall("WDGStop", card, [](auto& rack, uint32_t c) { return rack.stopWatchdog(c); });
}

// Answers nonzero for a watchdog that has timed out as well, though WDGStart is what brings it
// back.
uint32_t WDGPet(uint32_t card) {
    return cardCall("WDGPet", card, [](auto& rack, uint32_t c) { return rack.petWatchdog(c); });
}

// 0 is outside the accepted range, so a returned 0 means failure here.
double WDGSetTimeout(uint32_t card, double value, double factor) {
    return watchdogSetting(
        "WDGSetTimeout", card, value, factor,
        [](auto& rack, uint32_t c, double v) { return rack.setWatchdogTimeout(c, v); });
}

// 0 is an accepted duration, so a returned 0 may also be a success that left the last-error code
// unchanged.
double WDGSetResetDuration(uint32_t card, double value, double factor) {
    return watchdogSetting(
        "WDGSetResetDuration", card, value, factor,
        [](auto& rack, uint32_t c, double v) { return rack.setWatchdogResetDuration(c, v); });
}

// A returned 0 can be a failure, a card without a sensor or a true reading of 0.
double WDGReadTemp(uint32_t card) {
    const DoubleOutcome outcome = theRack().readTemperature(card);
    if (Trace* trace = Trace::active())
        TraceLine("WDGReadTemp")
            .arg(card)
            .result(outcome.result)
            .lastError(outcome.error)
            .writeTo(*trace);
    return finish(outcome);
}

uint32_t WDGReadStatus(uint32_t card) {
    return cardCall("WDGReadStatus", card,
                    [](auto& rack, uint32_t c) { return rack.readStatus(c); });
}

uint32_t EmergencyReboot(void) {
    const CallOutcome outcome = theRack().emergencyReboot();
    if (Trace* trace = Trace::active())
        TraceLine("EmergencyReboot")
            .result(uint64_t{outcome.result})
            .lastError(outcome.error)
            .writeTo(*trace);
    return finish(outcome);
}

// Has no failure answer: a port that nothing in the rack claims reads 0xFF.
uint16_t InPortB(uint32_t port) {
    const uint16_t value = theRack().readPort(port);
    if (Trace* trace = Trace::active())
        TraceLine("InPortB").arg(uint64_t{port}).result(uint64_t{value}).writeTo(*trace);
    return value;
}

// Traced without a last-error code, because the rack's writePort succeeds for any port and value.
uint32_t OutPortB(uint32_t port, uint8_t value) {
    const CallOutcome outcome = theRack().writePort(port, value);
    if (Trace* trace = Trace::active())
        TraceLine("OutPortB")
            .arg(uint64_t{port})
            .arg(uint64_t{value})
            .result(uint64_t{outcome.result})
            .writeTo(*trace);
    return finish(outcome);
}

} // extern "C"

// The driver's C ABI over the simulated rack. Each call sets the calling thread's last-error
// code only when it fails, as Windows leaves the code alone on success, and traces itself
// when tracing is on.

#include "simrack/abi/LastErrorCode.h"
#include "simrack/abi/Trace.h"
#include "simrack/control/ProcessRack.h"
#include "simrack/description/NumberText.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include <algorithm>
#include <cstring>

using simrack::CallersLastError;
using simrack::CallOutcome;
using simrack::theRack;
using simrack::Trace;
using simrack::TraceLine;

namespace {

CallOutcome invalidParameter() {
    return {0, NORVAX_ERROR_INVALID_PARAMETER};
}

// How every call returns: its trace line, when tracing is on, with the arguments, the result,
// what addOutputs adds and the last-error code; then the code left and the result given.
template <typename Outcome, typename AddOutputs, typename... Arguments>
auto returnTracedWith(CallersLastError& caller, const char* function, const Outcome& outcome,
                      AddOutputs addOutputs, Arguments... arguments) {
    // A first call that fails its argument check has not reached the rack: the rack, and the
    // trace with it, start here all the same, so that the call is traced.
    theRack();
    if (Trace* trace = Trace::active()) {
        TraceLine line(function);
        (line.arg(arguments), ...);
        line.result(outcome.result);
        addOutputs(line);
        line.lastError(outcome.error).writeTo(*trace);
    }
    if (outcome.error)
        caller.fail(*outcome.error);
    return outcome.result;
}

template <typename Outcome, typename... Arguments>
auto returnTraced(CallersLastError& caller, const char* function, const Outcome& outcome,
                  Arguments... arguments) {
    return returnTracedWith(
        caller, function, outcome, [](TraceLine&) {}, arguments...);
}

// A call that cannot fail, in the form of one that can.
CallOutcome answered(uint32_t result) {
    return {result, std::nullopt};
}

} // namespace

extern "C" {

uint32_t GetNumCards(void) {
    CallersLastError caller;
    return returnTraced(caller, "GetNumCards", answered(theRack().getNumCards()));
}

uint32_t QueryCardInfo(uint32_t card, uint32_t* deviceId, uint32_t* base, uint32_t* nameSize,
                       char* name) {
    CallersLastError caller;
    const uint32_t bufferSize = nameSize ? *nameSize : 0;
    simrack::QueryOutcome query;
    if (!deviceId || !base || !nameSize || (bufferSize != 0 && !name)) {
        query.call = invalidParameter();
    } else {
        query = theRack().queryCardInfo(card);
    }
    std::size_t copied = 0; // name bytes written, without the terminating zero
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
            if (bufferSize != 0) {
                std::memcpy(name, query.name.data(), copied);
                name[copied] = '\0';
            }
            *nameSize = bufferSize == 0 ? 0 : static_cast<uint32_t>(copied + 1);
        }
        *base = query.base;
        if (query.call.result != 0)
            *deviceId = query.deviceId;
    }
    const auto outputs = [&](TraceLine& line) {
        if (!query.cardExists)
            return;
        if (query.call.result != 0)
            line.out("device_id", *deviceId);
        line.out("base", *base).out("name_size", *nameSize);
        line.outText("name", std::string_view(name, copied));
    };
    return returnTracedWith(caller, "QueryCardInfo", query.call, outputs, card, bufferSize);
}

uint32_t WaitForIRQ(uint32_t card) {
    CallersLastError caller;
    return returnTraced(caller, "WaitForIRQ", theRack().waitForIrq(card), card);
}

uint32_t COSWaitForIRQ(uint32_t card, uint32_t groups, uint8_t* buffer) {
    CallersLastError caller;
    simrack::InputSnapshot inputs;
    const CallOutcome outcome =
        buffer ? theRack().cosWaitForIrq(card, groups, inputs) : invalidParameter();
    const std::size_t size = std::size_t{groups} * 3;
    if (outcome.result != 0) {
        // Groups the card does not have read as zero.
        const std::size_t copied = std::min(size, inputs.size);
        std::memcpy(buffer, inputs.bytes.data(), copied);
        std::memset(buffer + copied, 0, size - copied);
    }
    const auto outputs = [&](TraceLine& line) {
        if (outcome.result != 0)
            line.outRaw("data", simrack::hexBytesText(buffer, size));
    };
    return returnTracedWith(caller, "COSWaitForIRQ", outcome, outputs, card, groups);
}

uint32_t AbortRequest(uint32_t card) {
    CallersLastError caller;
    return returnTraced(caller, "AbortRequest", theRack().abortRequest(card), card);
}

uint32_t WDGHandleIRQ(uint32_t card, uint32_t action) {
    CallersLastError caller;
    return returnTraced(caller, "WDGHandleIRQ", theRack().wdgHandleIrq(card, action), card, action);
}

uint32_t WDGInit(uint32_t card) {
    CallersLastError caller;
    return returnTraced(caller, "WDGInit", theRack().wdgInit(card), card);
}

uint32_t WDGStart(uint32_t card) {
    CallersLastError caller;
    return returnTraced(caller, "WDGStart", theRack().wdgStart(card), card);
}

uint32_t WDGStop(uint32_t card) {
    CallersLastError caller;
    return returnTraced(caller, "WDGStop", theRack().wdgStop(card), card);
}

uint32_t WDGPet(uint32_t card) {
    CallersLastError caller;
    return returnTraced(caller, "WDGPet", theRack().wdgPet(card), card);
}

// The rack takes the value of both settings as milliseconds; the factor only shows in the
// trace.
double WDGSetTimeout(uint32_t card, double value, double factor) {
    CallersLastError caller;
    return returnTraced(caller, "WDGSetTimeout", theRack().wdgSetTimeout(card, value), card, value,
                        factor);
}

double WDGSetResetDuration(uint32_t card, double value, double factor) {
    CallersLastError caller;
    return returnTraced(caller, "WDGSetResetDuration", theRack().wdgSetResetDuration(card, value),
                        card, value, factor);
}

double WDGReadTemp(uint32_t card) {
    CallersLastError caller;
    return returnTraced(caller, "WDGReadTemp", theRack().wdgReadTemp(card), card);
}

uint32_t WDGReadStatus(uint32_t card) {
    CallersLastError caller;
    return returnTraced(caller, "WDGReadStatus", theRack().wdgReadStatus(card), card);
}

uint32_t EmergencyReboot(void) {
    CallersLastError caller;
    return returnTraced(caller, "EmergencyReboot", theRack().emergencyReboot());
}

uint16_t InPortB(uint32_t port) {
    CallersLastError caller;
    return static_cast<uint16_t>(
        returnTraced(caller, "InPortB", answered(theRack().inPortB(port)), port));
}

uint32_t OutPortB(uint32_t port, uint8_t value) {
    CallersLastError caller;
    return returnTraced(caller, "OutPortB", theRack().outPortB(port, value), port, uint32_t{value});
}

} // extern "C"

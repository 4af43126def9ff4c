// The driver's C ABI over the simulated rack, or over the recording it replays. Each call sets
// the calling thread's last-error code only when it fails, as Windows leaves the code alone on
// success, traces itself when tracing is on, and lets nothing thrown inside out to its C caller.

#include "protocol/NumberText.h"
#include "simrack/abi/LastErrorCode.h"
#include "simrack/abi/Trace.h"
#include "simrack/control/ForkedChild.h"
#include "simrack/control/ProcessRack.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

using recording::Function;
using simrack::CallersLastError;
using simrack::CallOutcome;
using simrack::DoubleOutcome;
using simrack::RackModel;
using simrack::ReplayRack;
using simrack::theRack;
using simrack::theReplay;
using simrack::Trace;
using simrack::TraceLine;

namespace {

CallOutcome invalidParameter() {
    return {0, NORVAX_ERROR_INVALID_PARAMETER};
}

// One for the process, whichever call failed.
std::atomic<bool> failureInsideReported{false};

// Called in a handler: a call that failed inside the rack itself (memory ran out, no thread
// could be had, a fault of the rack's own) fails as a call does, with 0, and last error 8 for
// memory or 1359 for anything else; it is traced like any other call, and the first such
// failure of the process is told on standard error in one line.
template <typename Result, typename... Arguments>
Result failedInside(CallersLastError& caller, const char* function,
                    Arguments... arguments) noexcept {
    uint32_t code = NORVAX_ERROR_INTERNAL_ERROR;
    const char* reason = "an exception that is not a std::exception";
    try {
        throw;
    } catch (const std::bad_alloc&) {
        code = NORVAX_ERROR_NOT_ENOUGH_MEMORY;
        reason = "out of memory";
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
    }
    caller.fail(code);
    if (!failureInsideReported.exchange(true)) {
        std::fprintf(stderr,
                     "NORVAX simulated rack: %s failed inside the rack (%s) and returned 0 with "
                     "last error %u; later failures inside the rack are not reported\n",
                     function, reason, static_cast<unsigned>(code));
        std::fflush(stderr);
    }
    try {
        if (Trace* trace = Trace::active()) {
            TraceLine line(function);
            (line.arg(arguments), ...);
            using Traced = std::conditional_t<std::is_floating_point_v<Result>, double, uint32_t>;
            line.result(Traced{0}).lastError(code).writeTo(*trace);
        }
    } catch (...) {
        // Out of memory for the line as well: the call still fails as it should.
    }
    return Result{};
}

// How every call runs and returns: in a child that fork made, not at all (the rack stays with
// the parent, and its locks may be held by threads the child does not have); else the rack is
// started, the call made, its line traced when tracing is on (the arguments, the result, what
// addOutputs adds of what the call wrote, and the last-error code), the code left and the result
// given. Whatever the rack or the call throws ends in failedInside; what the line throws is
// counted as a lost line.
template <typename Call, typename AddOutputs, typename... Arguments>
auto tracedCallWith(const char* function, Call call, AddOutputs addOutputs,
                    Arguments... arguments) {
    using Outcome = decltype(call());
    CallersLastError caller;
    if (simrack::isForkedChild()) {
        caller.fail(NORVAX_ERROR_NOT_READY);
        return Outcome{}.result;
    }
    try {
        // A first call that fails its argument check does not reach the rack: the rack, and
        // the trace with it, start here all the same, so that the call is traced.
        theRack();
        const Outcome outcome = call();
        if (Trace* trace = Trace::active()) {
            // The call has happened: a line that cannot be built is lost, not the call.
            try {
                TraceLine line(function);
                (line.arg(arguments), ...);
                line.result(outcome.result);
                addOutputs(line, outcome);
                line.lastError(outcome.error).writeTo(*trace);
            } catch (...) {
                trace->countUnbuiltLine();
            }
        }
        if (outcome.error)
            caller.fail(*outcome.error);
        return outcome.result;
    } catch (...) {
        return failedInside<decltype(Outcome{}.result)>(caller, function, arguments...);
    }
}

template <typename Call, typename... Arguments>
auto tracedCall(const char* function, Call call, Arguments... arguments) {
    return tracedCallWith(
        function, call, [](TraceLine&, const auto&) {}, arguments...);
}

// A call that cannot fail, in the form of one that can.
CallOutcome answered(uint32_t result) {
    return {result, std::nullopt};
}

// The outcome of a call of one card: the replayed one when a recording is replayed, else the
// rack's.
template <typename Outcome, typename... Arguments>
Outcome cardCall(Function function, uint32_t card,
                 Outcome (RackModel::*operation)(uint32_t, Arguments...), Arguments... arguments) {
    if (ReplayRack* replay = theReplay()) {
        if constexpr (std::is_same_v<Outcome, DoubleOutcome>)
            return replay->doubleCall(function, card);
        else
            return replay->call(function, card);
    }
    return (theRack().*operation)(card, arguments...);
}

// QueryCardInfo as recorded: each out-value the recording has goes where the caller asked for
// it, the name no further than the buffer. Gives the name bytes written, up to their zero.
std::string_view replayQueryOutputs(const simrack::ReplayedQuery& query, uint32_t* deviceId,
                                    uint32_t* base, uint32_t* nameSize, uint32_t bufferSize,
                                    char* name) {
    const std::optional<recording::CallRecord>& recorded = query.recorded;
    if (!recorded)
        return {};
    if (deviceId && recorded->hasDeviceId)
        *deviceId = recorded->deviceId;
    if (base && recorded->hasBase)
        *base = recorded->base;
    if (nameSize && recorded->hasNameSize)
        *nameSize = query.nameSize;
    if (!name || !recorded->hasBytes)
        return {};
    const std::size_t copied = std::min<std::size_t>(query.name.size(), bufferSize);
    std::memcpy(name, query.name.data(), copied);
    const std::string_view written(name, copied);
    return written.substr(0, written.find('\0'));
}

// QueryCardInfo of a replayed recording, traced as the rack traces a query: the values of a
// card that answered, or whose query failed; none for a call refused before it reached a card.
uint32_t replayedQuery(ReplayRack& replay, uint32_t card, uint32_t* deviceId, uint32_t* base,
                       uint32_t* nameSize, char* name) {
    const uint32_t bufferSize = nameSize ? *nameSize : 0;
    simrack::ReplayedQuery query;
    std::string_view written;
    const auto call = [&] {
        query = replay.queryCardInfo(card,
                                     nameSize ? std::optional<uint32_t>(bufferSize) : std::nullopt);
        written = replayQueryOutputs(query, deviceId, base, nameSize, bufferSize, name);
        return query.call;
    };
    const auto outputs = [&](TraceLine& line, const CallOutcome& outcome) {
        const bool reachedCard =
            outcome.result != 0 || outcome.error == NORVAX_ERROR_GENERAL_FAILURE;
        if (!query.recorded || !reachedCard)
            return;
        if (outcome.result != 0 && deviceId)
            line.out("device_id", *deviceId);
        if (base && nameSize)
            line.out("base", *base).out("name_size", *nameSize);
        line.outText("name", written);
    };
    return tracedCallWith("QueryCardInfo", call, outputs, card, bufferSize);
}

} // namespace

extern "C" {

uint32_t GetNumCards(void) {
    return tracedCall("GetNumCards", [&] {
        if (ReplayRack* replay = theReplay())
            return replay->getNumCards();
        return answered(theRack().getNumCards());
    });
}

uint32_t QueryCardInfo(uint32_t card, uint32_t* deviceId, uint32_t* base, uint32_t* nameSize,
                       char* name) {
    const uint32_t bufferSize = nameSize ? *nameSize : 0;
    ReplayRack* replay = nullptr;
    try {
        replay = simrack::isForkedChild() ? nullptr : theReplay();
    } catch (...) {
        // The rack could not start: the call fails as tracedCallWith fails one.
        CallersLastError caller;
        return failedInside<uint32_t>(caller, "QueryCardInfo", card, bufferSize);
    }
    if (replay)
        return replayedQuery(*replay, card, deviceId, base, nameSize, name);
    simrack::QueryOutcome query;
    std::size_t copied = 0; // name bytes written, without the terminating zero
    const auto call = [&] {
        if (!deviceId || !base || !nameSize || (bufferSize != 0 && !name))
            return invalidParameter();
        query = theRack().queryCardInfo(card);
        if (!query.cardExists) {
            // No card to name: an empty name, and no base, written as on any failure.
            if (bufferSize != 0)
                name[0] = '\0';
            *nameSize = bufferSize == 0 ? 0 : 1;
            *base = 0;
            return query.call;
        }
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
        return query.call;
    };
    const auto outputs = [&](TraceLine& line, const CallOutcome&) {
        if (!query.cardExists)
            return;
        if (query.call.result != 0)
            line.out("device_id", *deviceId);
        line.out("base", *base).out("name_size", *nameSize);
        line.outText("name", std::string_view(name, copied));
    };
    return tracedCallWith("QueryCardInfo", call, outputs, card, bufferSize);
}

uint32_t WaitForIRQ(uint32_t card) {
    return tracedCall(
        "WaitForIRQ",
        [&] {
            std::string data;
            if (ReplayRack* replay = theReplay())
                return replay->wait(Function::WaitForIRQ, card, data);
            return theRack().waitForIrq(card);
        },
        card);
}

uint32_t COSWaitForIRQ(uint32_t card, uint32_t groups, uint8_t* buffer) {
    const std::size_t size = std::size_t{groups} * 3;
    const auto call = [&] {
        simrack::InputSnapshot inputs;
        CallOutcome outcome;
        if (ReplayRack* replay = theReplay()) {
            // A call that failed its argument check when recorded fails so again, as recorded.
            std::string data;
            outcome = replay->wait(Function::COSWaitForIRQ, card, data);
            inputs.size = std::min(data.size(), inputs.bytes.size());
            std::memcpy(inputs.bytes.data(), data.data(), inputs.size);
        } else if (!buffer) {
            return invalidParameter();
        } else {
            outcome = theRack().cosWaitForIrq(card, groups, inputs);
        }
        if (outcome.result != 0 && buffer) {
            // Groups the card does not have read as zero.
            const std::size_t copied = std::min(size, inputs.size);
            std::memcpy(buffer, inputs.bytes.data(), copied);
            std::memset(buffer + copied, 0, size - copied);
        }
        return outcome;
    };
    const auto outputs = [&](TraceLine& line, const CallOutcome& outcome) {
        if (outcome.result != 0 && buffer)
            line.outRaw("data", protocol::hexBytesText(buffer, size));
    };
    return tracedCallWith("COSWaitForIRQ", call, outputs, card, groups);
}

uint32_t AbortRequest(uint32_t card) {
    return tracedCall(
        "AbortRequest",
        [&] {
            if (ReplayRack* replay = theReplay())
                return replay->abortRequest(card);
            return theRack().abortRequest(card);
        },
        card);
}

uint32_t WDGHandleIRQ(uint32_t card, uint32_t action) {
    return tracedCall(
        "WDGHandleIRQ",
        [&] { return cardCall(Function::WDGHandleIRQ, card, &RackModel::wdgHandleIrq, action); },
        card, action);
}

uint32_t WDGInit(uint32_t card) {
    return tracedCall(
        "WDGInit", [&] { return cardCall(Function::WDGInit, card, &RackModel::wdgInit); }, card);
}

uint32_t WDGStart(uint32_t card) {
    return tracedCall(
        "WDGStart", [&] { return cardCall(Function::WDGStart, card, &RackModel::wdgStart); }, card);
}

uint32_t WDGStop(uint32_t card) {
    return tracedCall(
        "WDGStop", [&] { return cardCall(Function::WDGStop, card, &RackModel::wdgStop); }, card);
}

uint32_t WDGPet(uint32_t card) {
    return tracedCall(
        "WDGPet", [&] { return cardCall(Function::WDGPet, card, &RackModel::wdgPet); }, card);
}

// The rack takes the value of both settings as milliseconds; the factor only shows in the
// trace.
double WDGSetTimeout(uint32_t card, double value, double factor) {
    return tracedCall(
        "WDGSetTimeout",
        [&] { return cardCall(Function::WDGSetTimeout, card, &RackModel::wdgSetTimeout, value); },
        card, value, factor);
}

double WDGSetResetDuration(uint32_t card, double value, double factor) {
    return tracedCall(
        "WDGSetResetDuration",
        [&] {
            return cardCall(Function::WDGSetResetDuration, card, &RackModel::wdgSetResetDuration,
                            value);
        },
        card, value, factor);
}

double WDGReadTemp(uint32_t card) {
    return tracedCall(
        "WDGReadTemp",
        [&] { return cardCall(Function::WDGReadTemp, card, &RackModel::wdgReadTemp); }, card);
}

uint32_t WDGReadStatus(uint32_t card) {
    return tracedCall(
        "WDGReadStatus",
        [&] { return cardCall(Function::WDGReadStatus, card, &RackModel::wdgReadStatus); }, card);
}

uint32_t EmergencyReboot(void) {
    return tracedCall("EmergencyReboot", [&] {
        if (ReplayRack* replay = theReplay())
            return replay->call(Function::EmergencyReboot, 0);
        return theRack().emergencyReboot();
    });
}

uint16_t InPortB(uint32_t port) {
    return static_cast<uint16_t>(tracedCall(
        "InPortB",
        [&] {
            if (ReplayRack* replay = theReplay())
                return replay->call(Function::InPortB, port);
            return answered(theRack().inPortB(port));
        },
        port));
}

uint32_t OutPortB(uint32_t port, uint8_t value) {
    return tracedCall(
        "OutPortB",
        [&] {
            if (ReplayRack* replay = theReplay())
                return replay->call(Function::OutPortB, port);
            return theRack().outPortB(port, value);
        },
        port, uint32_t{value});
}

} // extern "C"

// The driver's C ABI over the simulated rack. Each call sets the calling thread's last-error
// code only when it fails, as Windows leaves the code alone on success, traces itself when
// tracing is on, and lets nothing thrown inside the rack out to its C caller.

#include "simrack/abi/LastErrorCode.h"
#include "simrack/abi/Trace.h"
#include "simrack/control/ProcessRack.h"
#include "simrack/description/NumberText.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>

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

// One for the process, whichever call failed.
std::atomic<bool> failureInsideReported{false};

// A call that failed inside the rack itself (memory ran out, no thread could be had, a fault
// of the rack's own) fails as a call does, with 0, and last error 8 for memory or 1359 for
// anything else; it is traced like any other call, and the first such failure of the process
// is told on standard error in one line. Nothing thrown reaches the C caller.
template <typename Result, typename... Arguments>
Result failedInside(CallersLastError& caller, const char* function, uint32_t code,
                    const char* reason, Arguments... arguments) noexcept {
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

// Runs a driver call's body, given the caller's last-error code and the function's name, and
// catches everything.
template <typename Result, typename Body, typename... Arguments>
Result guarded(const char* function, Body body, Arguments... arguments) noexcept {
    CallersLastError caller;
    try {
        return body(caller, function);
    } catch (const std::bad_alloc&) {
        return failedInside<Result>(caller, function, NORVAX_ERROR_NOT_ENOUGH_MEMORY,
                                    "out of memory", arguments...);
    } catch (const std::exception& error) {
        return failedInside<Result>(caller, function, NORVAX_ERROR_INTERNAL_ERROR, error.what(),
                                    arguments...);
    } catch (...) {
        return failedInside<Result>(caller, function, NORVAX_ERROR_INTERNAL_ERROR,
                                    "an exception that is not a std::exception", arguments...);
    }
}

} // namespace

extern "C" {

uint32_t GetNumCards(void) {
    return guarded<uint32_t>("GetNumCards", [&](CallersLastError& caller, const char* function) {
        return returnTraced(caller, function, answered(theRack().getNumCards()));
    });
}

uint32_t QueryCardInfo(uint32_t card, uint32_t* deviceId, uint32_t* base, uint32_t* nameSize,
                       char* name) {
    return guarded<uint32_t>(
        "QueryCardInfo",
        [&](CallersLastError& caller, const char* function) {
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
                    copied = bufferSize == 0
                                 ? 0
                                 : std::min<std::size_t>(query.name.size(), bufferSize - 1);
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
            return returnTracedWith(caller, function, query.call, outputs, card, bufferSize);
        },
        card, nameSize ? *nameSize : 0);
}

uint32_t WaitForIRQ(uint32_t card) {
    return guarded<uint32_t>(
        "WaitForIRQ",
        [&](CallersLastError& caller, const char* function) {
            return returnTraced(caller, function, theRack().waitForIrq(card), card);
        },
        card);
}

uint32_t COSWaitForIRQ(uint32_t card, uint32_t groups, uint8_t* buffer) {
    return guarded<uint32_t>(
        "COSWaitForIRQ",
        [&](CallersLastError& caller, const char* function) {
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
            return returnTracedWith(caller, function, outcome, outputs, card, groups);
        },
        card, groups);
}

uint32_t AbortRequest(uint32_t card) {
    return guarded<uint32_t>(
        "AbortRequest",
        [&](CallersLastError& caller, const char* function) {
            return returnTraced(caller, function, theRack().abortRequest(card), card);
        },
        card);
}

uint32_t WDGHandleIRQ(uint32_t card, uint32_t action) {
    return guarded<uint32_t>(
        "WDGHandleIRQ",
        [&](CallersLastError& caller, const char* function) {
            return returnTraced(caller, function, theRack().wdgHandleIrq(card, action), card,
                                action);
        },
        card, action);
}

uint32_t WDGInit(uint32_t card) {
    return guarded<uint32_t>(
        "WDGInit",
        [&](CallersLastError& caller, const char* function) {
            return returnTraced(caller, function, theRack().wdgInit(card), card);
        },
        card);
}

uint32_t WDGStart(uint32_t card) {
    return guarded<uint32_t>(
        "WDGStart",
        [&](CallersLastError& caller, const char* function) {
            return returnTraced(caller, function, theRack().wdgStart(card), card);
        },
        card);
}

uint32_t WDGStop(uint32_t card) {
    return guarded<uint32_t>(
        "WDGStop",
        [&](CallersLastError& caller, const char* function) {
            return returnTraced(caller, function, theRack().wdgStop(card), card);
        },
        card);
}

uint32_t WDGPet(uint32_t card) {
    return guarded<uint32_t>(
        "WDGPet",
        [&](CallersLastError& caller, const char* function) {
            return returnTraced(caller, function, theRack().wdgPet(card), card);
        },
        card);
}

// The rack takes the value of both settings as milliseconds; the factor only shows in the
// trace.
double WDGSetTimeout(uint32_t card, double value, double factor) {
    return guarded<double>(
        "WDGSetTimeout",
        [&](CallersLastError& caller, const char* function) {
            return returnTraced(caller, function, theRack().wdgSetTimeout(card, value), card, value,
                                factor);
        },
        card, value, factor);
}

double WDGSetResetDuration(uint32_t card, double value, double factor) {
    return guarded<double>(
        "WDGSetResetDuration",
        [&](CallersLastError& caller, const char* function) {
            return returnTraced(caller, function, theRack().wdgSetResetDuration(card, value), card,
                                value, factor);
        },
        card, value, factor);
}

double WDGReadTemp(uint32_t card) {
    return guarded<double>(
        "WDGReadTemp",
        [&](CallersLastError& caller, const char* function) {
            return returnTraced(caller, function, theRack().wdgReadTemp(card), card);
        },
        card);
}

uint32_t WDGReadStatus(uint32_t card) {
    return guarded<uint32_t>(
        "WDGReadStatus",
        [&](CallersLastError& caller, const char* function) {
            return returnTraced(caller, function, theRack().wdgReadStatus(card), card);
        },
        card);
}

uint32_t EmergencyReboot(void) {
    return guarded<uint32_t>("EmergencyReboot",
                             [&](CallersLastError& caller, const char* function) {
                                 return returnTraced(caller, function, theRack().emergencyReboot());
                             });
}

uint16_t InPortB(uint32_t port) {
    return guarded<uint16_t>(
        "InPortB",
        [&](CallersLastError& caller, const char* function) {
            return static_cast<uint16_t>(
                returnTraced(caller, function, answered(theRack().inPortB(port)), port));
        },
        port);
}

uint32_t OutPortB(uint32_t port, uint8_t value) {
    return guarded<uint32_t>(
        "OutPortB",
        [&](CallersLastError& caller, const char* function) {
            return returnTraced(caller, function, theRack().outPortB(port, value), port,
                                uint32_t{value});
        },
        port, uint32_t{value});
}

} // extern "C"

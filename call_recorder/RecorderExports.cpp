// The driver's C ABI in front of the real library (preloaded on Linux, NORVAX.dll beside the
// program on Windows): each call goes to the real
// function with its arguments unchanged, and its record (arguments, result, last-error code,
// out-values, times) to the recording. A wait also records its start, before it blocks.

#include "KeptLastError.h"
#include "LibraryIdentity.h"
#include "RealDriver.h"
#include "RecordQueue.h"
#include "RecordingFile.h"

#include "driver/NORVAX.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

using recorder::RecordQueue;
using recording::CallRecord;
using recording::Function;

namespace {

constexpr std::size_t defaultQueueCalls = 16384;
constexpr unsigned long long defaultMaxMegabytes = 1024;
constexpr unsigned long long maxMaxMegabytes = 1ull << 20;

struct Session {
    recorder::RealDriver real;
    RecordQueue* queue = nullptr; // none when nothing is recorded
};

std::atomic<RecordQueue*> startedQueue{nullptr};

std::size_t queueCalls() {
    const char* text = std::getenv("NORVAX_RECORD_QUEUE_CALLS");
    if (!text || !*text)
        return defaultQueueCalls;
    // Digits only, as NORVAX_RECORD_MAX_MB takes them: strtoull would take " 16" and "+5".
    unsigned long long calls = 0;
    const char* const end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, calls);
    if (error != std::errc() || at != end || calls < 2 || calls > (1u << 24)) {
        std::fprintf(stderr, "NORVAX_RECORD_QUEUE_CALLS: \"%s\" is not a number from 2 to %u\n",
                     text, 1u << 24);
        std::fflush(stderr);
        std::_Exit(2);
    }
    return static_cast<std::size_t>(calls);
}

std::uint64_t maxBytes() {
    const char* text = std::getenv("NORVAX_RECORD_MAX_MB");
    if (!text || !*text)
        return defaultMaxMegabytes << 20;
    unsigned long long megabytes = 0;
    const char* const end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, megabytes);
    if (error != std::errc() || at != end || megabytes < 1 || megabytes > maxMaxMegabytes) {
        std::fprintf(stderr, "NORVAX_RECORD_MAX_MB: \"%s\" is not a number from 1 to %llu\n", text,
                     maxMaxMegabytes);
        std::fflush(stderr);
        std::_Exit(2);
    }
    return megabytes << 20;
}

// The files a recording must never overwrite: the rack's own, and the driver it records.
std::vector<recorder::OtherFile> otherFiles(const std::string& libraryPath) {
    std::vector<recorder::OtherFile> others;
    const auto named = [&others](const char* variable, const char* what) {
        if (const char* path = std::getenv(variable); path && *path)
            others.push_back({path, what});
    };
    named("NORVAX_SIM_RACK", "the rack file (NORVAX_SIM_RACK)");
    named("NORVAX_SIM_REPLAY", "the recording replayed (NORVAX_SIM_REPLAY)");
    named("NORVAX_SIM_TRACE", "the trace (NORVAX_SIM_TRACE)");
    if (!libraryPath.empty())
        others.push_back({libraryPath, "the driver library"});
    const std::string own = recorder::recorderLibraryPath();
    if (!own.empty())
        others.push_back({own, "the recorder library"});
    return others;
}

// At the process's end: what is queued is written, then the closing line, and the writer is
// joined.
void closeRecording() {
    if (RecordQueue* queue = startedQueue.load())
        queue->close();
}

// Every setting is checked before the file is touched, and the file is emptied only once the
// queue is there to record into it. Whatever fails after the settings (no memory, say) leaves
// the calls to pass through unrecorded, and the file untouched.
RecordQueue* startRecording(const recorder::RealDriver& real) noexcept {
    try {
        const char* named = std::getenv("NORVAX_RECORD_FILE");
        if (!named || !*named) {
            std::fprintf(stderr, "norvax-record: NORVAX_RECORD_FILE is not set: calls pass "
                                 "through unrecorded\n");
            return nullptr;
        }
        const std::size_t calls = queueCalls();
        const std::uint64_t bytes = maxBytes();
        const std::string libraryPath = recorder::realLibraryPath(real);
        recorder::RecordingFile file = recorder::openRecordingFile(named, otherFiles(libraryPath));
        RecordQueue* queue = nullptr;
        try {
            queue = new RecordQueue(
                file, [libraryPath] { return recorder::identifyLibrary(libraryPath); }, calls,
                bytes);
        } catch (...) {
            ::close(file.fd);
            throw;
        }
        if (!recorder::emptyRecordingFile(file))
            recorder::refuseRecordingFile(file.path, "cannot empty it");
        startedQueue.store(queue);
        recorder::closeAtProcessEnd(closeRecording);
        return queue;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "norvax-record: cannot record: %s; calls pass through unrecorded\n",
                     error.what());
    } catch (...) {
        std::fprintf(stderr, "norvax-record: cannot record; calls pass through unrecorded\n");
    }
    return nullptr;
}

std::atomic<Session*> startedSession{nullptr};
// Held while the session starts, and across each fork: a child forked meanwhile would wait
// for ever for a start made by a thread it does not have.
std::mutex startMutex;

void lockStart() {
    startMutex.lock();
}

void unlockStart() {
    startMutex.unlock();
}

Session& session() {
    if (Session* started = startedSession.load(std::memory_order_acquire))
        return *started;
    const std::lock_guard lock(startMutex);
    if (Session* started = startedSession.load(std::memory_order_relaxed))
        return *started;
    // Never destroyed: a worker may still return from a wait while the process exits. Made
    // once, and left to pass the calls through when it cannot record.
    static Session started{recorder::findRealDriver(), nullptr};
    // A forked child records nothing: the recording is its parent's.
    if (!recorder::isForkedChild())
        started.queue = startRecording(started.real);
    startedSession.store(&started, std::memory_order_release);
    return started;
}

// At load, before any thread can call.
__attribute__((constructor)) void holdStartAcrossForks() {
    recorder::holdAcrossForks(lockStart, unlockStart);
}

std::uint32_t threadNumber() {
    static std::atomic<std::uint32_t> threads{0};
    thread_local const std::uint32_t number = ++threads;
    return number;
}

// Marks the call's start: a wait's with a begin line, so that a wait that never returns, and
// the order of concurrent waits and aborts, show in the recording.
void start(RecordQueue& queue, CallRecord& record) {
    if (recording::isWait(record.function)) {
        CallRecord begin = record;
        begin.isBegin = true;
        record.startUs = queue.push(std::move(begin));
    } else {
        record.startUs = queue.nowUs();
    }
}

// How every call goes: straight to the real function when nothing is recorded; else its
// record with the arguments (describe), its start, the call, the last-error code and the
// out-values (takeOutputs) at once after it, then the result.
template <typename Call, typename Describe, typename TakeOutputs>
auto recorded(Function function, Describe describe, Call call, TakeOutputs takeOutputs) {
    const recorder::KeptLastError callers;
    Session& current = session();
    RecordQueue* const queue = recorder::isForkedChild() ? nullptr : current.queue;
    if (!queue) {
        callers.restore();
        return call(current.real);
    }
    using Result = decltype(call(current.real));
    // Whatever fails in taking the record (no memory for it, say) fails only the record: the
    // call goes through, counted as lost.
    CallRecord record;
    bool taking = true;
    try {
        record.function = function;
        record.thread = threadNumber();
        describe(record);
        start(*queue, record);
    } catch (...) {
        taking = false;
        queue->countLost();
    }
    callers.restore();
    // The caller's own code, so that a replay tells the code the driver left from the one it
    // found and left alone.
    const std::uint32_t errorBefore = taking ? current.real.GetLastError() : 0;
    const Result result = call(current.real);
    const std::uint32_t lastError = current.real.GetLastError();
    if (taking) {
        try {
            record.lastError = lastError;
            record.errorBefore = errorBefore;
            // An out-value too large to record leaves the call unrecorded, and counted as lost.
            if (const std::size_t tooLarge = takeOutputs(record, result)) {
                queue->countTooLarge(tooLarge);
            } else {
                if constexpr (std::is_floating_point_v<Result>)
                    record.doubleResult = result;
                else
                    record.result = result;
                queue->push(std::move(record));
            }
        } catch (...) {
            queue->countLost();
        }
    }
    recorder::KeptLastError::set(lastError);
    return result;
}

const auto noOutputs = [](CallRecord&, auto) -> std::size_t {
    return 0;
};

// The calls of one argument, a card or a port.
template <typename Call>
auto oneArgumentCall(Function function, std::uint32_t argument, Call call) {
    return recorded(
        function, [argument](CallRecord& record) { record.arguments[0] = argument; }, call,
        noOutputs);
}

// The calls of two whole-number arguments: a card and an action, or a port and a byte.
template <typename Call>
auto twoArgumentCall(Function function, std::uint32_t first, std::uint32_t second, Call call) {
    return recorded(
        function,
        [=](CallRecord& record) {
            record.arguments[0] = first;
            record.arguments[1] = second;
        },
        call, noOutputs);
}

template <typename Call> auto plainCall(Function function, Call call) {
    return recorded(
        function, [](CallRecord&) {}, call, noOutputs);
}

template <typename Call>
auto settingCall(Function function, std::uint32_t card, double value, double factor, Call call) {
    return recorded(
        function,
        [=](CallRecord& record) {
            record.arguments[0] = card;
            record.doubleArguments[0] = value;
            record.doubleArguments[1] = factor;
        },
        call, noOutputs);
}

} // namespace

extern "C" {

uint32_t NORVAX_CALL GetNumCards(void) {
    return plainCall(Function::GetNumCards, [](auto& real) { return real.GetNumCards(); });
}

uint32_t NORVAX_CALL QueryCardInfo(uint32_t card, uint32_t* deviceId, uint32_t* base,
                                   uint32_t* nameSize, char* name) {
    const auto describe = [&](CallRecord& record) {
        record.arguments[0] = card;
        record.hasNameBufferSize = nameSize != nullptr;
        record.arguments[1] = nameSize ? *nameSize : 0;
    };
    // What the caller's variables hold after the call, written by the library or not: that is
    // what the caller goes on with.
    const auto takeOutputs = [&](CallRecord& record, uint32_t) -> std::size_t {
        if ((record.hasDeviceId = deviceId != nullptr))
            record.deviceId = *deviceId;
        if ((record.hasBase = base != nullptr))
            record.base = *base;
        if ((record.hasNameSize = nameSize != nullptr))
            record.nameSize = *nameSize;
        if (name && nameSize && record.arguments[1] != 0) {
            // The bytes up to the size answered, never beyond the buffer.
            const std::size_t bytes = std::min(record.arguments[1], *nameSize);
            if (bytes > recording::maxRecordedBytes)
                return bytes;
            record.hasBytes = true;
            record.bytes.assign(name, bytes);
        }
        return 0;
    };
    return recorded(
        Function::QueryCardInfo, describe,
        [&](auto& real) { return real.QueryCardInfo(card, deviceId, base, nameSize, name); },
        takeOutputs);
}

uint32_t NORVAX_CALL WaitForIRQ(uint32_t card) {
    return oneArgumentCall(Function::WaitForIRQ, card,
                           [=](auto& real) { return real.WaitForIRQ(card); });
}

uint32_t NORVAX_CALL COSWaitForIRQ(uint32_t card, uint32_t groups, uint8_t* buffer) {
    const auto describe = [=](CallRecord& record) {
        record.arguments[0] = card;
        record.arguments[1] = groups;
    };
    const auto takeOutputs = [=](CallRecord& record, uint32_t result) -> std::size_t {
        const std::size_t bytes = std::size_t{groups} * 3;
        if (result == 0 || !buffer)
            return 0;
        if (bytes > recording::maxRecordedBytes)
            return bytes;
        record.hasBytes = true;
        record.bytes.assign(reinterpret_cast<const char*>(buffer), bytes);
        return 0;
    };
    return recorded(
        Function::COSWaitForIRQ, describe,
        [=](auto& real) { return real.COSWaitForIRQ(card, groups, buffer); }, takeOutputs);
}

uint32_t NORVAX_CALL AbortRequest(uint32_t card) {
    return oneArgumentCall(Function::AbortRequest, card,
                           [=](auto& real) { return real.AbortRequest(card); });
}

uint32_t NORVAX_CALL WDGHandleIRQ(uint32_t card, uint32_t action) {
    return twoArgumentCall(Function::WDGHandleIRQ, card, action,
                           [=](auto& real) { return real.WDGHandleIRQ(card, action); });
}

uint32_t NORVAX_CALL WDGInit(uint32_t card) {
    return oneArgumentCall(Function::WDGInit, card, [=](auto& real) { return real.WDGInit(card); });
}

uint32_t NORVAX_CALL WDGStart(uint32_t card) {
    return oneArgumentCall(Function::WDGStart, card,
                           [=](auto& real) { return real.WDGStart(card); });
}

uint32_t NORVAX_CALL WDGStop(uint32_t card) {
    return oneArgumentCall(Function::WDGStop, card, [=](auto& real) { return real.WDGStop(card); });
}

uint32_t NORVAX_CALL WDGPet(uint32_t card) {
    return oneArgumentCall(Function::WDGPet, card, [=](auto& real) { return real.WDGPet(card); });
}

double NORVAX_CALL WDGSetTimeout(uint32_t card, double value, double factor) {
    return settingCall(Function::WDGSetTimeout, card, value, factor,
                       [=](auto& real) { return real.WDGSetTimeout(card, value, factor); });
}

double NORVAX_CALL WDGSetResetDuration(uint32_t card, double value, double factor) {
    return settingCall(Function::WDGSetResetDuration, card, value, factor,
                       [=](auto& real) { return real.WDGSetResetDuration(card, value, factor); });
}

double NORVAX_CALL WDGReadTemp(uint32_t card) {
    return oneArgumentCall(Function::WDGReadTemp, card,
                           [=](auto& real) { return real.WDGReadTemp(card); });
}

uint32_t NORVAX_CALL WDGReadStatus(uint32_t card) {
    return oneArgumentCall(Function::WDGReadStatus, card,
                           [=](auto& real) { return real.WDGReadStatus(card); });
}

uint32_t NORVAX_CALL EmergencyReboot(void) {
    return plainCall(Function::EmergencyReboot, [](auto& real) { return real.EmergencyReboot(); });
}

uint16_t NORVAX_CALL InPortB(uint32_t port) {
    return oneArgumentCall(Function::InPortB, port, [=](auto& real) { return real.InPortB(port); });
}

uint32_t NORVAX_CALL OutPortB(uint32_t port, uint8_t value) {
    return twoArgumentCall(Function::OutPortB, port, value,
                           [=](auto& real) { return real.OutPortB(port, value); });
}

} // extern "C"

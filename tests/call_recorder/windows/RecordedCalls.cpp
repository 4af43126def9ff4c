// Driver calls through whichever NORVAX.dll the loader finds beside the program: the rack's,
// or the recorder standing in front of it. Each call is printed as a recording keeps it
// (arguments, result, last-error code, out-values), so that a run over the rack, a run over
// the recorder, and the recording read back can be compared line for line.
//
//   recorded_calls calls       the table of calls, over a rack of RecordedUnderWine.sh
//   recorded_calls read FILE   the recorded library's size and hash, then the recorded calls
//   recorded_calls before FILE how many of the recorded calls found the code set before them
//   recorded_calls system CMD  GetNumCards, the command run with system(), GetNumCards

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include "CallRecord.h"
#include "RecordingReader.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using recording::CallRecord;
using recording::Function;

namespace {

constexpr uint32_t genericCard = 0;
constexpr uint32_t cosCard = 1;
constexpr uint32_t watchdogCard = 2;
constexpr uint32_t failingCard = 3;
constexpr uint32_t noSuchCard = 77;
// Set before each call, so that a call that succeeds shows it left the code alone.
constexpr DWORD primedError = 4321;

std::string hex(const std::string& bytes) {
    std::string text;
    char digits[3];
    for (const char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(byte));
        text += digits;
    }
    return text;
}

std::string line(const CallRecord& call) {
    std::string text(recording::functionName(call.function));
    text += " args=" + std::to_string(call.arguments[0]) + "," + std::to_string(call.arguments[1]);
    if (recording::takesDoubles(call.function))
        text += "," + recording::doubleText(call.doubleArguments[0]) + "," +
                recording::doubleText(call.doubleArguments[1]);
    if (recording::answersDouble(call.function))
        text += " result=" + recording::doubleText(call.doubleResult);
    else
        text += " result=" + std::to_string(call.result);
    text += " last_error=" + std::to_string(call.lastError);
    if (call.hasDeviceId)
        text += " id=" + std::to_string(call.deviceId);
    if (call.hasBase)
        text += " base=" + std::to_string(call.base);
    if (call.hasNameSize)
        text += " size=" + std::to_string(call.nameSize);
    if (call.hasBytes)
        text += " bytes=" + hex(call.bytes);
    return text;
}

CallRecord callOf(Function function, uint32_t first = 0, uint32_t second = 0) {
    CallRecord call;
    call.function = function;
    call.arguments[0] = first;
    call.arguments[1] = second;
    ::SetLastError(primedError);
    return call;
}

void show(CallRecord& call, uint32_t result) {
    call.lastError = ::GetLastError();
    call.result = result;
    std::printf("%s\n", line(call).c_str());
}

void showDouble(CallRecord& call, double result) {
    call.lastError = ::GetLastError();
    call.doubleResult = result;
    std::printf("%s\n", line(call).c_str());
}

void query(uint32_t card, uint32_t bufferSize, bool nullIdentifier) {
    uint32_t deviceId = 0xDDDDDDDD;
    uint32_t base = 0xBBBBBBBB;
    uint32_t nameSize = bufferSize;
    char name[64];
    std::memset(name, 0x5A, sizeof name);
    CallRecord call = callOf(Function::QueryCardInfo, card, bufferSize);
    const uint32_t result =
        QueryCardInfo(card, nullIdentifier ? nullptr : &deviceId, &base, &nameSize, name);
    const DWORD lastError = ::GetLastError();
    call.hasDeviceId = !nullIdentifier;
    call.deviceId = nullIdentifier ? 0 : deviceId;
    call.hasBase = call.hasNameSize = true;
    call.base = base;
    call.nameSize = nameSize;
    if (bufferSize != 0) {
        call.hasBytes = true;
        call.bytes.assign(name, std::min(bufferSize, nameSize));
    }
    ::SetLastError(lastError);
    show(call, result);
}

void cosWait(uint32_t card, uint32_t groups, bool nullBuffer) {
    uint8_t buffer[12];
    std::memset(buffer, 0xEE, sizeof buffer);
    CallRecord call = callOf(Function::COSWaitForIRQ, card, groups);
    const uint32_t result = COSWaitForIRQ(card, groups, nullBuffer ? nullptr : buffer);
    const DWORD lastError = ::GetLastError();
    if (result != 0 && !nullBuffer) {
        call.hasBytes = true;
        call.bytes.assign(reinterpret_cast<const char*>(buffer), std::size_t{groups} * 3);
    }
    ::SetLastError(lastError);
    show(call, result);
}

template <typename Call> void oneCard(Function function, uint32_t card, Call call) {
    CallRecord record = callOf(function, card);
    show(record, call(card));
}

void setting(Function function, uint32_t card, double value, double factor,
             double(NORVAX_CALL* set)(uint32_t, double, double)) {
    CallRecord call = callOf(function, card);
    call.doubleArguments[0] = value;
    call.doubleArguments[1] = factor;
    showDouble(call, set(card, value, factor));
}

int runCalls() {
    // The first call, which brings the driver up (and the recorder's DLL loading with it).
    CallRecord count = callOf(Function::GetNumCards);
    show(count, GetNumCards());
    query(genericCard, sizeof(char[64]), false);
    query(cosCard, 5, false);      // the name cut to the buffer
    query(genericCard, 0, false);  // no room for a name
    query(failingCard, 64, false); // the card does not answer
    query(noSuchCard, 64, false);
    query(genericCard, 64, true); // a null pointer
    oneCard(Function::WaitForIRQ, noSuchCard, [](uint32_t card) { return WaitForIRQ(card); });
    cosWait(genericCard, 1, false); // not a change-of-state card
    cosWait(cosCard, 1, true);      // a null buffer
    cosWait(noSuchCard, 2, false);
    oneCard(Function::AbortRequest, genericCard, [](uint32_t card) { return AbortRequest(card); });
    CallRecord handle = callOf(Function::WDGHandleIRQ, watchdogCard, 2);
    show(handle, WDGHandleIRQ(watchdogCard, 2));
    // A wait while the card has a request pending, then that request ended.
    oneCard(Function::WaitForIRQ, watchdogCard, [](uint32_t card) { return WaitForIRQ(card); });
    oneCard(Function::AbortRequest, watchdogCard, [](uint32_t card) { return AbortRequest(card); });
    CallRecord handleGeneric = callOf(Function::WDGHandleIRQ, genericCard, 3);
    show(handleGeneric, WDGHandleIRQ(genericCard, 3));
    oneCard(Function::WDGInit, watchdogCard, [](uint32_t card) { return WDGInit(card); });
    oneCard(Function::WDGInit, genericCard, [](uint32_t card) { return WDGInit(card); });
    oneCard(Function::WDGStart, watchdogCard, [](uint32_t card) { return WDGStart(card); });
    oneCard(Function::WDGPet, watchdogCard, [](uint32_t card) { return WDGPet(card); });
    oneCard(Function::WDGStop, watchdogCard, [](uint32_t card) { return WDGStop(card); });
    oneCard(Function::WDGStop, noSuchCard, [](uint32_t card) { return WDGStop(card); });
    setting(Function::WDGSetTimeout, watchdogCard, 2000.0, 2.08333, WDGSetTimeout);
    setting(Function::WDGSetTimeout, watchdogCard, -0.0, 2.08333, WDGSetTimeout);
    setting(Function::WDGSetResetDuration, watchdogCard, 1.0, 2.08333, WDGSetResetDuration);
    CallRecord temperature = callOf(Function::WDGReadTemp, watchdogCard);
    showDouble(temperature, WDGReadTemp(watchdogCard)); // 0.1, not exact in binary
    CallRecord noTemperature = callOf(Function::WDGReadTemp, genericCard);
    showDouble(noTemperature, WDGReadTemp(genericCard));
    oneCard(Function::WDGReadStatus, watchdogCard,
            [](uint32_t card) { return WDGReadStatus(card); });
    oneCard(Function::WDGReadStatus, genericCard,
            [](uint32_t card) { return WDGReadStatus(card); });
    CallRecord reboot = callOf(Function::EmergencyReboot);
    show(reboot, EmergencyReboot()); // refused by the rack
    oneCard(Function::InPortB, 0x61, [](uint32_t port) { return uint32_t{InPortB(port)}; });
    oneCard(Function::InPortB, 0x2C0, [](uint32_t port) { return uint32_t{InPortB(port)}; });
    CallRecord out = callOf(Function::OutPortB, 0x2CB, 0xFF);
    show(out, OutPortB(0x2CB, 0xFF));
    return 0;
}

int runRead(const char* path) {
    try {
        const recording::Recording recorded = recording::readRecording(path);
        std::printf("library size=%llu sha256=%s lost=%llu\n",
                    static_cast<unsigned long long>(recorded.library.size.value_or(0)),
                    recorded.library.sha256.value_or("none").c_str(),
                    static_cast<unsigned long long>(recorded.lost));
        for (const CallRecord& call : recorded.calls)
            std::printf("%s\n", line(call).c_str());
        return 0;
    } catch (const recording::RecordingError& error) {
        std::fprintf(stderr, "%s: %s\n", path, error.what());
        return 2;
    }
}

int runBefore(const char* path) {
    try {
        const recording::Recording recorded = recording::readRecording(path);
        const auto found =
            std::count_if(recorded.calls.begin(), recorded.calls.end(),
                          [](const CallRecord& call) { return call.errorBefore == primedError; });
        std::printf("error_before=%lu in %ld of %zu calls\n",
                    static_cast<unsigned long>(primedError), static_cast<long>(found),
                    recorded.calls.size());
        return 0;
    } catch (const recording::RecordingError& error) {
        std::fprintf(stderr, "%s: %s\n", path, error.what());
        return 2;
    }
}

int runSystem(const char* command) {
    GetNumCards();
    std::fflush(stdout);
    const int status = std::system(command);
    GetNumCards();
    std::printf("status %d\n", status);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "calls")
        return runCalls();
    if (mode == "read" && argc > 2)
        return runRead(argv[2]);
    if (mode == "before" && argc > 2)
        return runBefore(argv[2]);
    if (mode == "system" && argc > 2)
        return runSystem(argv[2]);
    std::fprintf(stderr, "usage: recorded_calls calls | read FILE | before FILE | system CMD\n");
    return 2;
}

// Makes every driver call of a table once, over a rack set up for each case, and prints what
// each returned: result, last-error code and out-values, byte for byte. The recorder tests run
// it with and without the recorder and compare, and compare the recording with it.
//
//   recorder_calls table      the table; one line per case
//   recorder_calls flood N    N calls of WDGReadStatus; prints N
//   recorder_calls abort [MS] a wait on one thread ended by AbortRequest on another, MS ms
//                             after it is pending; with MS, also how long the wait took
//                             around the call, in microseconds
//   recorder_calls waits N [timed]  N calls of WaitForIRQ(0); prints how many answered
//                             nonzero; timed: also the microseconds from the first one's
//                             return to the last one's, which leave the rack's start out
//   recorder_calls hugename [N]  a query into a buffer of N bytes (100000 when not given)
//                                that answers a name of N bytes
//   recorder_calls diverge    calls a small recording answers otherwise (ReplayTimingTest),
//                             then serves the control channel until standard input closes
//   recorder_calls control LINE...   prints the control channel's reply to each line

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include "support/TestRacks.h"

#include "simrack/control/ControlCommands.h"
#include "simrack/control/RackControl.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t genericCard = 0;
constexpr uint32_t cosCard = 1;
constexpr uint32_t watchdogCard = 2;
constexpr uint32_t failingCard = 3;
constexpr uint32_t faultyNameCard = 4;
constexpr uint32_t noSuchCard = 77;
// Left by a failed call before each case, so that a case that succeeds shows it left the code
// alone.
constexpr uint32_t primedError = NORVAX_ERROR_DEVICE_NOT_CONNECTED;

simrack::RackDescription tableRack(bool rebootSucceeds) {
    simrack::RackDescription rack;
    rack.rebootSucceeds = rebootSucceeds;
    simrack::CardDescription generic = testracks::card("Counter card", 0x300, 0x2F10);
    simrack::CardDescription cos = testracks::card("Input card \xC3\xA9\x01", 0x2C0, 0x1A40);
    cos.inputs = {1, 2, 3, 4, 5, 6};
    simrack::CardDescription watchdog = testracks::card("Watchdog card", 0x340, 0x3B20);
    watchdog.temperature = 0.1;
    watchdog.status = 0xA3;
    simrack::CardDescription failing = testracks::card("Failing card", 0x360, 0x2F11);
    failing.queryFails = true;
    simrack::CardDescription faulty = testracks::card("Faulty name", 0x380, 0x2F12);
    faulty.reportedNameSize = 300;
    rack.cards = {generic, cos, watchdog, failing, faulty};
    return rack;
}

std::string hex(const void* data, std::size_t size) {
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<const uint8_t*>(data)[i]);
        text += digits;
    }
    return text;
}

std::string bitsOf(double value) {
    return hex(&value, sizeof value);
}

struct Case {
    const char* name;
    std::function<void()> setUp;
    // The call, and what it left in its out-values, as text.
    std::function<std::string()> call;
};

std::string numberResult(uint32_t result) {
    return std::to_string(result);
}

std::string queryCall(uint32_t card, uint32_t bufferSize, bool nullIdentifier) {
    uint32_t deviceId = 0xDDDDDDDD;
    uint32_t base = 0xBBBBBBBB;
    uint32_t nameSize = bufferSize;
    std::vector<char> name(512, '\x5A');
    const uint32_t result =
        QueryCardInfo(card, nullIdentifier ? nullptr : &deviceId, &base, &nameSize, name.data());
    return numberResult(result) + " id=" + std::to_string(deviceId) +
           " base=" + std::to_string(base) + " size=" + std::to_string(nameSize) +
           " name=" + hex(name.data(), name.size());
}

std::string cosCall(uint32_t card, uint32_t groups) {
    uint8_t buffer[12];
    std::memset(buffer, 0xEE, sizeof buffer);
    const uint32_t result = COSWaitForIRQ(card, groups, buffer);
    return numberResult(result) + " data=" + hex(buffer, sizeof buffer);
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"GetNumCards",
         {},
         [] {
             return numberResult(GetNumCards());
         }},
        {"GetNumCards faulty count", [] { simrack::setReportedCardCount(9); },
         [] {
             return numberResult(GetNumCards());
         }},
        {"QueryCardInfo",
         {},
         [] {
             return queryCall(genericCard, 256, false);
         }},
        {"QueryCardInfo name with bytes above 0x7F",
         {},
         [] {
             return queryCall(cosCard, 256, false);
         }},
        {"QueryCardInfo name cut to the buffer",
         {},
         [] {
             return queryCall(genericCard, 5, false);
         }},
        {"QueryCardInfo buffer of 0",
         {},
         [] {
             return queryCall(genericCard, 0, false);
         }},
        {"QueryCardInfo query fails",
         {},
         [] {
             return queryCall(failingCard, 256, false);
         }},
        {"QueryCardInfo name size beyond the buffer",
         {},
         [] {
             return queryCall(faultyNameCard, 8, false);
         }},
        {"QueryCardInfo no such card",
         {},
         [] {
             return queryCall(noSuchCard, 256, false);
         }},
        {"QueryCardInfo null pointer",
         {},
         [] {
             return queryCall(genericCard, 256, true);
         }},
        {"WaitForIRQ latched", [] { simrack::raiseInterrupt(genericCard); },
         [] {
             return numberResult(WaitForIRQ(genericCard));
         }},
        {"WaitForIRQ driver failure", [] { simrack::failWait(genericCard, 31); },
         [] {
             return numberResult(WaitForIRQ(genericCard));
         }},
        {"WaitForIRQ pending already", [] { WDGHandleIRQ(watchdogCard, 2); },
         [] {
             return numberResult(WaitForIRQ(watchdogCard));
         }},
        {"WaitForIRQ no such card",
         {},
         [] {
             return numberResult(WaitForIRQ(noSuchCard));
         }},
        {"COSWaitForIRQ two groups",
         [] {
             simrack::setInputs(cosCard, {9, 8, 7, 6, 5, 4});
         },
         [] {
             return cosCall(cosCard, 2);
         }},
        {"COSWaitForIRQ more groups than the card",
         [] {
             simrack::setInputs(cosCard, {1, 1, 1, 2, 2, 2});
         },
         [] {
             return cosCall(cosCard, 4);
         }},
        {"COSWaitForIRQ generic card",
         {},
         [] {
             return cosCall(genericCard, 1);
         }},
        {"COSWaitForIRQ no groups",
         {},
         [] {
             return cosCall(cosCard, 0);
         }},
        {"COSWaitForIRQ null buffer",
         {},
         [] {
             return numberResult(COSWaitForIRQ(cosCard, 1, nullptr));
         }},
        {"AbortRequest pending", [] { WDGHandleIRQ(watchdogCard, 1); },
         [] {
             return numberResult(AbortRequest(watchdogCard));
         }},
        {"AbortRequest nothing pending",
         {},
         [] {
             return numberResult(AbortRequest(genericCard));
         }},
        {"WDGHandleIRQ",
         {},
         [] {
             return numberResult(WDGHandleIRQ(watchdogCard, 3));
         }},
        {"WDGHandleIRQ generic card",
         {},
         [] {
             return numberResult(WDGHandleIRQ(genericCard, 3));
         }},
        {"WDGInit",
         {},
         [] {
             return numberResult(WDGInit(watchdogCard));
         }},
        {"WDGInit generic card",
         {},
         [] {
             return numberResult(WDGInit(genericCard));
         }},
        {"WDGStart",
         {},
         [] {
             return numberResult(WDGStart(watchdogCard));
         }},
        {"WDGPet",
         {},
         [] {
             return numberResult(WDGPet(watchdogCard));
         }},
        {"WDGStop",
         {},
         [] {
             return numberResult(WDGStop(watchdogCard));
         }},
        {"WDGStop no such card",
         {},
         [] {
             return numberResult(WDGStop(noSuchCard));
         }},
        {"WDGSetTimeout",
         {},
         [] {
             return bitsOf(WDGSetTimeout(watchdogCard, 2000.0, 2.08333));
         }},
        {"WDGSetTimeout not above 0",
         {},
         [] {
             return bitsOf(WDGSetTimeout(watchdogCard, -0.0, 2.08333));
         }},
        {"WDGSetResetDuration",
         {},
         [] {
             return bitsOf(WDGSetResetDuration(watchdogCard, 1.0, 2.08333));
         }},
        {"WDGReadTemp inexact double",
         {},
         [] {
             return bitsOf(WDGReadTemp(watchdogCard));
         }},
        {"WDGReadTemp smallest subnormal", [] { simrack::setTemperature(watchdogCard, 4.9e-324); },
         [] {
             return bitsOf(WDGReadTemp(watchdogCard));
         }},
        {"WDGReadTemp generic card",
         {},
         [] {
             return bitsOf(WDGReadTemp(genericCard));
         }},
        {"WDGReadStatus", [] { simrack::setStatus(watchdogCard, 0xFFFFFFFF); },
         [] {
             return numberResult(WDGReadStatus(watchdogCard));
         }},
        {"WDGReadStatus generic card",
         {},
         [] {
             return numberResult(WDGReadStatus(genericCard));
         }},
        {"EmergencyReboot",
         {},
         [] {
             return numberResult(EmergencyReboot());
         }},
        {"EmergencyReboot refused", [] { simrack::installRack(tableRack(false)); },
         [] {
             return numberResult(EmergencyReboot());
         }},
        {"InPortB port driver probe",
         {},
         [] {
             return numberResult(InPortB(0x61));
         }},
        {"InPortB watchdog running bit",
         {},
         [] {
             return numberResult(InPortB(0x344));
         }},
        {"InPortB set to 0xFFFF", [] { simrack::setPort(0x2C0, 0xFFFF); },
         [] {
             return numberResult(InPortB(0x2C0));
         }},
        {"OutPortB",
         {},
         [] {
             return numberResult(OutPortB(0x2CB, 0xFF));
         }},
    };
    return table;
}

int runTable() {
    for (const Case& entry : cases()) {
        simrack::installRack(tableRack(true));
        if (entry.setUp)
            entry.setUp();
        AbortRequest(noSuchCard); // primes the last-error code
        const std::string outcome = entry.call();
        std::printf("%s\t%s\tlast_error=%u\n", entry.name, outcome.c_str(), GetLastError());
    }
    return 0;
}

int runFlood(unsigned long calls) {
    simrack::installRack(tableRack(true));
    for (unsigned long i = 0; i < calls; ++i)
        WDGReadStatus(watchdogCard);
    std::printf("%lu\n", calls);
    return 0;
}

int runAbort(std::optional<unsigned long> afterMs) {
    simrack::installRack(tableRack(true));
    uint32_t result = 7;
    std::chrono::steady_clock::duration took{};
    std::thread waiter([&result, &took] {
        const auto start = std::chrono::steady_clock::now();
        result = WaitForIRQ(genericCard);
        took = std::chrono::steady_clock::now() - start;
    });
    if (!simrack::awaitPendingRequest(genericCard, 10000))
        return 1;
    if (afterMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(*afterMs));
    AbortRequest(genericCard);
    waiter.join();
    if (afterMs)
        std::printf("%u %lld\n", result,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    else
        std::printf("%u\n", result);
    return 0;
}

int runWaits(unsigned long calls, bool timed) {
    unsigned long interrupts = 0;
    std::chrono::steady_clock::time_point firstReturned;
    for (unsigned long i = 0; i < calls; ++i) {
        interrupts += WaitForIRQ(genericCard) != 0;
        if (i == 0)
            firstReturned = std::chrono::steady_clock::now();
    }
    if (timed)
        std::printf("%lu %lld\n", interrupts,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - firstReturned)
                                               .count()));
    else
        std::printf("%lu\n", interrupts);
    return 0;
}

int runHugeName(uint32_t bytes) {
    simrack::RackDescription rack = tableRack(true);
    rack.cards[faultyNameCard].name = std::string(1000, 'N');
    rack.cards[faultyNameCard].reportedNameSize = bytes;
    simrack::installRack(rack);
    uint32_t deviceId = 0;
    uint32_t base = 0;
    uint32_t nameSize = bytes;
    std::vector<char> name(nameSize);
    const uint32_t result = QueryCardInfo(faultyNameCard, &deviceId, &base, &nameSize, name.data());
    std::printf("%u %u\n", result, nameSize);
    return 0;
}

// Never recorded: InPortB(0x61) once and WDGInit(2) four times; recorded once, answered
// three times: WDGPet(0); as recorded: WDGPet(1).
int runDiverging() {
    InPortB(0x61);
    for (int i = 0; i < 3; ++i)
        WDGPet(0);
    for (int i = 0; i < 4; ++i)
        WDGInit(2);
    WDGPet(1);
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

int runControl(int argc, char** argv) {
    for (int i = 2; i < argc; ++i)
        std::printf("%s\n", simrack::executeCommand(argv[i]).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "table")
        return runTable();
    if (mode == "flood" && argc > 2)
        return runFlood(std::strtoul(argv[2], nullptr, 10));
    if (mode == "abort")
        return runAbort(argc > 2 ? std::optional<unsigned long>(std::strtoul(argv[2], nullptr, 10))
                                 : std::nullopt);
    if (mode == "waits" && argc > 2)
        return runWaits(std::strtoul(argv[2], nullptr, 10),
                        argc > 3 && std::string(argv[3]) == "timed");
    if (mode == "control")
        return runControl(argc, argv);
    if (mode == "hugename")
        return runHugeName(argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10))
                                    : 100000);
    if (mode == "diverge")
        return runDiverging();
    std::fprintf(stderr, "usage: recorder_calls table | flood N | abort [MS] | waits N [timed] | "
                         "hugename [N] | diverge | control LINE...\n");
    return 2;
}

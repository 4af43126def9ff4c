// Each operation of the rack, on two threads at once, raced against AbortRequest for every
// card and against the rack being replaced (which ends every pending request): under
// ThreadSanitizer an operation that reads or writes the rack without its lock is reported,
// and in every build each call must give one of its own answers, and the rack must be left
// with no request pending.

#include "RackTestSupport.h"
#include "simrack/control/ControlCommands.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace {

using namespace racktest;

// Must equal the number of cards that quietRack installs: the GetNumCards case compares with it,
// and card numbers are taken modulo it.
constexpr uint32_t cards = 4; // of the quiet rack
// With i from 0 to 149 taken modulo 4, each calling thread uses cards 0 and 1 38 times and cards 2
// and 3 37 times.
constexpr int callsPerThread = 150;

// One call of the operation on a card; false when its answer is none it may give.
using Operation = std::function<bool(uint32_t card)>;

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct RaceCase {
    const char* name;
    Operation operation;
};

// Found by GoogleTest through argument-dependent lookup. Without it a failure would print the
// bytes of the struct instead of the operation's name.
void PrintTo(const RaceCase& c, std::ostream* out) {
    *out << c.name;
}

// A driver call that answers nonzero, or zero with one of these last-error codes.
Operation call(std::function<uint32_t(uint32_t card)> driverCall, std::set<uint32_t> errors) {
    // Both are captured by copy, because the returned Operation lives in the parameter table long
    // after these arguments are gone.
    return [driverCall, errors](uint32_t card) {
        // The last error is read only after a zero, on the calling thread and before any other
        // driver call. With an empty set every zero counts as wrong, as for QueryCardInfo.
        return driverCall(card) != 0 || errors.count(GetLastError()) == 1;
    };
}

// A control call that returns, or refuses a card that is not of its kind.
Operation control(std::function<void(uint32_t card)> controlCall, std::set<uint32_t> refused) {
    // Captured by copy for the same reason as in call. A call that returns passes for any card,
    // even one listed in refused.
    return [controlCall, refused](uint32_t card) {
        try {
            controlCall(card);
            return true;
        } catch (const std::invalid_argument&) {
            // Only std::invalid_argument counts as a refusal. Another exception type would leave
            // the calling thread's function and terminate the test program.
            return refused.count(card) == 1;
        }
    };
}

// Card numbers follow from quietRack, where only card 3 is a watchdog.
const std::set<uint32_t> notWatchdog = {0, 1, 2};
const std::set<uint32_t> notCos = {0, 3};
// Ended by the abort or by the new rack, or refused while the other thread's request pends.
const std::set<uint32_t> waitEnds = {NORVAX_ERROR_ABORTED, NORVAX_ERROR_PENDING};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one RackTest already has.
class RackRaceTest : public RackTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(RackRaceTest, GivesItsOwnAnswersWhileCardsAreAbortedAndTheRackReplaced) {
    // Both atomics are shared by several threads. Wrong answers are only counted there and are
    // asserted once, after the joins.
    std::atomic<bool> racing{true};
    std::atomic<int> wrongAnswers{0};
    // The quiet rack raises no interrupts by itself, so a blocked wait ends only through this
    // thread or the replacing one. The result is ignored, since a card may have nothing pending.
    std::thread aborting([&racing] {
        while (racing) {
            for (uint32_t card = 0; card < cards; ++card)
                AbortRequest(card);
        }
    });
    // Each new rack equals the old one, so answers such as four cards or a temperature of 40.0
    // hold whichever rack a call meets.
    std::thread replacing([&racing] {
        while (racing) {
            simrack::installRack(quietRack());
            std::this_thread::yield();
        }
    });
    // Two callers run the same operation over the same sequence of cards, so they also race each
    // other, which is why waits may answer NORVAX_ERROR_PENDING.
    std::vector<std::thread> calling;
    for (int thread = 0; thread < 2; ++thread) {
        calling.emplace_back([&wrongAnswers] {
            for (int i = 0; i < callsPerThread; ++i) {
                if (!GetParam().operation(static_cast<uint32_t>(i) % cards))
                    ++wrongAnswers;
            }
        });
    }
    // The callers are joined while the other two threads still run. If racing were cleared first,
    // a caller blocked in a wait could have nobody left to end it, and this join would hang.
    for (std::thread& thread : calling)
        thread.join();
    racing = false;
    aborting.join();
    replacing.join();
    EXPECT_EQ(wrongAnswers, 0);
    // Every thread has been joined, so nothing can register a new request between the abort and
    // the check of the same card.
    for (uint32_t card = 0; card < cards; ++card) {
        AbortRequest(card);
        EXPECT_EQ(stateOf(card).pending, simrack::PendingRequest::None) << card;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RackRaceTest,
    ::testing::Values(
        RaceCase{"GetNumCards", [](uint32_t) { return GetNumCards() == cards; }},
        RaceCase{"QueryCardInfo", call(
                                      [](uint32_t card) {
                                          // size gives the length of name, so the two have to
                                          // change together.
                                          uint32_t id = 0, base = 0, size = 256;
                                          char name[256];
                                          return QueryCardInfo(card, &id, &base, &size, name);
                                      },
                                      {})},
        RaceCase{"WaitForIRQ", call(WaitForIRQ, waitEnds)},
        RaceCase{"COSWaitForIRQ", call(
                                      [](uint32_t card) {
                                          // Room for the two groups asked for, at three bytes
                                          // each. Every card is asked for two groups, whatever its
                                          // kind, so NORVAX_ERROR_NOT_SUPPORTED is among the
                                          // accepted answers.
                                          uint8_t data[6];
                                          return COSWaitForIRQ(card, 2, data);
                                      },
                                      {NORVAX_ERROR_ABORTED, NORVAX_ERROR_PENDING,
                                       NORVAX_ERROR_NOT_SUPPORTED})},
        RaceCase{"AbortRequest", call(AbortRequest, {NORVAX_ERROR_NOT_FOUND})},
        RaceCase{"WDGHandleIRQ",
                 call([](uint32_t card) { return WDGHandleIRQ(card, 3); },
                      {NORVAX_ERROR_PENDING, NORVAX_ERROR_NOT_SUPPORTED})},
        RaceCase{"WDGInitStartPetStop", call(
                                            [](uint32_t card) {
                                                // The operator & makes all four calls even when one
                                                // answers zero, where && would skip the rest and
                                                // leave them out of the race.
                                                return WDGInit(card) & WDGStart(card) &
                                                       WDGPet(card) & WDGStop(card);
                                            },
                                            {NORVAX_ERROR_NOT_SUPPORTED})},
        RaceCase{"WDGSetTimeoutAndResetDuration", call(
                                                      [](uint32_t card) {
                                                          // Here && stops at the first zero, so the last error
                                                          // that call then reads belongs to the driver call
                                                          // that failed.
                                                          return static_cast<uint32_t>(
                                                              WDGSetTimeout(card, 5, 1) != 0 &&
                                                              WDGSetResetDuration(card, 2, 1) != 0);
                                                      },
                                                      {NORVAX_ERROR_NOT_SUPPORTED})},
        RaceCase{"WDGReadTempAndStatus", call(
                                             [](uint32_t card) {
                                                 // 40.0 and 0xA3 are what quietRack gives card 3. On
                                                 // cards 0 to 2 the comparison is expected to fail,
                                                 // and the last error must then be
                                                 // NORVAX_ERROR_NOT_SUPPORTED.
                                                 const double temperature = WDGReadTemp(card);
                                                 return static_cast<uint32_t>(
                                                     temperature == 40.0 &&
                                                     WDGReadStatus(card) == 0xA3);
                                             },
                                             {NORVAX_ERROR_NOT_SUPPORTED})},
        RaceCase{"EmergencyReboot",
                 call([](uint32_t) { return EmergencyReboot(); }, {})},
        RaceCase{"InPortBAndOutPortB",
                 call([](uint32_t card) { return InPortB(0x300 + card) & OutPortB(card, 1); },
                      {})},
        RaceCase{"RaiseInterrupt", control(simrack::raiseInterrupt, {})},
        RaceCase{"SetInputs",
                 control([](uint32_t card) { simrack::setInputs(card, {1, 2, 3, 4, 5, 6}); },
                         {0, 1, 3})},
        RaceCase{"FailWait", control([](uint32_t card) { simrack::failWait(card, 31); }, {})},
        RaceCase{"ExpireWatchdog", control(simrack::expireWatchdog, notWatchdog)},
        RaceCase{"SetTemperatureAndStatus", control(
                                                [](uint32_t card) {
                                                    // If this refuses the card, the exception skips
                                                    // setStatus and control checks the card against
                                                    // notWatchdog.
                                                    simrack::setTemperature(card, 41.5);
                                                    simrack::setStatus(card, 0x5A);
                                                },
                                                notWatchdog)},
        RaceCase{"SetPort", control([](uint32_t card) { simrack::setPort(0x400 + card, 7); }, {})},
        RaceCase{"SetFlood", control([](uint32_t card) { simrack::setFlood(card, true); }, {})},
        RaceCase{"CardState", control([](uint32_t card) { simrack::cardState(card); }, {})},
        RaceCase{"RackDescriptionPortWritesReboots", control(
                                                         [](uint32_t) {
                                                             // The results are dropped: this case is about
                                                             // reading the rack while it is being replaced, and
                                                             // it passes unless one of the calls throws.
                                                             simrack::currentRack();
                                                             simrack::portWrites();
                                                             simrack::rebootRequests();
                                                         },
                                                         {})},
        RaceCase{"IrqCommand",
                 [](uint32_t card) {
                     // No wait takes it here but the other thread's: it may end any way
                     // but with a malformed reply.
                     const std::string reply = simrack::executeCommand(
                         "irq " + std::to_string(card) + " 1", std::stop_token());
                     // rfind with position 0 can match only at the start, so each test is for a
                     // prefix.
                     return reply.rfind("ok taken=", 0) == 0 || reply.rfind("error: ", 0) == 0;
                 }},
        RaceCase{"StateCommand",
                 [](uint32_t card) {
                     // No error reply is accepted, because cards 0 to 3 exist in every rack
                     // installed during the race.
                     return simrack::executeCommand("state " + std::to_string(card))
                                .rfind("ok pending=", 0) == 0;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

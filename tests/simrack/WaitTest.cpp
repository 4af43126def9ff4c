// Interrupt waits through the C ABI: one pending request per card, abort, latching and
// missed interrupts, change-of-state data, and the control calls that raise and fail them.

#include "RackTestSupport.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"
#include "support/TestNames.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>

namespace {

using namespace racktest;
using simrack::PendingRequest;

// Card numbers are positions in the rack's list of cards. cos1 has one group of three input bytes
// and cos2 has two groups, six bytes. With four cards, 4 is the first number that names none.
constexpr uint32_t generic = 0, cos1 = 1, cos2 = 2, watchdog = 3;

using WaitTest = RackTest;

TEST_F(WaitTest, AWaitBlocksUntilAnInterruptAndTakesIt) {
    auto wait = startWait(generic);
    // Makes sure the request is really pending before the interrupt comes. Otherwise the interrupt
    // could be latched first, and the test would pass without the wait ever having blocked.
    ASSERT_TRUE(simrack::awaitPendingRequest(generic, patienceMs));
    // A wait of zero seconds only polls the future, so this shows that the call is still blocked
    // without costing time.
    EXPECT_EQ(wait.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(stateOf(generic).pending, PendingRequest::Wait);
    simrack::raiseInterrupt(generic);
    EXPECT_NE(finished(wait).result, 0u);
    // The counters must add up: raised equals taken plus missed, plus one if an interrupt is
    // latched. Here that is 1 = 1 + 0 + 0.
    const simrack::CardState state = stateOf(generic);
    EXPECT_EQ(state.pending, PendingRequest::None);
    EXPECT_EQ(state.raised, 1u);
    EXPECT_EQ(state.taken, 1u);
    EXPECT_EQ(state.missed, 0u);
    EXPECT_FALSE(state.latched);
}

// A request made while another is pending on the same card. The call runs on the test's own
// thread, so it has to be one that is refused at once.
struct SecondRequest {
    const char* name;
    std::function<uint32_t()> call;
};

void PrintTo(const SecondRequest& request, std::ostream* out) {
    *out << request.name;
}

class SecondRequestTest : public RackTest, public ::testing::WithParamInterface<SecondRequest> {};

// The refusal must not disturb the first request: it is still pending afterwards, and the
// interrupt raised then completes it.
TEST_P(SecondRequestTest, FailsAtOnceWithErrorOneAndTheFirstGoesOn) {
    auto first = startWait(watchdog);
    ASSERT_TRUE(simrack::awaitPendingRequest(watchdog, patienceMs));
    EXPECT_EQ(GetParam().call(), 0u);
    // Read straight after the refused call and on the same thread, before another driver call can
    // replace the error.
    EXPECT_EQ(GetLastError(), NORVAX_ERROR_PENDING);
    EXPECT_EQ(stateOf(watchdog).pending, PendingRequest::Wait);
    simrack::raiseInterrupt(watchdog);
    EXPECT_NE(finished(first).result, 0u);
}

INSTANTIATE_TEST_SUITE_P(Requests, SecondRequestTest,
                         ::testing::Values(SecondRequest{"Wait",
                                                         [] {
                                                             return WaitForIRQ(watchdog);
                                                         }},
                                           SecondRequest{"WatchdogHandling",
                                                         [] {
                                                             return WDGHandleIRQ(watchdog, 2);
                                                         }}),
                         testnames::byName);

// The limit of one request counts for the card and not for each kind of wait, so a plain wait also
// shuts out a COS wait.
TEST_F(WaitTest, ACosWaitIsRefusedWhileAPlainWaitIsPendingOnTheSameCard) {
    auto first = startWait(cos1);
    ASSERT_TRUE(simrack::awaitPendingRequest(cos1, patienceMs));
    auto second = startCosWait(cos1, 1);
    const WaitResult refused = finished(second);
    EXPECT_EQ(refused.result, 0u);
    EXPECT_EQ(refused.lastError, NORVAX_ERROR_PENDING);
    // The first wait is still there to be aborted, which proves that the refused request didn't
    // take its place. The abort also lets its thread end.
    EXPECT_EQ(AbortRequest(cos1), 1u);
    EXPECT_EQ(finished(first).lastError, NORVAX_ERROR_ABORTED);
}

TEST_F(WaitTest, AbortEndsThePendingWaitWith995) {
    auto wait = startWait(generic);
    ASSERT_TRUE(simrack::awaitPendingRequest(generic, patienceMs));
    EXPECT_NE(AbortRequest(generic), 0u);
    const WaitResult ended = finished(wait);
    EXPECT_EQ(ended.result, 0u);
    EXPECT_EQ(ended.lastError, NORVAX_ERROR_ABORTED);
    EXPECT_EQ(stateOf(generic).pending, PendingRequest::None);
    // An abort ends the request without an interrupt, so it must not be counted as one taken.
    EXPECT_EQ(stateOf(generic).taken, 0u);
}

// Covers both ways of having nothing to abort: no request was made yet, and the last one has
// already ended.
TEST_F(WaitTest, AbortWithNothingPendingAnswersZero) {
    EXPECT_EQ(AbortRequest(generic), 0u);
    auto wait = startWait(generic);
    ASSERT_TRUE(simrack::awaitPendingRequest(generic, patienceMs));
    EXPECT_NE(AbortRequest(generic), 0u);
    finished(wait);
    EXPECT_EQ(AbortRequest(generic), 0u) << "the request was ended already";
}

// Two cards have a request pending at the same time. Both must be pending before the abort, or the
// check that cos1 still waits would say nothing.
TEST_F(WaitTest, AbortOnlyEndsTheRequestOfItsCard) {
    auto onCos = startWait(cos1);
    auto onGeneric = startWait(generic);
    ASSERT_TRUE(simrack::awaitPendingRequest(cos1, patienceMs));
    ASSERT_TRUE(simrack::awaitPendingRequest(generic, patienceMs));
    EXPECT_NE(AbortRequest(generic), 0u);
    EXPECT_EQ(finished(onGeneric).lastError, NORVAX_ERROR_ABORTED);
    EXPECT_EQ(stateOf(cos1).pending, PendingRequest::Wait);
    EXPECT_NE(AbortRequest(cos1), 0u);
    finished(onCos);
}

// A card holds at most one interrupt for a wait that hasn't come. Of three raised, the first is
// latched and the other two are missed, so 3 = 0 taken + 2 missed + 1 latched.
TEST_F(WaitTest, OneInterruptIsLatchedForTheNextWaitAndFurtherOnesAreMissed) {
    simrack::raiseInterrupt(generic);
    simrack::raiseInterrupt(generic);
    simrack::raiseInterrupt(generic);
    simrack::CardState state = stateOf(generic);
    EXPECT_TRUE(state.latched);
    EXPECT_EQ(state.raised, 3u);
    EXPECT_EQ(state.missed, 2u);
    EXPECT_EQ(state.taken, 0u);

    // No awaitPendingRequest here: the latched interrupt completes this wait at once, so it might
    // never be seen pending.
    auto latched = startWait(generic);
    EXPECT_NE(finished(latched).result, 0u) << "the latched interrupt is taken without waiting";
    state = stateOf(generic);
    EXPECT_FALSE(state.latched);
    EXPECT_EQ(state.taken, 1u);

    // Taking the interrupt has emptied the latch, so this wait has to block. If missed interrupts
    // were queued it would return instead.
    auto next = startWait(generic);
    ASSERT_TRUE(simrack::awaitPendingRequest(generic, patienceMs)) << "nothing is latched now";
    EXPECT_NE(AbortRequest(generic), 0u);
    finished(next);
}

// The input bytes are captured together with the interrupt, not read when the wait returns. The
// second change is missed, and its bytes must not overwrite those already latched.
TEST_F(WaitTest, ACosWaitDeliversTheInputsAsTheyWereAtTheInterrupt) {
    simrack::setInputs(cos2, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}); // latched with these
    simrack::setInputs(cos2, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}); // missed
    auto latched = startCosWait(cos2, 2);
    const WaitResult first = finished(latched);
    ASSERT_NE(first.result, 0u);
    EXPECT_EQ(first.data, (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    EXPECT_EQ(stateOf(cos2).missed, 1u);

    // The same delivery when the wait is there first: the change of the inputs completes the
    // pending request with the new bytes.
    auto pending = startCosWait(cos2, 2);
    ASSERT_TRUE(simrack::awaitPendingRequest(cos2, patienceMs));
    EXPECT_EQ(stateOf(cos2).pending, PendingRequest::COSWait);
    simrack::setInputs(cos2, {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6});
    const WaitResult second = finished(pending);
    ASSERT_NE(second.result, 0u);
    EXPECT_EQ(second.data, (std::vector<uint8_t>{0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6}));
}

// Every kind of request adds to taken, but only WaitForIRQ adds to takenByWaits. On cos1 one plain
// and one COS wait give 2 and 1; on the watchdog one handled interrupt gives 1 and 0.
TEST_F(WaitTest, InterruptsTakenByPlainWaitsAreCountedApart) {
    simrack::raiseInterrupt(cos1);
    EXPECT_NE(returnsAtOnce([] { return WaitForIRQ(cos1); }, "the wait for a latched interrupt"),
              0u);
    simrack::raiseInterrupt(cos1);
    uint8_t buffer[3];
    EXPECT_NE(returnsAtOnce([&buffer] { return COSWaitForIRQ(cos1, 1, buffer); },
                            "the COS wait for a latched interrupt"),
              0u);
    simrack::raiseInterrupt(watchdog);
    // Called without a time limit, which works because the interrupt raised just before is already
    // latched.
    EXPECT_NE(WDGHandleIRQ(watchdog, 2), 0u);
    EXPECT_EQ(stateOf(cos1).taken, 2u);
    EXPECT_EQ(stateOf(cos1).takenByWaits, 1u);
    EXPECT_EQ(stateOf(watchdog).taken, 1u);
    EXPECT_EQ(stateOf(watchdog).takenByWaits, 0u);
}

// The caller's count of groups sets the length of the data, not the card. For two groups on a card
// with one, the first three bytes are its inputs and the other three are zero.
TEST_F(WaitTest, GroupsTheCardDoesNotHaveReadAsZero) {
    simrack::setInputs(cos1, {0x11, 0x22, 0x33});
    auto wait = startCosWait(cos1, 2);
    const WaitResult outcome = finished(wait);
    ASSERT_NE(outcome.result, 0u);
    EXPECT_EQ(outcome.data, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x00, 0x00, 0x00}));
}

// The expected 0xEE bytes are the buffer's filling from before the wait. A failed call that
// cleared the buffer or wrote part of it would show here.
TEST_F(WaitTest, AFailedCosWaitLeavesTheBufferAlone) {
    auto wait = startCosWait(cos1, 1);
    ASSERT_TRUE(simrack::awaitPendingRequest(cos1, patienceMs));
    AbortRequest(cos1);
    const WaitResult outcome = finished(wait);
    EXPECT_EQ(outcome.result, 0u);
    EXPECT_EQ(outcome.data, (std::vector<uint8_t>{0xEE, 0xEE, 0xEE}));
}

// A change of inputs raises an ordinary interrupt, so a wait that asks for no data can take it as
// well.
TEST_F(WaitTest, APlainWaitOnACosCardTakesItsInterrupts) {
    auto wait = startWait(cos1);
    ASSERT_TRUE(simrack::awaitPendingRequest(cos1, patienceMs));
    simrack::setInputs(cos1, {1, 2, 3});
    EXPECT_NE(finished(wait).result, 0u);
}

struct RefusedWait {
    const char* name;
    std::function<uint32_t()> call;
    // Compared exactly, and in addition never one of the two codes for a pending or an aborted
    // request, so a caller can tell a refusal from both.
    uint32_t expectedError;
};

void PrintTo(const RefusedWait& wait, std::ostream* out) {
    *out << wait.name;
}

class RefusedWaitTest : public RackTest, public ::testing::WithParamInterface<RefusedWait> {};

// The calls run without a time limit on the test's thread, so each case must be one that is
// refused before it would wait.
TEST_P(RefusedWaitTest, FailsAtOnceWithADriverFailureCode) {
    EXPECT_EQ(GetParam().call(), 0u);
    const uint32_t error = GetLastError();
    EXPECT_EQ(error, GetParam().expectedError);
    EXPECT_NE(error, NORVAX_ERROR_PENDING);
    EXPECT_NE(error, NORVAX_ERROR_ABORTED);
}

// The rows share three codes: 1167 for a card number the rack doesn't have, 50 for a card of the
// wrong kind and 87 for an argument that can't be used.
INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedWaitTest,
    ::testing::Values(
        RefusedWait{"WaitOnMissingCard", [] { return WaitForIRQ(4); }, 1167},
        RefusedWait{"WaitOnHugeCardNumber", [] { return WaitForIRQ(0xFFFFFFFF); }, 1167},
        RefusedWait{"CosWaitOnMissingCard",
                    [] {
                        uint8_t buffer[3];
                        return COSWaitForIRQ(4, 1, buffer);
                    },
                    1167},
        RefusedWait{"CosWaitOnGenericCard",
                    [] {
                        // The buffer and the group count are fine here, which leaves the kind of
                        // card as the only reason to refuse.
                        uint8_t buffer[3];
                        return COSWaitForIRQ(generic, 1, buffer);
                    },
                    50},
        RefusedWait{"CosWaitForNoGroups",
                    [] {
                        // The card and the buffer are good, so the group count of zero alone
                        // causes the refusal.
                        uint8_t buffer[3];
                        return COSWaitForIRQ(cos1, 0, buffer);
                    },
                    87},
        RefusedWait{"CosWaitWithoutBuffer", [] { return COSWaitForIRQ(cos1, 1, nullptr); }, 87},
        RefusedWait{"AbortOnMissingCard", [] { return AbortRequest(4); }, 1167},
        RefusedWait{"WatchdogHandlingOnGenericCard", [] { return WDGHandleIRQ(generic, 2); }, 50},
        RefusedWait{"WatchdogHandlingOnMissingCard", [] { return WDGHandleIRQ(4, 2); }, 1167}),
    testnames::byName);

TEST_F(WaitTest, FailEndsThePendingWaitWithTheGivenCode) {
    auto wait = startWait(generic);
    ASSERT_TRUE(simrack::awaitPendingRequest(generic, patienceMs));
    // failWait answers true when it ended a pending request and false when it only stored the code
    // for a later one.
    EXPECT_TRUE(simrack::failWait(generic, 31));
    const WaitResult outcome = finished(wait);
    EXPECT_EQ(outcome.result, 0u);
    EXPECT_EQ(outcome.lastError, 31u);
}

TEST_F(WaitTest, FailWithNothingPendingFailsTheNextWaitOnly) {
    EXPECT_FALSE(simrack::failWait(generic, 0)); // code 0 is a driver failure too
    // The optional keeps a stored code 0 apart from no stored failure at all; a plain number with
    // 0 for none would lose it.
    EXPECT_EQ(stateOf(generic).failNext, std::optional<uint32_t>(0));
    // With an interrupt latched the next wait could succeed, so this shows that the stored failure
    // goes first. It is used up by that one wait and leaves the latch as it was, and the wait
    // after it takes the interrupt.
    simrack::raiseInterrupt(generic);
    auto failing = startWait(generic);
    const WaitResult outcome = finished(failing);
    EXPECT_EQ(outcome.result, 0u);
    EXPECT_EQ(outcome.lastError, 0u);
    auto next = startWait(generic);
    EXPECT_NE(finished(next).result, 0u) << "the latched interrupt waited for the next wait";
}

// Threads blocked on the old rack must be released when it is replaced, or they would wait for
// interrupts that can't come any more. One plain and one COS wait cover both kinds, and the new
// rack starts with nothing pending.
TEST_F(WaitTest, InstallingARackAbortsThePendingWaitsOfTheOldOne) {
    auto wait = startWait(generic);
    auto cosWait = startCosWait(cos2, 2);
    ASSERT_TRUE(simrack::awaitPendingRequest(generic, patienceMs));
    ASSERT_TRUE(simrack::awaitPendingRequest(cos2, patienceMs));
    simrack::installRack(quietRack());
    EXPECT_EQ(finished(wait).lastError, NORVAX_ERROR_ABORTED);
    EXPECT_EQ(finished(cosWait).lastError, NORVAX_ERROR_ABORTED);
    EXPECT_EQ(stateOf(generic).pending, PendingRequest::None);
}

TEST_F(WaitTest, RaiseInterruptsHandsEveryOneToAWorkerThatWaitsInALoop) {
    constexpr uint64_t count = 2000;
    std::atomic<uint64_t> seen{0};
    std::atomic<uint32_t> endError{0};
    std::thread worker([&] {
        // WaitForIRQ answers 0 only when it fails, so the loop counts the interrupts and ends with
        // the abort.
        while (WaitForIRQ(generic) != 0)
            ++seen;
        // Read on the worker's own thread, directly after the call that failed.
        endError = GetLastError();
    });
    // Raising 2000 interrupts in a plain loop would lose those that find the latch full. This call
    // paces itself by the worker's waits, which the count of zero missed at the end confirms.
    const simrack::IrqDelivery delivery = simrack::raiseInterrupts(generic, count, patienceMs);
    EXPECT_TRUE(delivery.complete);
    EXPECT_EQ(delivery.taken, count);
    // The last interrupt may still be latched for the worker's next wait; the worker ends
    // once it waits with nothing latched.
    ASSERT_TRUE(simrack::awaitPendingRequest(generic, patienceMs));
    // An abort with nothing pending does nothing, and the worker would then go into its next wait
    // and never be joined. That is why the pending request is awaited first.
    AbortRequest(generic);
    worker.join();
    EXPECT_EQ(seen.load(), count);
    EXPECT_EQ(endError.load(), NORVAX_ERROR_ABORTED);
    EXPECT_EQ(stateOf(generic).missed, 0u);
}

TEST_F(WaitTest, RaiseInterruptsLetsALatchedInterruptOfAnotherSourceThroughFirst) {
    // Raised before the worker exists, so it is certainly latched when the delivery begins.
    simrack::raiseInterrupt(generic); // from elsewhere, latched
    std::atomic<uint64_t> seen{0};
    std::thread worker([&] {
        while (WaitForIRQ(generic) != 0)
            ++seen;
    });
    const simrack::IrqDelivery delivery = simrack::raiseInterrupts(generic, 5, patienceMs);
    // Only the call's own interrupts count here. The worker sees 6, the one latched before and
    // these 5, and none is missed because the first of the 5 waits until the latch is free.
    EXPECT_EQ(delivery.taken, 5u);
    ASSERT_TRUE(simrack::awaitPendingRequest(generic, patienceMs));
    AbortRequest(generic);
    worker.join();
    EXPECT_EQ(seen.load(), 6u);
    EXPECT_EQ(stateOf(generic).missed, 0u);
}

// The time limit of 100 ms bounds the wait for a taker. The first interrupt stays latched and the
// other two are never raised, so nothing is missed and nothing taken.
TEST_F(WaitTest, RaiseInterruptsGivesUpWhenNoWaitComes) {
    const simrack::IrqDelivery delivery = simrack::raiseInterrupts(generic, 3, 100);
    EXPECT_FALSE(delivery.complete);
    EXPECT_EQ(delivery.taken, 0u);
    EXPECT_TRUE(stateOf(generic).latched) << "the first was latched for a wait that never came";
    EXPECT_EQ(stateOf(generic).missed, 0u);
}

// The channel asks a running irq to stop from its client's thread, which may still be in the
// stop's wake-up as the raising thread ends. The stop lands at varying points of the wait; each
// time the raising thread ends at once. (With MinGW's own semaphores it could hang for good.)
TEST_F(WaitTest, RaiseInterruptsEndsWhenAskedToStopFromAnotherThread) {
    for (int round = 0; round < 200; ++round) {
        // Shared with the raising thread, so that a thread left behind by the detach below still
        // has a stop source to use after this round's variables are gone.
        const auto stop = std::make_shared<std::stop_source>();
        std::promise<simrack::IrqDelivery> result;
        std::future<simrack::IrqDelivery> delivery = result.get_future();
        // The promise can only be moved, so the thread owns it and the lambda must be mutable to
        // set it.
        std::thread raising([stop, result = std::move(result)]() mutable {
            result.set_value(
                simrack::raiseInterrupts(generic, 1000, patienceMs, stop->get_token()));
        });
        // The delay runs through 0, 50, and so on to 350 microseconds and repeats every eight
        // rounds; round 11, for example, waits 150.
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 8)));
        stop->request_stop();
        // std::thread::join has no time limit, so the result's future is waited for instead. The
        // join below then has only the thread's last steps to wait for.
        if (delivery.wait_for(std::chrono::milliseconds(patienceMs)) != std::future_status::ready) {
            // Destroying a thread that can still be joined ends the whole process, so it is
            // detached before FAIL leaves the function.
            raising.detach(); // stuck for good: the test ends rather than wait with it
            FAIL() << "round " << round << ": the raising thread did not end after the stop";
        }
        raising.join();
        const simrack::IrqDelivery ended = delivery.get();
        // No wait is ever made on the card, so however far the call got, it can't have completed
        // 1000 interrupts or had one taken.
        EXPECT_FALSE(ended.complete) << "round " << round;
        EXPECT_EQ(ended.taken, 0u) << "round " << round;
    }
}

// While flooded, the card raises an interrupt for each request instead of piling them up, so after
// 100 waits raised and taken are both 100.
TEST_F(WaitTest, AFloodedCardSatisfiesEveryRequestAtOnce) {
    simrack::setFlood(generic, true);
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(WaitForIRQ(generic), 0u);
    EXPECT_EQ(stateOf(generic).taken, 100u);
    EXPECT_EQ(stateOf(generic).raised, 100u);
    // The flood must end first, or the next wait would return at once and never be seen pending.
    simrack::setFlood(generic, false);
    auto wait = startWait(generic);
    ASSERT_TRUE(simrack::awaitPendingRequest(generic, patienceMs));
    simrack::setFlood(generic, true); // satisfies the request already pending
    EXPECT_NE(finished(wait).result, 0u);
}

// No control call raises anything here: the two periods of 5 ms have to complete both waits. They
// are set in a description, so the rack has to be installed again before they count.
TEST_F(WaitTest, FreeRunningSourcesRaiseInterruptsByThemselves) {
    simrack::RackDescription rack = quietRack();
    rack.cards[generic].irqEveryMs = 5;
    rack.cards[cos1].inputsEveryMs = 5;
    simrack::installRack(rack);
    auto plain = startWait(generic);
    auto cos = startCosWait(cos1, 1);
    EXPECT_NE(finished(plain).result, 0u);
    const WaitResult changed = finished(cos);
    ASSERT_NE(changed.result, 0u);
    EXPECT_NE(changed.data, (std::vector<uint8_t>{0, 0, 0})) << "the inputs changed";
}

// 4 is the first card number that doesn't exist. The number of input bytes must match the card
// exactly, so cos1 refuses four as well as cos2 three, and calls meant for one kind of card refuse
// the others.
TEST_F(WaitTest, ControlCallsRefuseCardsAndValuesTheRackCannotTake) {
    EXPECT_THROW(simrack::raiseInterrupt(4), std::invalid_argument);
    EXPECT_THROW(simrack::cardState(4), std::invalid_argument);
    EXPECT_THROW(simrack::setInputs(generic, {1, 2, 3}), std::invalid_argument);
    EXPECT_THROW(simrack::setInputs(cos2, {1, 2, 3}), std::invalid_argument);
    EXPECT_THROW(simrack::setInputs(cos1, {1, 2, 3, 4}), std::invalid_argument);
    EXPECT_THROW(simrack::expireWatchdog(generic), std::invalid_argument);
    EXPECT_THROW(simrack::setTemperature(cos1, 20), std::invalid_argument);
    EXPECT_THROW(simrack::setTemperature(watchdog, std::nan("")), std::invalid_argument);
    EXPECT_THROW(simrack::setStatus(generic, 1), std::invalid_argument);
    EXPECT_THROW(simrack::failWait(4, 1), std::invalid_argument);
    EXPECT_THROW(simrack::setFlood(4, true), std::invalid_argument);
    EXPECT_THROW(simrack::awaitPendingRequest(4, 1), std::invalid_argument);
    simrack::RackDescription badRack = quietRack();
    // Two bytes can't fill the card's single group of three. The description must be refused as a
    // whole, before any of the installed rack is given up.
    badRack.cards[cos1].inputs = {1, 2};
    EXPECT_THROW(simrack::installRack(badRack), std::invalid_argument);
    EXPECT_EQ(GetNumCards(), 4u) << "a refused rack leaves the old one in place";
}

} // namespace

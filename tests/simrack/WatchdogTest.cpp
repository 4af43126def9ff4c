// The watchdog cards through the C ABI: time-out, running bit, handling of the watchdog's
// interrupt, temperature, status and the reboot request.

#include "RackTestSupport.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include <cmath>
#include <thread>

namespace {

using namespace racktest;
using namespace std::chrono_literals;
using simrack::PendingRequest;

// Each test makes exported WDG calls and checks the result from up to three sides: the call's
// answer, the running bit read through the port, and the rack's own record from stateOf. Tests of
// exact deadlines hold the rack clock and advance it by hand; the others let real time pass or
// expire the watchdog directly. An interrupt with no handling registered is latched, and the next
// handling takes it, so the order of WDGHandleIRQ and the time-out decides what a test sees.
constexpr uint32_t generic = 0, watchdog = 3;
// Port 0x344, whose bit 0 reads 1 during a countdown and 0 after a stop or a time-out.
constexpr uint32_t runningBitPort = 0x340 + 4;

bool runningBit() {
    return (InPortB(runningBitPort) & 1) != 0;
}

// Polls the running bit until it falls; false after patience.
bool awaitTimeOut() {
    // Patience is measured in real time, so this suits tests that leave the rack clock running.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (runningBit()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

using WatchdogTest = RackTest;

TEST_F(WatchdogTest, StartsWithTheDefaultTimeOutStopped) {
    const simrack::CardState state = stateOf(watchdog);
    EXPECT_TRUE(state.isWatchdog);
    EXPECT_EQ(state.timeoutMs, 2000.0);
    EXPECT_FALSE(state.watchdogArmed);
    EXPECT_FALSE(runningBit());
}

TEST_F(WatchdogTest, SettingsAreRecordedAndAnswered) {
    EXPECT_EQ(WDGSetTimeout(watchdog, 2000.0, 2.08333), 2000.0);
    EXPECT_EQ(WDGSetResetDuration(watchdog, 1.0, 2.08333), 1.0);
    EXPECT_NE(WDGInit(watchdog), 0u);
    const simrack::CardState state = stateOf(watchdog);
    EXPECT_EQ(state.timeoutMs, 2000.0);
    EXPECT_EQ(state.resetDuration, 1.0);
    EXPECT_EQ(state.watchdogInits, 1u);
}

TEST_F(WatchdogTest, ImpossibleSettingsAreRefusedAndTheOldOnesKept) {
    // NaN fails every ordered comparison, so a plain "not above zero" check would let it through;
    // 1e300 is finite but far too long for a deadline.
    for (const double bad : {0.0, -5.0, std::nan(""), 1e300}) {
        EXPECT_EQ(WDGSetTimeout(watchdog, bad, 1.0), 0.0) << bad;
        EXPECT_EQ(GetLastError(), 87u);
    }
    EXPECT_EQ(WDGSetResetDuration(watchdog, -1.0, 1.0), 0.0);
    EXPECT_EQ(stateOf(watchdog).timeoutMs, 2000.0);
    EXPECT_EQ(stateOf(watchdog).resetDuration, 0.0);
}

TEST_F(WatchdogTest, TimesOutAtTheTimeOutDroppingTheRunningBitAndRaisingAnInterrupt) {
    WDGSetTimeout(watchdog, 50.0, 2.08333);
    EXPECT_NE(WDGStart(watchdog), 0u);
    EXPECT_TRUE(stateOf(watchdog).watchdogRunning);
    // Registered while the countdown runs, the handling stays pending until the time-out completes
    // it; the 3 comes back below as the action handled.
    EXPECT_NE(WDGHandleIRQ(watchdog, 3), 0u);
    EXPECT_EQ(stateOf(watchdog).pending, PendingRequest::WatchdogHandling);
    ASSERT_TRUE(awaitTimeOut());
    // Read straight after the bit falls, so the rack must have completed the handling by the time
    // the fall can be seen.
    const simrack::CardState state = stateOf(watchdog);
    EXPECT_EQ(state.pending, PendingRequest::None);
    EXPECT_EQ(state.lastActionHandled, std::optional<uint32_t>(3));
    EXPECT_EQ(state.taken, 1u);
    EXPECT_TRUE(state.watchdogArmed) << "timed out, not stopped";
}

TEST_F(WatchdogTest, APetRestartsTheCountdown) {
    // In rack milliseconds: the pet at 2000 moves the deadline from 3000 to 5000, and the bit is
    // read at 3600, 4999 and 5000.
    const HeldRackClock clock;
    WDGSetTimeout(watchdog, 3000.0, 2.08333);
    WDGStart(watchdog);
    simrack::advanceRackClock(2000ms);
    WDGPet(watchdog);
    // Past the first deadline, before the one the pet set.
    simrack::advanceRackClock(1600ms);
    EXPECT_TRUE(runningBit());
    EXPECT_EQ(stateOf(watchdog).pets, 1u);
    simrack::advanceRackClock(1399ms);
    EXPECT_TRUE(runningBit());
    simrack::advanceRackClock(1ms);
    EXPECT_FALSE(runningBit()) << "without further pets it times out, the time-out after the pet";
    // Exactly one interrupt shows that the replaced deadline at 3000 raised none.
    EXPECT_EQ(stateOf(watchdog).raised, 1u);
}

TEST_F(WatchdogTest, StopDisarmsItAndNoTimeOutFollows) {
    const HeldRackClock clock;
    WDGSetTimeout(watchdog, 30.0, 1.0);
    WDGStart(watchdog);
    EXPECT_NE(WDGStop(watchdog), 0u);
    EXPECT_FALSE(runningBit());
    // Well past the deadline that was cancelled.
    simrack::advanceRackClock(300ms);
    const simrack::CardState state = stateOf(watchdog);
    EXPECT_EQ(state.raised, 0u);
    // Armed tells a stop from a time-out: the bit is down after both, but a time-out leaves the
    // watchdog armed.
    EXPECT_FALSE(state.watchdogArmed);
}

TEST_F(WatchdogTest, APetAfterTheTimeOutDoesNotRestartIt) {
    const HeldRackClock clock;
    WDGSetTimeout(watchdog, 20.0, 1.0);
    WDGStart(watchdog);
    // The deadline itself counts as timed out, so advancing by exactly the time-out is enough.
    simrack::advanceRackClock(20ms);
    ASSERT_FALSE(runningBit());
    WDGPet(watchdog);
    EXPECT_FALSE(runningBit());
    EXPECT_NE(WDGStart(watchdog), 0u);
    EXPECT_TRUE(runningBit());
    // Ends the new 20 ms countdown before the held clock is released.
    WDGStop(watchdog);
}

TEST_F(WatchdogTest, ATimeOutOfAFractionalMillisecondFallsDueThen) {
    const HeldRackClock clock;
    WDGSetTimeout(watchdog, 12.5, 1.0);
    WDGStart(watchdog);
    // 12.5 ms is 12500 us, so this stops one microsecond short. A time-out cut to 12 ms would
    // already have passed, and one rounded up to 13 ms would still be running after the next step.
    simrack::advanceRackClock(12499us);
    EXPECT_TRUE(runningBit());
    simrack::advanceRackClock(1us);
    EXPECT_FALSE(runningBit());
}

TEST_F(WatchdogTest, ExpireTimesItOutNowAndAPendingHandlingTakesTheInterrupt) {
    WDGStart(watchdog);
    ASSERT_TRUE(runningBit());
    WDGHandleIRQ(watchdog, 4);
    // Spares the test the wait for the default 2000 ms.
    simrack::expireWatchdog(watchdog);
    EXPECT_FALSE(runningBit());
    EXPECT_EQ(stateOf(watchdog).lastActionHandled, std::optional<uint32_t>(4));
    EXPECT_EQ(stateOf(watchdog).pending, PendingRequest::None);
}

TEST_F(WatchdogTest, ATimeOutWithoutAHandlingIsLatchedForTheNextOne) {
    WDGStart(watchdog);
    simrack::expireWatchdog(watchdog);
    EXPECT_TRUE(stateOf(watchdog).latched);
    // The latched interrupt completes this handling within the call, so nothing stays pending and
    // the latch is used up.
    EXPECT_NE(WDGHandleIRQ(watchdog, 5), 0u);
    const simrack::CardState state = stateOf(watchdog);
    EXPECT_EQ(state.lastActionHandled, std::optional<uint32_t>(5));
    EXPECT_EQ(state.pending, PendingRequest::None);
    EXPECT_FALSE(state.latched);
}

TEST_F(WatchdogTest, APendingHandlingCanBeAbortedAndRecordsNoAction) {
    EXPECT_NE(WDGHandleIRQ(watchdog, 2), 0u);
    EXPECT_NE(AbortRequest(watchdog), 0u);
    // With the request withdrawn, the interrupt finds nobody to take it: no action is recorded and
    // it is latched instead.
    simrack::raiseInterrupt(watchdog);
    const simrack::CardState state = stateOf(watchdog);
    EXPECT_EQ(state.lastActionHandled, std::nullopt);
    EXPECT_TRUE(state.latched);
}

TEST_F(WatchdogTest, TemperatureAndStatusReadAsSet) {
    EXPECT_EQ(WDGReadTemp(watchdog), 40.0);
    EXPECT_EQ(WDGReadStatus(watchdog), 0xA3u);
    // A negative value with a binary fraction shows that sign and fraction survive; -12.25 is
    // exact in a double, so plain equality holds.
    simrack::setTemperature(watchdog, -12.25);
    simrack::setStatus(watchdog, 0xFFFFFFFF);
    EXPECT_EQ(WDGReadTemp(watchdog), -12.25);
    EXPECT_EQ(WDGReadStatus(watchdog), 0xFFFFFFFFu);
}

TEST_F(WatchdogTest, ACardWithoutASensorReadsZero) {
    // Replaces the fixture's rack with a single card, which is why the index below is 0.
    simrack::installRack({true, true, {card("Bare watchdog", 0x350, 0x3B10)}});
    EXPECT_EQ(WDGReadTemp(0), 0.0);
}

TEST_F(WatchdogTest, WatchdogCallsOnOtherCardsFail) {
    const std::vector<std::function<uint32_t()>> calls = {
        [] { return WDGInit(generic); },       [] { return WDGStart(generic); },
        [] { return WDGStop(generic); },       [] { return WDGPet(generic); },
        [] { return WDGReadStatus(generic); }, [] { return WDGStart(4); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i](), 0u) << i;
        EXPECT_NE(GetLastError(), 0u) << i;
    }
    // A failed reading gives 0.0, which is also a possible temperature, so the last error is what
    // marks the failure.
    EXPECT_EQ(WDGReadTemp(generic), 0.0);
    EXPECT_EQ(GetLastError(), 50u);
    EXPECT_EQ(WDGSetTimeout(generic, 2000, 1), 0.0);
}

class RebootTest : public RackTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RebootTest, IsOnlyRecordedAndAnsweredAsTheRackSays) {
    simrack::RackDescription rack = quietRack();
    rack.rebootSucceeds = GetParam();
    // Installed again because the answer to a reboot is part of the rack's description.
    simrack::installRack(rack);
    EXPECT_EQ(simrack::rebootRequests(), 0u);
    EXPECT_EQ(EmergencyReboot() != 0, GetParam());
    // The second call shows that the first did not change the answer, and the count of 2 that
    // refused requests are recorded too.
    EXPECT_EQ(EmergencyReboot() != 0, GetParam());
    EXPECT_EQ(simrack::rebootRequests(), 2u);
}

// Names the cases by outcome, as in
// Answers/RebootTest.IsOnlyRecordedAndAnsweredAsTheRackSays/Fails, instead of by index.
INSTANTIATE_TEST_SUITE_P(Answers, RebootTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Succeeds" : "Fails");
});

} // namespace

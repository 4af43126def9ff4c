// The rack's clock, held and moved by a test: every timed event falls due by it, each at its
// own time, and let go it goes on from where it stood.

#include "RackTestSupport.h"

#include "driver/NORVAX.h"

#include <stdexcept>
#include <thread>

namespace {

using namespace racktest;
using namespace std::chrono_literals;

// In timedRack; quietRack has its watchdog as card 3.
constexpr uint32_t generic = 0, cos = 1, quietWatchdog = 3;

simrack::RackDescription timedRack() {
    simrack::CardDescription counter = card("Counter card", 0x300, genericId);
    counter.irqEveryMs = 500;
    simrack::CardDescription inputs = card("Input card 24", 0x2C0, cosOneGroupId);
    inputs.inputsEveryMs = 1000;
    return {true, true, {counter, inputs}};
}

using RackClockTest = RackTest;

TEST_F(RackClockTest, TimedSourcesRunByTheHeldClockEachAtItsOwnTime) {
    const HeldRackClock clock;
    simrack::installRack(timedRack());
    simrack::advanceRackClock(499ms);
    EXPECT_EQ(stateOf(generic).raised, 0u);
    simrack::advanceRackClock(1ms);
    EXPECT_EQ(stateOf(generic).raised, 1u);
    // Ten seconds in one step still give every interrupt of the ten seconds.
    simrack::advanceRackClock(9500ms);
    EXPECT_EQ(stateOf(generic).raised, 20u);
    EXPECT_EQ(stateOf(generic).missed, 19u) << "nobody waited: one latched, the rest missed";
    EXPECT_EQ(stateOf(cos).raised, 10u);
    EXPECT_EQ(stateOf(cos).inputs, (std::vector<uint8_t>{10, 0, 0}));
}

TEST_F(RackClockTest, HeldTimeStandsStill) {
    const HeldRackClock clock;
    WDGSetTimeout(quietWatchdog, 1.0, 1.0);
    WDGStart(quietWatchdog);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(stateOf(quietWatchdog).watchdogRunning);
    EXPECT_EQ(stateOf(quietWatchdog).raised, 0u);
}

TEST_F(RackClockTest, LetGoItGoesOnFromWhereItStood) {
    {
        const HeldRackClock clock;
        simrack::advanceRackClock(1h);
        WDGSetTimeout(quietWatchdog, 50.0, 1.0);
        WDGStart(quietWatchdog);
    }
    // Had the time gone back to the steady clock's, the deadline would be an hour away.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (stateOf(quietWatchdog).watchdogRunning && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(stateOf(quietWatchdog).watchdogRunning);
}

TEST_F(RackClockTest, OnlyAHeldClockCanBeMoved) {
    EXPECT_THROW(simrack::advanceRackClock(1ms), std::logic_error);
    {
        const HeldRackClock clock;
        EXPECT_NO_THROW(simrack::advanceRackClock(1ms));
    }
    EXPECT_THROW(simrack::advanceRackClock(1ms), std::logic_error);
}

} // namespace

// A watchdog on its own: its countdowns, which deadline still counts, and its settings.

#include "simrack/model/WatchdogModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using simrack::WatchdogModel;
using std::chrono::milliseconds;

// The model is handed every point in time and reads no clock, so the tests need no sleeping and
// can compare deadlines exactly.
const WatchdogModel::TimePoint t0{};

TEST(WatchdogModel, StartArmsItAndCountsTheTimeOutDownFromNow) {
    WatchdogModel watchdog;
    EXPECT_FALSE(watchdog.armed());
    EXPECT_FALSE(watchdog.running());
    EXPECT_EQ(watchdog.timeoutMs(), 2000.0);
    const WatchdogModel::Countdown countdown = watchdog.start(t0 + milliseconds(5));
    EXPECT_TRUE(watchdog.armed());
    EXPECT_TRUE(watchdog.running());
    // The start at 5 ms plus the default time-out of 2000 ms gives 2005.
    EXPECT_EQ(countdown.due, t0 + milliseconds(2005));
}

// Each start or pet hands out a countdown with its own generation. A deadline carries the
// generation it was made for, so one that was overtaken by a pet can still arrive and is told
// apart and ignored.
TEST(WatchdogModel, OnlyTheLatestCountdownTimesItOut) {
    WatchdogModel watchdog;
    const auto started = watchdog.start(t0);
    const auto petted = watchdog.pet(t0 + milliseconds(1500));
    ASSERT_TRUE(petted);
    // Counted from the pet and not from the old deadline: 1500 + 2000 = 3500.
    EXPECT_EQ(petted->due, t0 + milliseconds(3500));
    EXPECT_FALSE(watchdog.deadlineReached(started.generation)) << "the pet made it stale";
    EXPECT_TRUE(watchdog.running());
    EXPECT_TRUE(watchdog.deadlineReached(petted->generation));
    EXPECT_FALSE(watchdog.running());
    EXPECT_TRUE(watchdog.armed()) << "timed out, not stopped";
    EXPECT_EQ(watchdog.pets(), 1u);
}

// Each of the three models keeps the generation of a countdown that something else has ended. The
// restarted one also shows that the old generation doesn't become valid again when the watchdog
// runs once more.
TEST(WatchdogModel, NoDeadlineCountsAfterAStopATimeOutOrARestart) {
    WatchdogModel stopped;
    const auto beforeStop = stopped.start(t0);
    stopped.stop();
    EXPECT_FALSE(stopped.deadlineReached(beforeStop.generation));
    EXPECT_FALSE(stopped.armed());

    WatchdogModel expired;
    const auto beforeTimeOut = expired.start(t0);
    expired.timeOut();
    EXPECT_FALSE(expired.deadlineReached(beforeTimeOut.generation)) << "it timed out once";

    WatchdogModel restarted;
    const auto first = restarted.start(t0);
    restarted.stop();
    const auto second = restarted.start(t0 + milliseconds(10));
    EXPECT_FALSE(restarted.deadlineReached(first.generation));
    EXPECT_TRUE(restarted.deadlineReached(second.generation));
}

TEST(WatchdogModel, TheTimeLeftCountsDownRoundedUpWhileItRuns) {
    WatchdogModel watchdog;
    EXPECT_EQ(watchdog.timeLeftMs(t0), std::nullopt) << "not started";
    watchdog.start(t0);
    EXPECT_EQ(watchdog.timeLeftMs(t0), std::optional<uint64_t>(2000));
    // 1999.001 ms have passed, so 0.999 ms are left, which rounds up to 1. A running countdown
    // thus reads 0 only once it is due.
    EXPECT_EQ(watchdog.timeLeftMs(t0 + std::chrono::microseconds(1999001)),
              std::optional<uint64_t>(1));
    EXPECT_EQ(watchdog.timeLeftMs(t0 + milliseconds(2500)), std::optional<uint64_t>(0))
        << "a deadline not yet run reads 0, never a wrapped number";
    // The pet moves the deadline to 3000, so at 1000 the full 2000 are left again.
    watchdog.pet(t0 + milliseconds(1000));
    EXPECT_EQ(watchdog.timeLeftMs(t0 + milliseconds(1000)), std::optional<uint64_t>(2000));
    watchdog.stop();
    EXPECT_EQ(watchdog.timeLeftMs(t0), std::nullopt);
}

TEST(WatchdogModel, APetAfterTheTimeOutDoesNotRestartIt) {
    WatchdogModel watchdog;
    EXPECT_FALSE(watchdog.pet(t0)) << "never started";
    const auto countdown = watchdog.start(t0);
    ASSERT_TRUE(watchdog.deadlineReached(countdown.generation));
    EXPECT_FALSE(watchdog.pet(t0 + milliseconds(2001)));
    EXPECT_FALSE(watchdog.running());
    // One pet came before the start and one after the time-out. Neither gave a countdown, yet both
    // are counted.
    EXPECT_EQ(watchdog.pets(), 2u) << "pets are counted all the same";
}

TEST(WatchdogModel, ANewTimeOutCountsFromTheNextStartOrPet) {
    WatchdogModel watchdog;
    const auto loaded = watchdog.start(t0);
    ASSERT_TRUE(watchdog.setTimeout(50.5));
    EXPECT_EQ(loaded.due, t0 + milliseconds(2000));
    const auto petted = watchdog.pet(t0 + milliseconds(100));
    ASSERT_TRUE(petted);
    // The pet at 100 ms plus 50.5 ms is due at 150.5 ms, so the fraction of a millisecond must
    // survive the conversion.
    EXPECT_EQ(petted->due, t0 + milliseconds(100) + std::chrono::microseconds(50500));
}

TEST(WatchdogModel, ImpossibleSettingsAreRefusedAndTheOldOnesKept) {
    WatchdogModel watchdog;
    // Every comparison with NaN is false, so a range check has to be phrased to refuse it. The
    // last value is one millisecond over the longest time-out, 86400000 ms.
    for (const double bad : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity(),
                             24.0 * 60 * 60 * 1000 + 1})
        EXPECT_FALSE(watchdog.setTimeout(bad)) << bad;
    EXPECT_TRUE(watchdog.setTimeout(24.0 * 60 * 60 * 1000)) << "a day is the longest";
    EXPECT_EQ(watchdog.timeoutMs(), 24.0 * 60 * 60 * 1000);
    // Unlike a time-out, a reset duration may be zero, so only negative and non-finite values are
    // refused.
    for (const double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(watchdog.setResetDuration(bad)) << bad;
    EXPECT_EQ(watchdog.resetDuration(), 0.0);
    EXPECT_TRUE(watchdog.setResetDuration(0.0));
    EXPECT_TRUE(watchdog.setResetDuration(1.0));
    EXPECT_EQ(watchdog.resetDuration(), 1.0);
}

} // namespace

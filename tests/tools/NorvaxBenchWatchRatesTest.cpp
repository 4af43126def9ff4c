// The rates norvax-bench watch shows, from the counts of successive refreshes at known times:
// the last interval's, the smoothed one, the history of whole periods, and its line.

#include "WatchRates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;
using Clock = RateTracker::Clock;

// The tests hand every time to the tracker themselves, as an offset from this fixed point. Nothing
// sleeps, and the rates come out exact.
const Clock::time_point start{};

// A rate needs two readings. The first only sets the counts to compare with, so the values are
// absent rather than 0, which would read as a measured rate.
TEST(WatchRates, NoneBeforeASecondReading) {
    RateTracker tracker;
    tracker.add(start, 10, 0);
    EXPECT_FALSE(tracker.rates().intervalSeconds);
    EXPECT_FALSE(tracker.rates().taken.lastPerSecond);
    EXPECT_FALSE(tracker.rates().taken.smoothedPerSecond);
    EXPECT_FALSE(tracker.rates().missed.lastPerSecond);
    EXPECT_TRUE(tracker.rates().takenHistory.empty());
}

TEST(WatchRates, TheLastIntervalsRateAndTheSmoothedOne) {
    RateTracker tracker;
    tracker.add(start, 100, 4);
    tracker.add(start + 250ms, 105, 4);
    const CardRates& first = tracker.rates();
    EXPECT_DOUBLE_EQ(*first.intervalSeconds, 0.25);
    // 105 - 100 = 5 taken in 0.25 s makes 20 a second.
    EXPECT_DOUBLE_EQ(*first.taken.lastPerSecond, 20);
    EXPECT_DOUBLE_EQ(*first.taken.smoothedPerSecond, 20) << "the first interval starts it";
    EXPECT_DOUBLE_EQ(*first.missed.lastPerSecond, 0);

    // 500 ms with none taken and 2 missed: the smoothed rate moves by 1 - e^(-0.5/3) of the way.
    tracker.add(start + 750ms, 105, 6);
    const CardRates& second = tracker.rates();
    // About 0.1535 for half a second against a time constant of 3 s. Taken falls from 20 to about
    // 16.93, and missed, with 2 in 0.5 s or 4 a second, rises from 0 to about 0.61.
    const double weight = 1 - std::exp(-0.5 / 3.0);
    EXPECT_DOUBLE_EQ(*second.intervalSeconds, 0.5);
    EXPECT_DOUBLE_EQ(*second.taken.lastPerSecond, 0);
    EXPECT_DOUBLE_EQ(*second.taken.smoothedPerSecond, 20 - weight * 20);
    EXPECT_DOUBLE_EQ(*second.missed.lastPerSecond, 4);
    EXPECT_DOUBLE_EQ(*second.missed.smoothedPerSecond, 0 + weight * 4);
}

// The smoothing weight changes with the interval, but any mix of 100 and 100 is 100. A weight that
// ignored its counterpart, or a rate taken per refresh instead of per second, would show here.
TEST(WatchRates, ASteadyRateSmoothsToItselfWhateverTheInterval) {
    RateTracker tracker;
    uint64_t taken = 0;
    Clock::time_point now = start;
    tracker.add(now, taken, 0);
    for (const auto interval : {20ms, 250ms, 1000ms, 60ms, 3000ms}) {
        now += interval;
        // The intervals are all multiples of 10 ms, so the division leaves no remainder: 20 ms
        // adds 2, 250 ms adds 25.
        taken += static_cast<uint64_t>(interval.count() / 10); // 100 a second
        tracker.add(now, taken, 0);
        EXPECT_NEAR(*tracker.rates().taken.lastPerSecond, 100, 1e-9);
        EXPECT_NEAR(*tracker.rates().taken.smoothedPerSecond, 100, 1e-9);
    }
}

TEST(WatchRates, HistoryHoldsTheLastWholePeriods) {
    RateTracker tracker;
    // No missed count at all, as opposed to a count of 0: the missed rates must stay absent while
    // the taken ones are worked out.
    tracker.add(start, 0, std::nullopt);
    // Readings every 250 ms; period k takes k interrupts a second.
    uint64_t taken = 0;
    // 36 readings make 9 periods of one second. The count rises only at the fourth reading of
    // each, by the period's number, so each period's rate tells which one it is.
    for (int quarter = 1; quarter <= 4 * 9; ++quarter) {
        if (quarter % 4 == 0)
            taken += static_cast<uint64_t>(quarter / 4);
        tracker.add(start + quarter * 250ms, taken, std::nullopt);
        // The history grows only when a period is complete: after 7 quarters it holds 1 entry,
        // after 8 it holds 2, and it stops growing at historyLength.
        EXPECT_EQ(tracker.rates().takenHistory.size(),
                  std::min<std::size_t>(quarter / 4, RateTracker::historyLength));
    }
    // Oldest first. Of the nine periods the first three have been dropped.
    const std::deque<double> expected = {4, 5, 6, 7, 8, 9};
    EXPECT_EQ(tracker.rates().takenHistory, expected);
    EXPECT_FALSE(tracker.rates().missed.lastPerSecond) << "the rack counted no missed ones";
}

TEST(WatchRates, CountsThatGoDownStartAfresh) {
    RateTracker tracker;
    tracker.add(start, 50, 0);
    tracker.add(start + 1s, 60, 0);
    ASSERT_TRUE(tracker.rates().taken.lastPerSecond);
    ASSERT_EQ(tracker.rates().takenHistory.size(), 1u);
    // Taken falls from 60 to 3. As a difference of unsigned counts this would wrap to a huge rate,
    // so rates and history are dropped and 3 becomes the new starting count.
    tracker.add(start + 2s, 3, 0); // another rack behind the socket
    EXPECT_FALSE(tracker.rates().taken.lastPerSecond);
    EXPECT_TRUE(tracker.rates().takenHistory.empty());
    tracker.add(start + 3s, 5, 0);
    // 5 - 3 = 2 in one second, counted from the reading after the drop.
    EXPECT_DOUBLE_EQ(*tracker.rates().taken.lastPerSecond, 2);
}

// Each card's rates from its state replies; a card that answers with an error has none.
TEST(WatchRates, FollowEachCardByItsStateReplies) {
    CardRateTrackers trackers;
    trackers.add(0, "ok pending=wait latched=0 missed=2 taken=10 raised=12", start);
    trackers.add(1, "ok pending=none latched=0 missed=0 taken=0 raised=0", start);
    // Card 0 is compared with its own reading of two seconds ago, not with card 1's in between:
    // (14 - 10) / 2 = 2 taken and (3 - 2) / 2 = 0.5 missed a second.
    const CardRates& zero =
        trackers.add(0, "ok pending=wait latched=0 missed=3 taken=14 raised=17", start + 2s);
    EXPECT_DOUBLE_EQ(*zero.taken.lastPerSecond, 2);
    EXPECT_DOUBLE_EQ(*zero.missed.lastPerSecond, 0.5);
    EXPECT_DOUBLE_EQ(
        *trackers.add(1, "ok pending=none latched=0 missed=0 taken=1 raised=1", start + 2s)
             .taken.lastPerSecond,
        0.5);
    const CardRates& gone = trackers.add(0, "error: no card 0 (the rack has 0)", start + 3s);
    EXPECT_FALSE(gone.taken.lastPerSecond);
    EXPECT_FALSE(gone.taken.smoothedPerSecond);
    EXPECT_TRUE(gone.takenHistory.empty());
    // Four rates and the history, each shown as "-" when there is nothing to show, so the row
    // keeps its number of cells.
    EXPECT_EQ(rateCells(gone, false), (std::vector<std::string>{"-", "-", "-", "-", "-"}));
    const CardRates& back =
        trackers.add(0, "ok pending=none latched=0 missed=0 taken=0 raised=0", start + 4s);
    EXPECT_FALSE(back.taken.lastPerSecond) << "the first reading again";
}

TEST(WatchRates, CellsShowOneDecimalUpTo1000AndWholeNumbersAbove) {
    CardRates rates;
    rates.taken.lastPerSecond = 2.04;
    rates.taken.smoothedPerSecond = 999.94;
    rates.missed.lastPerSecond = 12345.6;
    rates.missed.smoothedPerSecond = 0;
    // Scaled to the highest, 2: the 1 is half of it and shows as "=", the 2 as "#".
    rates.takenHistory = {1, 2};
    EXPECT_EQ(rateCells(rates, false),
              (std::vector<std::string>{"2.0", "999.9", "12346", "0.0", "=#"}));
}

TEST(WatchRates, HistoryLineIsScaledToItsHighest) {
    struct Case {
        std::deque<double> history;
        const char* unicode;
        const char* ascii;
    };
    // In the last series but one, 3.5, 7 and 14 are a quarter, half and all of the highest. A
    // history of zeros has no highest to divide by and must give the lowest mark; an empty one
    // gives an empty line.
    for (const Case& c : {Case{{2, 2, 2, 2}, "████", "####"}, Case{{0, 0, 0}, "▁▁▁", "___"},
                          Case{{0, 3.5, 7, 14}, "▁▃▅█", "_:=#"}, Case{{}, "", ""}}) {
        EXPECT_EQ(historyLine(c.history, true), c.unicode);
        EXPECT_EQ(historyLine(c.history, false), c.ascii);
    }
}

} // namespace

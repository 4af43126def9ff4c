// The timer's rules: which settings end the countdown and begin a new one, and which handler a
// tick runs. Ticks are compared in order with reference timers, never timed.

#include "platform/TTimer.h"
#include "EventLoop.h"
#include "platform/HandlerGuard.h"
#include "support/TestNames.h"

#include <QString>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The object whose methods serve as tick handlers, recording what ran.
class Ticks : public QObject {
public:
    void first(QObject* Sender) { record("first", Sender); }
    void second(QObject* Sender) { record("second", Sender); }

    std::vector<std::string> seen;
    QObject* lastSender = nullptr;
    std::function<void()> onTick; // runs inside each tick, after recording

private:
    void record(const char* name, QObject* Sender) {
        seen.emplace_back(name);
        lastSender = Sender;
        if (onTick)
            onTick();
    }
};

TEST(TTimerState, StartsEnabledWithASecondAndNoHandler) {
    TTimer timer(nullptr);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_FALSE(static_cast<bool>(timer.OnTimer()));
    EXPECT_FALSE(timer.CountdownActive());
    EXPECT_EQ(timer.Tag, 0);
}

// A setting applied to a timer that starts enabled, 1000 ms, with a handler (countdown under
// way), and whether a countdown runs afterwards.
struct StateCase {
    const char* name;
    std::function<void(TTimer&, Ticks&)> change;
    bool countdownAfter;
    friend void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }
};

class TTimerCountdown : public ::testing::TestWithParam<StateCase> {};

TEST_P(TTimerCountdown, RunsOnlyWhenEnabledWithAHandlerAndAnInterval) {
    Ticks ticks;
    TTimer timer(nullptr);
    timer.SetOnTimer(BoundHandler(&ticks, &Ticks::first));
    ASSERT_TRUE(timer.CountdownActive());
    GetParam().change(timer, ticks);
    EXPECT_EQ(timer.CountdownActive(), GetParam().countdownAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TTimerCountdown,
    ::testing::Values(
        StateCase{"Disabled", [](TTimer& t, Ticks&) { t.SetEnabled(false); }, false},
        StateCase{"DisabledTwice",
                  [](TTimer& t, Ticks&) {
                      t.SetEnabled(false);
                      t.SetEnabled(false);
                  },
                  false},
        StateCase{"DisabledThenEnabled",
                  [](TTimer& t, Ticks&) {
                      t.SetEnabled(false);
                      t.SetEnabled(true);
                  },
                  true},
        StateCase{"IntervalZero", [](TTimer& t, Ticks&) { t.SetInterval(0); }, false},
        StateCase{"IntervalZeroThenHandler",
                  [](TTimer& t, Ticks& k) {
                      t.SetInterval(0);
                      t.SetOnTimer(BoundHandler(&k, &Ticks::second));
                  },
                  false},
        StateCase{"HandlerRemoved", [](TTimer& t, Ticks&) { t.SetOnTimer({}); }, false},
        StateCase{"HandlerRemovedThenEnabledAgain",
                  [](TTimer& t, Ticks&) {
                      t.SetOnTimer({});
                      t.SetEnabled(false);
                      t.SetEnabled(true);
                  },
                  false},
        StateCase{"DisabledThenHandlerSet",
                  [](TTimer& t, Ticks& k) {
                      t.SetEnabled(false);
                      t.SetOnTimer(BoundHandler(&k, &Ticks::second));
                  },
                  false},
        StateCase{"DisabledThenIntervalChanged",
                  [](TTimer& t, Ticks&) {
                      t.SetEnabled(false);
                      t.SetInterval(100);
                  },
                  false},
        StateCase{"LongestInterval", [](TTimer& t, Ticks&) { t.SetInterval(UINT32_MAX); }, true}),
    testnames::byName);

// Whether a setting made 200 ms into a countdown of 1000 ms begins a new countdown: the first
// tick then comes after a reference at 1100 ms, else before it. Each case sets its timer
// after starting it the same way.
struct RestartCase {
    const char* name;
    std::function<void(TTimer&, Ticks&)> change;
    bool restarts;
    friend void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }
};

class TTimerRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(TTimerRestart, OnlyTheRulesSettingsBeginANewCountdown) {
    Ticks ticks;
    TTimer timer(nullptr);
    std::vector<std::string> order;
    ticks.onTick = [&] {
        order.emplace_back("tick");
        timer.SetEnabled(false);
    };
    timer.SetOnTimer(BoundHandler(&ticks, &Ticks::first));

    // Precise, as a coarse timer may be 5% off and blur the 100 ms between the reference and
    // either tick; both shots go with their context should the test stop early.
    QObject shots;
    QTimer::singleShot(200, Qt::PreciseTimer, &shots, [&] { GetParam().change(timer, ticks); });
    QTimer::singleShot(1100, Qt::PreciseTimer, &shots, [&] { order.emplace_back("reference"); });

    ASSERT_TRUE(runEventsUntil([&] { return order.size() == 2; }));
    const std::vector<std::string> restarted{"reference", "tick"};
    const std::vector<std::string> kept{"tick", "reference"};
    EXPECT_EQ(order, GetParam().restarts ? restarted : kept);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TTimerRestart,
    ::testing::Values(
        RestartCase{"SameHandlerAgain",
                    [](TTimer& t, Ticks& k) { t.SetOnTimer(BoundHandler(&k, &Ticks::first)); },
                    true},
        RestartCase{"OtherHandler",
                    [](TTimer& t, Ticks& k) { t.SetOnTimer(BoundHandler(&k, &Ticks::second)); },
                    true},
        RestartCase{"OtherInterval", [](TTimer& t, Ticks&) { t.SetInterval(999); }, true},
        RestartCase{"SameInterval", [](TTimer& t, Ticks&) { t.SetInterval(1000); }, false},
        RestartCase{"EnabledAgain", [](TTimer& t, Ticks&) { t.SetEnabled(true); }, false},
        RestartCase{"DisabledAndEnabled",
                    [](TTimer& t, Ticks&) {
                        t.SetEnabled(false);
                        t.SetEnabled(true);
                    },
                    true},
        RestartCase{"Tag", [](TTimer& t, Ticks&) { t.Tag = 7; }, false}),
    testnames::byName);

TEST(TTimerTicks, EachTickRunsTheHandlerSetAtThatMomentWithTheTimerAsSender) {
    Ticks ticks;
    TTimer timer(nullptr);
    timer.SetInterval(20);
    ticks.onTick = [&] {
        if (ticks.seen.size() == 1)
            timer.SetOnTimer(BoundHandler(&ticks, &Ticks::second));
        if (ticks.seen.size() == 3)
            timer.SetEnabled(false);
    };
    timer.SetOnTimer(BoundHandler(&ticks, &Ticks::first));

    ASSERT_TRUE(runEventsUntil([&] { return !timer.Enabled(); }));
    const std::vector<std::string> expected{"first", "second", "second"};
    EXPECT_EQ(ticks.seen, expected);
    EXPECT_EQ(ticks.lastSender, &timer);

    // Disabled in a tick: no tick follows, even after many intervals.
    bool referenceFired = false;
    QTimer::singleShot(300, &timer, [&] { referenceFired = true; });
    ASSERT_TRUE(runEventsUntil([&] { return referenceFired; }));
    EXPECT_EQ(ticks.seen.size(), 3u);
}

TEST(TTimerTicks, AnErrorInAHandlerShowsTheErrorBoxAndTheTimerGoesOn) {
    std::vector<QString> errorBoxes;
    HandlerGuard::ErrorBox previous =
        HandlerGuard::setErrorBox([&](const QString& message) { errorBoxes.push_back(message); });
    Ticks ticks;
    TTimer timer(nullptr);
    timer.SetInterval(20);
    ticks.onTick = [&] {
        if (ticks.seen.size() == 1)
            throw std::runtime_error("Not enough timers available");
    };
    timer.SetOnTimer(BoundHandler(&ticks, &Ticks::first));

    EXPECT_TRUE(runEventsUntil([&] { return ticks.seen.size() >= 3; }));
    timer.SetEnabled(false);
    HandlerGuard::setErrorBox(std::move(previous));
    ASSERT_EQ(errorBoxes.size(), 1u);
    EXPECT_EQ(errorBoxes[0], "Not enough timers available");
}

} // namespace

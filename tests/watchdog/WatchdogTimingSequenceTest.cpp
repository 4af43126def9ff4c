// The watchdog timing test's course: its phases as the timer's settings, the messages each
// tick writes, how one timer serves every card, and one run in real time against the rack.

#include "harness/LogMessages.h"
#include "support/EventPump.h"
#include "support/MainFormFixture.h"
#include "support/TestRacks.h"

#include "driver/NORVAX.h"
#include "simrack/control/RackControl.h"

#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>

using namespace testracks;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr int cardA = 0;
constexpr int cardB = 1;
constexpr uint32_t baseA = 0x300;
constexpr uint32_t baseB = 0x320;

// A petting tick comes one pet interval after the start, the whole course takes about five
// seconds; a loaded machine only delays them, and not by seconds.
constexpr std::chrono::seconds petTickBound{5};
constexpr std::chrono::seconds courseBound{15};

const std::string started(logmessages::timingStarted);
const std::string waiting(logmessages::waitingForTimeout);
const std::string timedOut(logmessages::timedOut);
const std::string timedOutEarly(logmessages::timedOutEarly);
const std::string cancelled(logmessages::timingCancelled);
using logmessages::petMessage;

// The log as the view shows it: each CR LF a line break.
QString asShown(const std::string& log) {
    return QString::fromLatin1(log).replace("\r\n", "\n");
}

// Everything of the view that a refresh rebuilds, and the selection it is built from.
struct ShownView {
    int selected;
    QString log;
    QString irqCount;
    QString temperature;
    QString status;
    bool cosGroupShown;
    bool watchdogGroupShown;
    bool operator==(const ShownView&) const = default;
};

void PrintTo(const ShownView& view, std::ostream* out) {
    *out << "entry " << view.selected << ", temperature \"" << view.temperature.toStdString()
         << "\", status \"" << view.status.toStdString() << "\", IRQ label \""
         << view.irqCount.toStdString() << "\", log:\n"
         << view.log.toStdString();
}

// Who looks on while the course runs: the card under test, or another watchdog card chosen
// right after the click, before the first tick.
enum class Watching { CardUnderTest, AnotherCard };

class WatchdogTimingTest : public MainFormFixture {
protected:
    void SetUp() override {
        simrack::CardDescription b = watchdogCard("Watchdog B", baseB);
        b.temperature = 38.5;
        b.status = 0xA3;
        startWindow(rackOf({watchdogCard("Watchdog A", baseA), b, genericCard("Generic", 0x340)}));
        logStartA = cardLog(cardA).size();
        logStartB = cardLog(cardB).size();
    }

    ShownView shownView() const {
        const TMainForm& form = window();
        return {form.CardCombo->currentIndex(),   shownLog(form),
                form.GenIRQLabel->text(),         form.TempLabel->text(),
                form.StatusLabel->text(),         form.COSGroup->isVisibleTo(&form),
                form.WDGGroup->isVisibleTo(&form)};
    }

    // After the click on card A: with another card watching, card B is selected and its
    // temperature and status are read, which any refresh of B's view would empty.
    void beginWatching(Watching watching) {
        watching_ = watching;
        if (watching != Watching::AnotherCard)
            return;
        selectCardAsUser(cardB);
        window().TempButton->click();
        window().StatusButton->click();
        viewOfB_ = shownView();
        ASSERT_FALSE(viewOfB_.temperature.isEmpty());
        ASSERT_FALSE(viewOfB_.status.isEmpty());
    }

    // The onlooker saw nothing of the course, and card A, selected now if it was not, shows
    // its whole log.
    void expectOnlyCardAShowsTheCourse() {
        EXPECT_THAT(messagesSince(cardB, logStartB), IsEmpty()) << "a message reached card B";
        if (watching_ == Watching::AnotherCard) {
            EXPECT_EQ(shownView(), viewOfB_) << "card B's view changed during the course";
            selectCardAsUser(cardA);
        }
        EXPECT_EQ(window().CardCombo->currentIndex(), cardA);
        EXPECT_EQ(shownLog(window()), asShown(cardLog(cardA)));
    }

    TTimer& timer() { return *window().WDGTime; }

    // What the card's running bit reads from now on, whatever its watchdog does; the other
    // bits are set against the bit, so only bit 0 can decide.
    static void pinRunningBit(uint32_t base, bool running) {
        simrack::setPort(base + 4, running ? 0x0001 : 0xFFFE);
    }

    void tickPet() { window().WDGPetTimer(&timer()); }
    void tickWait() { window().WDGWaitTimer(&timer()); }

    // From a start on the selected card to the waiting phase, the running bit pinned at 1.
    void runToWaiting(uint32_t base) {
        pinRunningBit(base, true);
        window().GoWDGButton->click();
        for (int tick = 0; tick < 4; ++tick)
            tickPet();
    }

    void expectPetting(int32_t card) {
        EXPECT_TRUE(timer().Enabled());
        EXPECT_EQ(timer().Interval(), 1000u);
        EXPECT_TRUE(timer().OnTimer() == BoundHandler(&window(), &TMainForm::WDGPetTimer));
        EXPECT_EQ(timer().Tag, card);
    }
    void expectWaiting(int32_t card) {
        EXPECT_TRUE(timer().Enabled());
        EXPECT_EQ(timer().Interval(), 100u);
        EXPECT_TRUE(timer().OnTimer() == BoundHandler(&window(), &TMainForm::WDGWaitTimer));
        EXPECT_EQ(timer().Tag, card);
    }
    void expectIdle() {
        EXPECT_FALSE(timer().Enabled());
        EXPECT_FALSE(timer().CountdownActive());
    }

    std::size_t logStartA = 0;
    std::size_t logStartB = 0;

private:
    Watching watching_ = Watching::CardUnderTest;
    ShownView viewOfB_{};
};

std::string nameOf(Watching watching) {
    return watching == Watching::CardUnderTest ? "CardUnderTestSelected" : "AnotherCardSelected";
}

void PrintTo(Watching watching, std::ostream* out) {
    *out << nameOf(watching);
}

TEST_F(WatchdogTimingTest, StartSetsUpTheCardAndOnePetInterval) {
    window().GoWDGButton->click();

    expectPetting(cardA);
    EXPECT_TRUE(timer().CountdownActive());
    EXPECT_EQ(Cards[cardA].PetCount, 0u);
    EXPECT_THAT(messagesSince(cardA, logStartA), ElementsAre(started));
    const simrack::CardState state = simrack::cardState(cardA);
    EXPECT_TRUE(state.watchdogRunning);
    EXPECT_EQ(state.pets, 0u);
    EXPECT_THAT(messagesSince(cardB, logStartB), IsEmpty());
}

TEST_F(WatchdogTimingTest, StartSetsTimeoutAndResetDurationBeforeStarting) {
    selectCardAsUser(cardB);
    const std::size_t before = driverCallsSinceStart().size();

    window().GoWDGButton->click();

    std::vector<TracedCall> calls = driverCallsSinceStart();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_THAT(callsNamed(calls, {"WDGSetTimeout", "WDGSetResetDuration", "WDGStart", "WDGPet",
                                   "WDGStop", "WDGInit"}),
                ElementsAre("WDGSetTimeout(1, 2000, 2.08333)", "WDGSetResetDuration(1, 1, 2.08333)",
                            "WDGStart(1)"));
}

class NormalCourse : public WatchdogTimingTest, public ::testing::WithParamInterface<Watching> {};

TEST_P(NormalCourse, ByTicks) {
    pinRunningBit(baseA, true);
    window().GoWDGButton->click();
    ASSERT_NO_FATAL_FAILURE(beginWatching(GetParam()));

    for (uint32_t pet = 1; pet <= 3; ++pet) {
        tickPet();
        SCOPED_TRACE("pet " + std::to_string(pet));
        EXPECT_EQ(Cards[cardA].PetCount, pet);
        EXPECT_EQ(simrack::cardState(cardA).pets, pet);
        expectPetting(cardA);
    }

    tickPet();
    EXPECT_EQ(Cards[cardA].PetCount, 4u);
    EXPECT_EQ(simrack::cardState(cardA).pets, 3u) << "the fourth tick does not pet";
    expectWaiting(cardA);

    const std::size_t beforePolls = cardLog(cardA).size();
    tickWait();
    tickWait();
    EXPECT_THAT(messagesSince(cardA, beforePolls), IsEmpty());
    expectWaiting(cardA);

    pinRunningBit(baseA, false);
    tickWait();
    expectIdle();
    EXPECT_THAT(messagesSince(cardA, logStartA), ElementsAre(started, petMessage(1), petMessage(2),
                                                             petMessage(3), waiting, timedOut));
    EXPECT_EQ(Cards[cardA].PetCount, 4u);
    EXPECT_TRUE(simrack::cardState(cardA).watchdogRunning) << "no end of a test stops it";
    expectOnlyCardAShowsTheCourse();
}

INSTANTIATE_TEST_SUITE_P(Watching, NormalCourse,
                         ::testing::Values(Watching::CardUnderTest, Watching::AnotherCard),
                         [](const auto& info) { return nameOf(info.param); });

struct EarlyTimeOutCase {
    int ticksRunning; // the running bit falls after this many ticks that found it set
    Watching watching;
};

void PrintTo(const EarlyTimeOutCase& row, std::ostream* out) {
    *out << "bit clear after " << row.ticksRunning << " ticks, " << nameOf(row.watching);
}

class EarlyTimeOut : public WatchdogTimingTest,
                     public ::testing::WithParamInterface<EarlyTimeOutCase> {};

TEST_P(EarlyTimeOut, EndsTheTestAtTheTickThatFindsTheBitClear) {
    const int ticksRunning = GetParam().ticksRunning;
    pinRunningBit(baseA, true);
    window().GoWDGButton->click();
    ASSERT_NO_FATAL_FAILURE(beginWatching(GetParam().watching));
    for (int tick = 0; tick < ticksRunning; ++tick)
        tickPet();

    pinRunningBit(baseA, false);
    tickPet();

    expectIdle();
    std::vector<std::string> expected{started};
    for (int pet = 1; pet <= ticksRunning; ++pet)
        expected.push_back(petMessage(pet));
    expected.push_back(timedOutEarly);
    EXPECT_THAT(messagesSince(cardA, logStartA), ElementsAreArray(expected));
    EXPECT_EQ(Cards[cardA].PetCount, static_cast<uint32_t>(ticksRunning));
    EXPECT_EQ(simrack::cardState(cardA).pets, static_cast<uint64_t>(ticksRunning));
    EXPECT_TRUE(simrack::cardState(cardA).watchdogRunning) << "an early time-out stops nothing";
    expectOnlyCardAShowsTheCourse();
}

// 0: at the first tick; 3: between the third pet and the fourth tick.
INSTANTIATE_TEST_SUITE_P(PettingPhase, EarlyTimeOut,
                         ::testing::Values(EarlyTimeOutCase{0, Watching::CardUnderTest},
                                           EarlyTimeOutCase{1, Watching::CardUnderTest},
                                           EarlyTimeOutCase{3, Watching::CardUnderTest},
                                           EarlyTimeOutCase{0, Watching::AnotherCard},
                                           EarlyTimeOutCase{3, Watching::AnotherCard}),
                         [](const auto& info) {
                             return "afterTicks" + std::to_string(info.param.ticksRunning) + "_" +
                                    nameOf(info.param.watching);
                         });

TEST_F(WatchdogTimingTest, RestartWhileWaitingBeginsAnewWithAPetInterval) {
    runToWaiting(baseA);
    expectWaiting(cardA);
    const std::size_t beforeRestart = cardLog(cardA).size();

    QElapsedTimer sinceClick;
    sinceClick.start();
    window().GoWDGButton->click();

    expectPetting(cardA);
    EXPECT_EQ(Cards[cardA].PetCount, 0u);
    EXPECT_THAT(messagesSince(cardA, beforeRestart), ElementsAre(started));

    // The waiting phase's poll interval no longer times anything: nothing arrives until a
    // petting tick one pet interval after the click.
    pumpEventsUntil([&] { return sinceClick.elapsed() >= 600; });
    EXPECT_THAT(messagesSince(cardA, beforeRestart), ElementsAre(started));
    ASSERT_TRUE(pumpEventsUntil([&] { return messagesSince(cardA, beforeRestart).size() > 1; },
                                petTickBound))
        << "no petting tick came after the restart";
    EXPECT_GE(sinceClick.elapsed(), 900);
    EXPECT_THAT(messagesSince(cardA, beforeRestart), ElementsAre(started, petMessage(1)));
}

TEST_F(WatchdogTimingTest, StartOnAnotherCardTakesTheTimerOver) {
    pinRunningBit(baseA, true);
    pinRunningBit(baseB, true);
    QElapsedTimer sinceFirstStart;
    sinceFirstStart.start();
    window().GoWDGButton->click();
    // Halfway through card A's first pet interval, with handler and interval unchanged by
    // the second start: only a new countdown keeps card B's first tick a second away.
    pumpEventsUntil([&] { return sinceFirstStart.elapsed() >= 500; });
    selectCardAsUser(cardB);
    const std::size_t logOfAAtTakeOver = cardLog(cardA).size();

    QElapsedTimer sinceTakeOver;
    sinceTakeOver.start();
    window().GoWDGButton->click();
    expectPetting(cardB);
    ASSERT_TRUE(
        pumpEventsUntil([&] { return messagesSince(cardB, logStartB).size() > 1; }, petTickBound))
        << "no petting tick came for card B";
    EXPECT_GE(sinceTakeOver.elapsed(), 900);

    // The rest of card B's course, tick by tick.
    for (int tick = 0; tick < 3; ++tick)
        tickPet();
    expectWaiting(cardB);
    pinRunningBit(baseB, false);
    tickWait();

    expectIdle();
    EXPECT_THAT(messagesSince(cardB, logStartB), ElementsAre(started, petMessage(1), petMessage(2),
                                                             petMessage(3), waiting, timedOut));
    EXPECT_EQ(cardLog(cardA).size(), logOfAAtTakeOver) << "card A is no longer watched";
    EXPECT_TRUE(simrack::cardState(cardA).watchdogRunning) << "card A's watchdog runs on";
}

TEST_F(WatchdogTimingTest, CancelWithNoTestStillStopsTheSelectedWatchdog) {
    WDGStart(cardA); // started outside any test
    ASSERT_TRUE(simrack::cardState(cardA).watchdogRunning);

    window().CancelWDGButton->click();

    EXPECT_FALSE(simrack::cardState(cardA).watchdogRunning);
    expectIdle();
    EXPECT_THAT(messagesSince(cardA, logStartA), ElementsAre(cancelled));
}

TEST_F(WatchdogTimingTest, CancelDuringTheTestStopsWatchdogAndTimer) {
    runToWaiting(baseA);

    window().CancelWDGButton->click();

    expectIdle();
    EXPECT_FALSE(simrack::cardState(cardA).watchdogRunning);
    EXPECT_THAT(messagesSince(cardA, logStartA), ElementsAre(started, petMessage(1), petMessage(2),
                                                             petMessage(3), waiting, cancelled));
}

TEST_F(WatchdogTimingTest, CancelActsOnTheSelectedCardNotTheCardUnderTest) {
    pinRunningBit(baseA, true);
    window().GoWDGButton->click();
    tickPet();
    const std::size_t logOfAAtCancel = cardLog(cardA).size();
    selectCardAsUser(cardB);
    WDGStart(cardB);

    window().CancelWDGButton->click();

    expectIdle();
    EXPECT_FALSE(simrack::cardState(cardB).watchdogRunning);
    EXPECT_THAT(messagesSince(cardB, logStartB), ElementsAre(cancelled));
    EXPECT_TRUE(simrack::cardState(cardA).watchdogRunning) << "left running, unwatched";
    EXPECT_EQ(cardLog(cardA).size(), logOfAAtCancel);
}

// The whole course on the rack's own watchdog, in real time: about five seconds.
TEST_F(WatchdogTimingTest, RunsToTheTimeOutInRealTime) {
    QElapsedTimer sinceClick;
    sinceClick.start();
    window().GoWDGButton->click();

    std::vector<qint64> arrivalMs;
    const auto ended = [&] {
        const auto messages = messagesSince(cardA, logStartA);
        while (arrivalMs.size() < messages.size())
            arrivalMs.push_back(sinceClick.elapsed());
        return !timer().Enabled();
    };
    ASSERT_TRUE(pumpEventsUntil(ended, courseBound))
        << "the test did not end; messages so far: "
        << testing::PrintToString(messagesSince(cardA, logStartA));

    EXPECT_THAT(messagesSince(cardA, logStartA), ElementsAre(started, petMessage(1), petMessage(2),
                                                             petMessage(3), waiting, timedOut));
    EXPECT_EQ(simrack::cardState(cardA).pets, 3u);
    EXPECT_FALSE(simrack::cardState(cardA).watchdogRunning);
    ASSERT_EQ(arrivalMs.size(), 6u);
    // The countdown begins at the click, so petting tick k comes no sooner than k pet
    // intervals after it: the first pet is not made at once. A loaded machine only delays.
    for (int tick = 1; tick <= 4; ++tick)
        EXPECT_GE(arrivalMs[static_cast<std::size_t>(tick)], 1000 * tick - 50) << "tick " << tick;
}

} // namespace

// Interrupt detection in the window over the simulated rack: what the workers count and copy,
// how they end, and what the three commands write to the log.

#include "DetectionFixture.h"
#include "harness/LogMessages.h"
#include "harness/MainFormTestAccess.h"
#include "simrack/control/RackControl.h"
#include "support/EventPump.h"
#include "support/TestNames.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <thread>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using simrack::PendingRequest;

PendingRequest pendingOn(int card) {
    return simrack::cardState(static_cast<uint32_t>(card)).pending;
}

class Detection : public DetectionFixture {};

TEST_F(Detection, EveryInterruptIsCountedOnceAndShown) {
    clickFor(generic, window().GenIRQButton);
    ASSERT_TRUE(awaitPending(generic));

    // The events must run while the interrupts are raised: each count is made by a report on the
    // main thread, and the worker does not wait again until that report has returned.
    EXPECT_EQ(raiseWhileRunningEvents(generic, 250), 250u);
    EXPECT_TRUE(pumpEventsUntil([] { return Cards[generic].IRQCount == 250; }));
    // Once the worker waits again, its last report is done and the count is final. An interrupt
    // counted twice would show here as 251, which the wait for exactly 250 above could pass over.
    ASSERT_TRUE(awaitPending(generic));
    EXPECT_EQ(Cards[generic].IRQCount, 250u);
    EXPECT_EQ(window().GenIRQLabel->text(), "250 IRQ(s) detected");
    EXPECT_THAT(Cards[generic].COSData, IsEmpty());
    EXPECT_THAT(messages(generic), ElementsAre(genericStart()));
}

TEST_F(Detection, TheNextWaitBeginsOnlyAfterTheReportHasRun) {
    clickFor(generic, window().GenIRQButton);
    ASSERT_TRUE(awaitPending(generic));

    simrack::raiseInterrupt(generic);
    // No events run here, so the report waits in the hand-over and so must the worker.
    EXPECT_FALSE(simrack::awaitPendingRequest(generic, 300));
    // The count is raised by the report on the main thread, not by the worker itself, so it stays
    // 0 until events run.
    EXPECT_EQ(Cards[generic].IRQCount, 0u);

    EXPECT_TRUE(pumpEventsUntil([] { return Cards[generic].IRQCount == 1; }));
    EXPECT_TRUE(awaitPending(generic));
}

TEST_F(Detection, ChangeOfStateDataOfBothGroupsIsCopiedForTheCard) {
    clickFor(cosTwoGroups, window().COSIRQButton);
    ASSERT_TRUE(awaitPending(cosTwoGroups));
    EXPECT_EQ(pendingOn(cosTwoGroups), PendingRequest::COSWait);

    // The six input bytes fill the groups in order, three to each: 0A FF 3C go to the first row
    // and 01 02 03 to the second.
    const TCOSData first{{0x0A, 0xFF, 0x3C}, {0x01, 0x02, 0x03}};
    simrack::setInputs(cosTwoGroups, {0x0A, 0xFF, 0x3C, 0x01, 0x02, 0x03});
    ASSERT_TRUE(pumpEventsUntil([&] { return Cards[cosTwoGroups].COSData == first; }));
    // The label shows two hex digits per byte, with two spaces before each group, so that the
    // groups stand apart.
    EXPECT_EQ(window().COSDataLabel->text(), "  0A FF 3C  01 02 03");

    // The worker's next wait gets new data into its buffer; while its report waits (no events
    // run here) the card still holds its own copy of the first data.
    ASSERT_TRUE(simrack::awaitPendingRequest(cosTwoGroups, 30000));
    simrack::setInputs(cosTwoGroups, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    // Two changes taken means that the second data has already left the card. Without this check
    // the comparison below could pass merely because the worker had not got that far.
    ASSERT_EQ(simrack::cardState(cosTwoGroups).taken, 2u);
    EXPECT_EQ(Cards[cosTwoGroups].COSData, first);

    const TCOSData second{{0x11, 0x22, 0x33}, {0x44, 0x55, 0x66}};
    EXPECT_TRUE(pumpEventsUntil([&] { return Cards[cosTwoGroups].COSData == second; }));
    // Change-of-state detection replaces the data and leaves the count alone, even after two
    // reports.
    EXPECT_EQ(Cards[cosTwoGroups].IRQCount, 0u);
}

TEST_F(Detection, GenericDetectionOnAChangeOfStateCardCountsAndLeavesItsData) {
    clickFor(cosOneGroup, window().GenIRQButton);
    ASSERT_TRUE(awaitPending(cosOneGroup));
    EXPECT_EQ(pendingOn(cosOneGroup), PendingRequest::Wait);

    simrack::setInputs(cosOneGroup, {0x12, 0x34, 0x56});
    EXPECT_TRUE(pumpEventsUntil([] { return Cards[cosOneGroup].IRQCount == 1; }));
    // A card with one group has one row of three bytes. It stays at zero although the inputs
    // became 12 34 56, because a plain wait brings back a count and no data.
    const TCOSData zeros{{0, 0, 0}};
    EXPECT_EQ(Cards[cosOneGroup].COSData, zeros);
}

// One way for a wait to fail: the code the simulated driver gives, and the log message the window
// must make of it. The name becomes part of the test's name.
struct EndRow {
    const char* name;
    uint32_t errorCode;
    std::string_view message;
};

// GoogleTest finds this function by the argument's type and prints the row's name in place of its
// raw bytes.
void PrintTo(const EndRow& row, std::ostream* out) {
    *out << row.name;
}

class EndReport : public DetectionFixture, public ::testing::WithParamInterface<EndRow> {};

TEST_P(EndReport, NamesWhyTheWaitEnded) {
    clickFor(generic, window().GenIRQButton);
    ASSERT_TRUE(awaitPending(generic));
    // Three interrupts come first, so that the test also shows that the end report leaves the
    // earlier count as it was.
    EXPECT_EQ(raiseWhileRunningEvents(generic, 3), 3u);
    ASSERT_TRUE(awaitPending(generic));

    ASSERT_TRUE(simrack::failWait(generic, GetParam().errorCode));
    ASSERT_TRUE(awaitMessages(generic, 2));
    EXPECT_THAT(messages(generic), ElementsAre(genericStart(), GetParam().message));
    EXPECT_EQ(Cards[generic].IRQCount, 3u);
}

// Codes 995 and 1 have messages of their own. The other three rows, among them code 0, share the
// driver failure message.
INSTANTIATE_TEST_SUITE_P(
    ErrorCodes, EndReport,
    ::testing::Values(EndRow{"Aborted", 995, logmessages::abortedEnd},
                      EndRow{"AlreadyPending", 1, logmessages::pendingEnd},
                      EndRow{"NoCode", 0, logmessages::driverFailureEnd},
                      EndRow{"DeviceGone", 1167, logmessages::driverFailureEnd},
                      EndRow{"InvalidParameter", 87, logmessages::driverFailureEnd}),
    testnames::byName);

TEST_F(Detection, AWorkerWhoseFirstWaitFailsReportsOnlyItsEnd) {
    // The next wait fails at once; the start message is still in the log first.
    simrack::failWait(generic, 31);
    clickFor(generic, window().GenIRQButton);
    // The two messages are the start and the end. The worker gets no interrupt in between, so the
    // count below is still 0.
    ASSERT_TRUE(awaitMessages(generic, 2));
    EXPECT_THAT(messages(generic), ElementsAre(genericStart(), logmessages::driverFailureEnd));
    EXPECT_EQ(Cards[generic].IRQCount, 0u);
}

TEST_F(Detection, ASecondWorkerOnTheSameCardEndsWhileTheFirstGoesOn) {
    clickFor(generic, window().GenIRQButton);
    ASSERT_TRUE(awaitPending(generic));
    // The card is still selected, so this click starts a second worker on it. The first worker's
    // wait is pending, and the second one's wait is refused.
    click(window().GenIRQButton);
    ASSERT_TRUE(awaitMessages(generic, 3));
    EXPECT_THAT(messages(generic),
                ElementsAre(genericStart(), genericStart(), logmessages::pendingEnd));

    // The refused wait must not have disturbed the first worker's: all five interrupts are still
    // taken and counted, once each.
    EXPECT_EQ(raiseWhileRunningEvents(generic, 5), 5u);
    EXPECT_TRUE(pumpEventsUntil([] { return Cards[generic].IRQCount == 5; }));
}

TEST_F(Detection, AbortEndsThePendingWaitAfterItsMessage) {
    clickFor(cosOneGroup, window().COSIRQButton);
    ASSERT_TRUE(awaitPending(cosOneGroup));
    click(window().AbortButton);
    ASSERT_TRUE(awaitMessages(cosOneGroup, 3));
    // The click writes the aborting message and the worker's report writes the end. The order
    // matters because the worker runs on a thread of its own and could otherwise report before the
    // click's message is in the log.
    EXPECT_THAT(messages(cosOneGroup),
                ElementsAre(cosStart(), logmessages::aborting, logmessages::abortedEnd));
    EXPECT_EQ(pendingOn(cosOneGroup), PendingRequest::None);

    // The end report was the worker's last act: a later interrupt is taken by no one.
    simrack::raiseInterrupt(cosOneGroup);
    // This waits for something that must not happen, so the test passes when the 300 milliseconds
    // run out with the count still 0.
    EXPECT_FALSE(pumpEventsUntil([] { return Cards[cosOneGroup].IRQCount != 0; },
                                 std::chrono::milliseconds(300)));
    EXPECT_EQ(messages(cosOneGroup).size(), 3u);
    EXPECT_EQ(simrack::cardState(cosOneGroup).taken, 0u);
}

TEST_F(Detection, AbortWithNothingPendingSaysSo) {
    clickFor(generic, window().AbortButton);
    EXPECT_THAT(messages(generic), ElementsAre(logmessages::nothingToAbort));
    // The log is compared again after the queued events have run, so that a message arriving late
    // would be noticed.
    pumpPendingEvents();
    EXPECT_THAT(messages(generic), ElementsAre(logmessages::nothingToAbort));
}

TEST_F(Detection, AbortActsOnTheSelectedCardNotOnTheWorkersCard) {
    clickFor(generic, window().GenIRQButton);
    ASSERT_TRUE(awaitPending(generic));

    clickFor(otherGeneric, window().AbortButton);
    EXPECT_THAT(messages(otherGeneric), ElementsAre(logmessages::nothingToAbort));
    // The wait on the first card is still there after the abort on the other one, and the two
    // interrupts below show that its worker still answers.
    EXPECT_EQ(pendingOn(generic), PendingRequest::Wait);
    EXPECT_EQ(raiseWhileRunningEvents(generic, 2), 2u);
    EXPECT_TRUE(pumpEventsUntil([] { return Cards[generic].IRQCount == 2; }));
    EXPECT_THAT(messages(generic), ElementsAre(genericStart()));
}

TEST_F(Detection, ReportsForACardNotSelectedChangeItsRecordButNotTheView) {
    clickFor(generic, window().GenIRQButton);
    clickFor(cosOneGroup, window().COSIRQButton);
    ASSERT_TRUE(awaitPending(generic));
    ASSERT_TRUE(awaitPending(cosOneGroup));
    // With a third card selected, neither worker's card is in view while the reports come in.
    selectCardAsUser(otherGeneric);
    const QString viewBefore = shownLog(window());

    EXPECT_EQ(raiseWhileRunningEvents(generic, 4), 4u);
    simrack::setInputs(cosOneGroup, {0xAB, 0xCD, 0xEF});
    // The first byte is enough to tell that the report has run; the whole row is compared through
    // the label at the end.
    ASSERT_TRUE(pumpEventsUntil([] { return Cards[cosOneGroup].COSData[0][0] == 0xAB; }));
    ASSERT_TRUE(pumpEventsUntil([] { return Cards[generic].IRQCount == 4; }));
    simrack::failWait(generic, 995);
    ASSERT_TRUE(awaitMessages(generic, 2));

    EXPECT_EQ(shownLog(window()), viewBefore);
    EXPECT_TRUE(window().GenIRQLabel->text().isEmpty());
    // Visibility is asked relative to the window, so the answer does not depend on whether the
    // window itself is on screen.
    EXPECT_FALSE(window().COSGroup->isVisibleTo(&window()));

    // Selecting a card fills the view from its record, so the count, log and data gathered out of
    // sight must appear now.
    selectCardAsUser(generic);
    EXPECT_EQ(window().GenIRQLabel->text(), "4 IRQ(s) detected");
    EXPECT_TRUE(shownLog(window()).endsWith(
        QString::fromStdString(std::string(logmessages::abortedEnd)) + "\n\n"));
    selectCardAsUser(cosOneGroup);
    EXPECT_EQ(window().COSDataLabel->text(), "  AB CD EF");
}

TEST_F(Detection, ManyWorkersOnManyCardsReportEachToItsOwnCard) {
    clickFor(generic, window().GenIRQButton);
    clickFor(otherGeneric, window().GenIRQButton);
    clickFor(cosOneGroup, window().COSIRQButton);
    for (int card : {generic, otherGeneric, cosOneGroup})
        ASSERT_TRUE(awaitPending(card));

    // The interrupts are raised from other threads because the main thread has to run the reports
    // meanwhile. Raised from here without events running, the second interrupt on a card would
    // find its worker still blocked in the first report.
    auto genericDelivery = std::async(
        std::launch::async, [] { return simrack::raiseInterrupts(generic, 300, 30000).taken; });
    auto otherDelivery = std::async(std::launch::async, [] {
        return simrack::raiseInterrupts(otherGeneric, 200, 30000).taken;
    });
    EXPECT_TRUE(pumpEventsUntil(
        [] { return Cards[generic].IRQCount == 300 && Cards[otherGeneric].IRQCount == 200; }));
    EXPECT_EQ(genericDelivery.get(), 300u);
    EXPECT_EQ(otherDelivery.get(), 200u);
    // The third worker was waiting all along, and none of the 500 interrupts for the other cards
    // may reach it.
    EXPECT_EQ(Cards[cosOneGroup].IRQCount, 0u);
}

TEST_F(Detection, AnErrorInAReportEndsTheWorkerAtOnceWithoutAnEndReport) {
    clickFor(otherGeneric, window().GenIRQButton);
    ASSERT_TRUE(awaitPending(otherGeneric));
    // The card table loses the worker's card, so its report fails on the main thread.
    const TCardData kept = Cards[otherGeneric];
    // This card has index 3, the last, so removing it leaves the indexes of the other cards as
    // they were.
    Cards.pop_back();
    simrack::raiseInterrupt(otherGeneric);

    // The failing report runs inside this call, which runs events until the thread is gone. The
    // card may go back into the table only afterwards, or the report would find it and succeed.
    EXPECT_TRUE(awaitWorkersEnded());
    Cards.push_back(kept);
    // No further wait and no end report; no error box either: the error went to the worker.
    EXPECT_EQ(pendingOn(otherGeneric), PendingRequest::None);
    EXPECT_THAT(messages(otherGeneric), ElementsAre(genericStart()));
    EXPECT_THAT(errorBoxes, IsEmpty());
}

TEST_F(Detection, WhileACardFloodsTheWindowAnswersClicksAndTimerTicks) {
    simrack::setFlood(generic, true);
    clickFor(generic, window().GenIRQButton);
    ASSERT_TRUE(pumpEventsUntil([] { return Cards[generic].IRQCount > 500; }));
    // A main thread starved by the flood still gets the test back after a while.
    std::atomic<bool> failSafeStopped{false};
    std::atomic<bool> testDone{false};
    // Looks every 10 milliseconds whether the test is done. After 30 seconds it stops the flood
    // from outside, since a starved main thread could not do so itself, and leaves a flag that
    // fails the test.
    std::thread failSafe([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!testDone && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!testDone) {
            failSafeStopped = true;
            simrack::setFlood(generic, false);
        }
    });

    int ticks = 0;
    uint32_t countAtFirstTick = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        if (ticks++ == 0)
            countAtFirstTick = Cards[generic].IRQCount;
    });
    timer.start();
    EXPECT_TRUE(pumpEventsUntil([&] { return ticks >= 5; }));
    // Ticks that ran only once the flood had paused would leave the count unchanged from the first
    // tick to the fifth.
    EXPECT_GT(Cards[generic].IRQCount, countAtFirstTick) << "the flood went on between ticks";

    // A click waits behind at most the report already queued (press and release, one each).
    std::optional<uint32_t> countAtClick;
    QObject::connect(window().AbortButton, &QPushButton::clicked, window().AbortButton,
                     [&] { countAtClick = Cards[generic].IRQCount; });
    const uint32_t countAtPost = Cards[generic].IRQCount;
    QPushButton* abort = window().AbortButton;
    const QPointF inside(10, 10);
    // The events are posted, not delivered directly, so that they queue behind the reports as real
    // input does. Qt takes ownership of posted events and deletes them.
    QCoreApplication::postEvent(abort, new QMouseEvent(QEvent::MouseButtonPress, inside,
                                                       abort->mapToGlobal(inside), Qt::LeftButton,
                                                       Qt::LeftButton, {}));
    QCoreApplication::postEvent(abort, new QMouseEvent(QEvent::MouseButtonRelease, inside,
                                                       abort->mapToGlobal(inside), Qt::LeftButton,
                                                       Qt::NoButton, {}));
    ASSERT_TRUE(pumpEventsUntil([&] { return countAtClick.has_value(); }));
    // With a count of 700 when the click was posted, the click must be handled at 702 at the
    // latest: one report ahead of the press and one ahead of the release.
    EXPECT_LE(*countAtClick - countAtPost, 2u);
    testDone = true;
    // The helper sees that the test is done within about 10 milliseconds. Joining it first makes
    // the flag read below final.
    failSafe.join();
    EXPECT_FALSE(failSafeStopped.load());
    // A flood leaves no wait pending for the abort to end.
    EXPECT_THAT(messages(generic), ElementsAre(genericStart(), logmessages::nothingToAbort));

    simrack::setFlood(generic, false);
    // With the flood off the worker's wait stays pending, so the same button now has something to
    // end and the log gains two more messages.
    ASSERT_TRUE(awaitPending(generic));
    click(window().AbortButton);
    ASSERT_TRUE(awaitMessages(generic, 4));
    EXPECT_THAT(messages(generic), ElementsAre(genericStart(), logmessages::nothingToAbort,
                                               logmessages::aborting, logmessages::abortedEnd));
}

} // namespace

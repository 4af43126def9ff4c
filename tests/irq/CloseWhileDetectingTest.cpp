// Close-down while workers wait in the driver, flood their card or sit in a hand-over, in
// the order the program takes: the close query, the end of the hand-over, the window and
// card table gone. No report may run after that, and the process ends with 0 without waiting
// for the workers. Closing the hand-over is for good, so each test has a process of its own.

#include "app/MainUnit.h"
#include "app/ProgramRun.h"
#include "simrack/control/RackControl.h"
#include "support/EventPump.h"
#include "support/TestRacks.h"
#include "support/ThreadCount.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace testracks;

namespace {

TEST(CloseWhileDetecting, NoReportRunsOnceTheWindowIsGone) {
    simrack::installRack(rackOf({genericCard("Waiting", 0x300), cosCard("COS", 0x320),
                                 genericCard("Flooding", 0x340), genericCard("Queued", 0x360)}));
    auto* window = new TMainForm;
    window->show();
    auto startOn = [window](int card, QPushButton* button) {
        window->CardCombo->setCurrentIndex(card);
        window->CardComboChange(window->CardCombo);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    startOn(0, window->GenIRQButton);
    startOn(1, window->COSIRQButton);
    simrack::setFlood(2, true);
    startOn(2, window->GenIRQButton);
    startOn(3, window->GenIRQButton);
    for (uint32_t card : {0u, 1u, 3u})
        ASSERT_TRUE(pumpEventsUntil(
            [card] { return simrack::cardState(card).pending != simrack::PendingRequest::None; }));
    ASSERT_TRUE(pumpEventsUntil([] { return Cards[2].IRQCount > 100; }));
    // Its report is queued and stays so: no events run from here until the close query.
    simrack::raiseInterrupt(3);
    ASSERT_FALSE(simrack::awaitPendingRequest(3, 200));

    const std::size_t threadsBeforeClose = processThreadCount();
    window->close(); // runs the close query, which aborts every pending wait
    closeDown(window);

    // Whatever the workers hand over now never runs, so each of them stays blocked in its
    // hand-over; a report that ran would find no window and no card, and end its worker.
    EXPECT_FALSE(pumpEventsUntil([&] { return processThreadCount() < threadsBeforeClose; },
                                 std::chrono::milliseconds(500)));
    EXPECT_TRUE(Cards.empty());
}

// The close query aborts every card's request, but a worker whose report is queued has no
// request then: were its report to run before the event loop ends, it would wait again, on a
// card already aborted, and that wait would stay pending after the program has gone.
TEST(CloseWhileDetecting, AReportQueuedDuringTheCloseLeavesNoWaitPending) {
    simrack::installRack(rackOf({genericCard("Reporting", 0x300)}));
    auto* window = new TMainForm;
    bool reportQueued = false;
    // Runs inside the program's event loop, which goes on after the close request.
    QTimer::singleShot(0, window, [window, &reportQueued] {
        QTest::mouseClick(window->GenIRQButton, Qt::LeftButton);
        if (simrack::awaitPendingRequest(0, 30000)) {
            simrack::raiseInterrupt(0);
            // The worker has left its wait for the hand-over; no events run until the close.
            reportQueued = !simrack::awaitPendingRequest(0, 200);
        }
        window->close();
    });

    EXPECT_EQ(runUntilClosed(*qApp, window), 0);
    ASSERT_TRUE(reportQueued);
    EXPECT_FALSE(simrack::awaitPendingRequest(0, 500)) << "a wait was left pending at the close";
}

} // namespace

/*
 * Joins the main-window fixture to the worker helpers: a test clicks a button, waits with events
 * running, then reads the card's log back as messages. The waiting and raising are done in workers
 * and the parsing in logshape.
 */
#include "support/WorkerFixture.h"

#include "cards/IntroductionTexts.h"
#include "support/EventPump.h"
#include "support/LogShape.h"
#include "support/Workers.h"

#include <QTest>

void WorkerFixture::TearDown() {
    // Without cards there is no log to tally, so the wait is skipped.
    if (Cards.empty())
        return;
    EXPECT_TRUE(workers::endEveryWorker(promptBound, threadsWithoutWorkers()))
        << "a worker did not end";
}

void WorkerFixture::click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

void WorkerFixture::clickFor(int card, QPushButton* button) {
    selectCardAsUser(card);
    click(button);
}

bool WorkerFixture::awaitPending(int card) {
    return workers::awaitPending(card);
}

uint64_t WorkerFixture::raiseWhileRunningEvents(int card, uint64_t count) {
    return workers::raiseWhileRunningEvents(card, count);
}

bool WorkerFixture::awaitMessages(int card, std::size_t count) {
    // Every check reads the whole log anew, so a malformed log can report its fault more than once
    // during one wait.
    return pumpEventsUntil([this, card, count] { return messages(card).size() >= count; });
}

std::vector<std::string> WorkerFixture::messages(int card) const {
    const TCardData& record = Cards.at(static_cast<std::size_t>(card));
    // A card whose query failed has no introduction.
    const std::string_view introduction = record.Log.starts_with(introductionText(record))
                                              ? introductionText(record)
                                              : std::string_view();
    // GoogleTest evaluates the streamed text only when the check fails, so fault is dereferenced
    // only when it holds a value.
    logshape::LogReading reading = logshape::readLog(record.Log, introduction);
    EXPECT_FALSE(reading.fault) << "card " << card << ": " << *reading.fault;
    return reading.messages;
}

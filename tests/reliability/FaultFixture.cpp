/*
 * Lets tests act on the cards as a user would and follow the workers' progress through the
 * simulated rack and the cards' logs. The waits pump events instead of blocking, because the
 * workers' reports run on this thread and could not arrive otherwise. Logs are read through
 * messages(), which also checks their form, so waiting for a message or tearing down reports a
 * malformed log as well.
 */
#include "FaultFixture.h"

#include "LogShape.h"

#include "cards/IntroductionTexts.h"
#include "driver/NORVAX.h"
#include "support/EventPump.h"

#include <QTest>
#include <chrono>
#include <future>
#include <simrack/RackControl.h>

namespace {

std::size_t count(const std::vector<std::string>& messages, bool (*kind)(std::string_view)) {
    std::size_t found = 0;
    for (const std::string& message : messages)
        found += kind(message) ? 1 : 0;
    return found;
}

} // namespace

// An empty card table means there is no worker to end. Floods go off first, so that waits are no
// longer answered at once while the aborts below try to end them.
void FaultFixture::TearDown() {
    if (Cards.empty())
        return;
    for (std::size_t card = 0; card < simrack::cardCount(); ++card)
        simrack::setFlood(static_cast<uint32_t>(card), false);
    // Every worker ends once its wait fails and its end report has run here.
    const bool ended = pumpEventsUntil([this] {
        bool allEnded = true;
        for (std::size_t card = 0; card < simrack::cardCount(); ++card) {
            // The abort is repeated on every pass, since a worker may have been between two waits
            // at the last one.
            AbortRequest(static_cast<uint32_t>(card));
            if (card < Cards.size()) {
                const std::vector<std::string> logged = messages(static_cast<int>(card));
                allEnded = allEnded && count(logged, logshape::isWorkerStart) ==
                                           count(logged, logshape::isWorkerEnd);
            }
        }
        return allEnded;
    });
    EXPECT_TRUE(ended) << "a worker did not end";
}

void FaultFixture::clickFor(int card, QPushButton* button) {
    selectCardAsUser(card);
    QTest::mouseClick(button, Qt::LeftButton);
}

bool FaultFixture::awaitPending(int card) {
    return pumpEventsUntil([card] {
        return simrack::cardState(static_cast<uint32_t>(card)).pending !=
               simrack::PendingRequest::None;
    });
}

uint64_t FaultFixture::raiseWhileRunningEvents(int card, uint64_t count) {
    auto delivery = std::async(std::launch::async, [card, count] {
        return simrack::raiseInterrupts(static_cast<uint32_t>(card), count, 10000);
    });
    // Polls with a zero timeout, so events keep running while the other thread raises the
    // interrupts. If the pumping gives up early, get() below still blocks until the delivery is
    // done.
    pumpEventsUntil([&delivery] {
        return delivery.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    return delivery.get().taken;
}

bool FaultFixture::awaitMessages(int card, std::size_t count) {
    return pumpEventsUntil([this, card, count] { return messages(card).size() >= count; });
}

std::vector<std::string> FaultFixture::messages(int card) const {
    const TCardData& record = Cards.at(static_cast<std::size_t>(card));
    // A card whose query failed has no introduction.
    const std::string_view introduction = record.Log.starts_with(introductionText(record))
                                              ? introductionText(record)
                                              : std::string_view();
    logshape::LogReading reading = logshape::readLog(record.Log, introduction);
    // The streamed text is evaluated only on failure, so the fault is read only when there is one.
    EXPECT_FALSE(reading.fault) << "card " << card << ": " << *reading.fault;
    return reading.messages;
}

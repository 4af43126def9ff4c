#include "DetectionFixture.h"

#include "driver/NORVAX.h"

#include "support/EventPump.h"
#include "support/TestRacks.h"
#include "support/ThreadCount.h"

#include <QTest>
#include <chrono>
#include <future>
#include <simrack/RackControl.h>

using namespace testracks;

namespace {

bool anyRequestPending() {
    for (std::size_t card = 0; card < simrack::cardCount(); ++card)
        if (simrack::cardState(static_cast<uint32_t>(card)).pending !=
            simrack::PendingRequest::None)
            return true;
    return false;
}

} // namespace

void DetectionFixture::SetUp() {
    startWindow(rackOf({genericCard("Generic", 0x300), cosCard("COS one", 0x320),
                        cosCard("COS two", 0x340, cosTwoGroupsDeviceId),
                        genericCard("Other generic", 0x360)}));
    for (int card = 0; card < static_cast<int>(Cards.size()); ++card)
        logStarts_.push_back(cardLog(card).size());
    threadsAtStart_ = processThreadCount();
}

void DetectionFixture::TearDown() {
    // Every worker ends once its wait fails and its end report has run here.
    for (std::size_t card = 0; card < simrack::cardCount(); ++card)
        simrack::setFlood(static_cast<uint32_t>(card), false);
    const bool ended = pumpEventsUntil([this] {
        for (std::size_t card = 0; card < simrack::cardCount(); ++card)
            AbortRequest(static_cast<uint32_t>(card));
        return processThreadCount() <= threadsAtStart_ && !anyRequestPending();
    });
    EXPECT_TRUE(ended) << "a worker did not end";
}

void DetectionFixture::click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

void DetectionFixture::clickFor(int card, QPushButton* button) {
    selectCardAsUser(card);
    click(button);
}

bool DetectionFixture::awaitWaiting(int card) {
    return pumpEventsUntil([card] {
        return simrack::cardState(static_cast<uint32_t>(card)).pending !=
               simrack::PendingRequest::None;
    });
}

uint64_t DetectionFixture::raiseWhileRunningEvents(int card, uint64_t count) {
    auto delivery = std::async(std::launch::async, [card, count] {
        return simrack::raiseInterrupts(static_cast<uint32_t>(card), count, 10000);
    });
    pumpEventsUntil([&delivery] {
        return delivery.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    return delivery.get().taken;
}

bool DetectionFixture::awaitWorkersEnded() {
    return pumpEventsUntil([this] { return processThreadCount() <= threadsAtStart_; });
}

bool DetectionFixture::awaitMessages(int card, std::size_t count) {
    return pumpEventsUntil([this, card, count] { return messages(card).size() >= count; });
}

std::vector<std::string> DetectionFixture::messages(int card) const {
    const std::string& log = cardLog(card);
    const std::string separator = "\r\n\r\n";
    std::vector<std::string> found;
    std::size_t start = logStarts_.at(static_cast<std::size_t>(card));
    while (start < log.size()) {
        const std::size_t end = log.find(separator, start);
        found.push_back(log.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break; // an unterminated message shows up as a fault
        start = end + separator.size();
    }
    return found;
}

std::string DetectionFixture::genericStart() {
    return "Detecting generic IRQs; generate IRQs to see this sample count them. Press "
           "\"Abort IRQ Detect\" to cancel when done.";
}

std::string DetectionFixture::cosStart() {
    return "Detecting COS IRQs; change the input data to see the COS data update. Press "
           "\"Abort IRQ Detect\" to cancel when done.";
}

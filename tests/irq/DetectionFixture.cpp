/*
 * Builds the four-card rack that the detection tests run on, listed in the order of the card
 * constants, so that a card's place in the list is its index. Teardown lets the base class finish
 * first, then runs events until the process has no more threads than without workers.
 */
#include "DetectionFixture.h"

#include "harness/LogMessages.h"
#include "support/EventPump.h"
#include "support/TestRacks.h"
#include "support/ThreadCount.h"

using namespace testracks;

void DetectionFixture::SetUp() {
    startWindow(rackOf({genericCard("Generic", 0x300), cosCard("COS one", 0x320),
                        cosCard("COS two", 0x340, cosTwoGroupsDeviceId),
                        genericCard("Other generic", 0x360)}));
}

void DetectionFixture::TearDown() {
    WorkerFixture::TearDown();
    // The next test counts its own workers' threads from here.
    EXPECT_TRUE(awaitWorkersEnded()) << "a worker's thread did not end";
}

bool DetectionFixture::awaitWorkersEnded() {
    return pumpEventsUntil([this] { return processThreadCount() <= threadsWithoutWorkers(); });
}

std::string DetectionFixture::genericStart() {
    return std::string(logmessages::genericStart);
}

std::string DetectionFixture::cosStart() {
    return std::string(logmessages::cosStart);
}

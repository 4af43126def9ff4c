// Waits that the driver fails with codes other than 1 and 995: the worker reports the driver
// failure on its own card and ends, what it delivered before stays, and the program goes on:
// other workers keep counting and a new worker on the same card works.

#include "harness/LogMessages.h"
#include "simrack/control/RackControl.h"
#include "support/EventPump.h"
#include "support/TestRacks.h"
#include "support/WorkerFixture.h"

#include <ostream>

using namespace testracks;

namespace {

constexpr int genericCardIndex = 0;
constexpr int cosCardIndex = 1;
constexpr int bystander = 2;

struct WaitFault {
    uint32_t code;
    bool cosWorker;
};

void PrintTo(const WaitFault& c, std::ostream* out) {
    *out << (c.cosWorker ? "change-of-state" : "generic") << " worker, code " << c.code;
}

class WaitFaultTest : public WorkerFixture {
protected:
    void SetUp() override {
        startWindow(
            rackOf({genericCard("Generic", 0x300), cosCard("Inputs", 0x320, cosTwoGroupsDeviceId),
                    genericCard("Bystander", 0x340)}));
    }

    // Starts a worker of the kind on its card and waits until it waits in the driver.
    int startWorker(bool cosWorker) {
        const int card = cosWorker ? cosCardIndex : genericCardIndex;
        clickFor(card, cosWorker ? window().COSIRQButton : window().GenIRQButton);
        EXPECT_TRUE(awaitPending(card));
        return card;
    }

    // One interrupt for the worker, and what it leaves in the card's record once reported.
    void deliverOne(int card, bool cosWorker, uint8_t pattern) {
        if (cosWorker) {
            const TCOSData expected = {{pattern, 2, 3}, {4, 5, 6}};
            simrack::setInputs(static_cast<uint32_t>(card), {pattern, 2, 3, 4, 5, 6});
            ASSERT_TRUE(pumpEventsUntil([&] { return Cards[1].COSData == expected; }));
        } else {
            const uint32_t before = Cards[0].IRQCount;
            ASSERT_EQ(raiseWhileRunningEvents(card, 1), 1u);
            ASSERT_TRUE(pumpEventsUntil([&] { return Cards[0].IRQCount == before + 1; }));
        }
        ASSERT_TRUE(awaitPending(card));
    }
};

class FailingWait : public WaitFaultTest, public ::testing::WithParamInterface<WaitFault> {};

TEST_P(FailingWait, EndsTheWorkerWithTheDriverMessageAndTheProgramGoesOn) {
    const bool cosWorker = GetParam().cosWorker;
    clickFor(bystander, window().GenIRQButton);
    ASSERT_TRUE(awaitPending(bystander));
    const int card = startWorker(cosWorker);
    deliverOne(card, cosWorker, 0xA1);
    deliverOne(card, cosWorker, 0xA2);

    ASSERT_TRUE(simrack::failWait(static_cast<uint32_t>(card), GetParam().code));
    ASSERT_TRUE(awaitMessages(card, 2));
    const std::string start(cosWorker ? logmessages::cosStart : logmessages::genericStart);
    EXPECT_EQ(messages(card),
              std::vector<std::string>({start, std::string(logmessages::driverFailureEnd)}));
    EXPECT_EQ(simrack::cardState(static_cast<uint32_t>(card)).pending,
              simrack::PendingRequest::None);
    // What was delivered stays as it was.
    EXPECT_EQ(Cards[0].IRQCount, cosWorker ? 0u : 2u);
    EXPECT_EQ(Cards[1].COSData, cosWorker ? TCOSData({{0xA2, 2, 3}, {4, 5, 6}}) : TCOSData(2));

    // The other card's worker never noticed, and a new worker on the card works.
    EXPECT_EQ(raiseWhileRunningEvents(bystander, 1), 1u);
    EXPECT_TRUE(pumpEventsUntil([] { return Cards[bystander].IRQCount == 1; }));
    startWorker(cosWorker);
    deliverOne(card, cosWorker, 0xB3);
    EXPECT_EQ(messages(card).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FailingWait,
    ::testing::Values(WaitFault{0, false}, WaitFault{2, false}, WaitFault{31, false},
                      WaitFault{1167, false}, WaitFault{0x80000000, false},
                      WaitFault{0xFFFFFFFF, false}, WaitFault{0, true}, WaitFault{87, true},
                      WaitFault{996, true}, WaitFault{0xFFFFFFFF, true}),
    [](const auto& info) {
        return std::string(info.param.cosWorker ? "ChangeOfState" : "Generic") + "Code" +
               std::to_string(info.param.code);
    });

TEST_F(WaitFaultTest, AFirstWaitThatFailsEndsTheWorkerBeforeAnyReport) {
    // The driver fails the card's next wait, before the worker exists.
    ASSERT_FALSE(simrack::failWait(genericCardIndex, 31));
    clickFor(genericCardIndex, window().GenIRQButton);

    ASSERT_TRUE(awaitMessages(genericCardIndex, 2));
    EXPECT_EQ(messages(genericCardIndex),
              std::vector<std::string>({std::string(logmessages::genericStart),
                                        std::string(logmessages::driverFailureEnd)}));
    EXPECT_EQ(Cards[0].IRQCount, 0u);
    EXPECT_TRUE(window().GenIRQLabel->text().isEmpty());
}

} // namespace

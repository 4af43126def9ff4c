// The close query: every card the driver reports has its pending request ended, and the
// window always closes.

#include "driver/LastError.h"
#include "driver/NORVAX.h"
#include "support/EventPump.h"
#include "support/MainFormFixture.h"
#include "support/TestNames.h"
#include "support/TestRacks.h"

#include <QTest>
#include <chrono>
#include <future>

using namespace testracks;

namespace {

struct WaitOutcome {
    uint32_t result;
    uint32_t lastError;
};

// A wait for the card's next interrupt on a thread of its own, as a detection worker makes.
std::future<WaitOutcome> waitOnOtherThread(uint32_t card) {
    auto outcome = std::async(std::launch::async, [card] {
        const uint32_t result = WaitForIRQ(card);
        return WaitOutcome{result, GetLastError()};
    });
    EXPECT_TRUE(pumpEventsUntil(
        [card] { return simrack::cardState(card).pending == simrack::PendingRequest::Wait; }));
    return outcome;
}

} // namespace

class CloseQueryTest : public MainFormFixture {
protected:
    TMainForm& shownWindow(const simrack::RackDescription& rack) {
        TMainForm& form = startWindow(rack);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        return form;
    }

    // The driver calls after the first count of them since the window was started.
    std::vector<TracedCall> callsSince(std::size_t count) const {
        std::vector<TracedCall> calls = driverCallsSinceStart();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(count));
        return calls;
    }

    void expectEndedAsAborted(std::future<WaitOutcome>& outcome) {
        ASSERT_EQ(outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const WaitOutcome ended = outcome.get();
        EXPECT_EQ(ended.result, 0u);
        EXPECT_EQ(ended.lastError, uint32_t{NORVAX_ERROR_ABORTED});
    }
};

TEST_F(CloseQueryTest, EndsEveryCardsPendingWaitAndCloses) {
    TMainForm& form = shownWindow(
        rackOf({genericCard("A", 0x200), cosCard("B", 0x210), watchdogCard("C", 0x220)}));
    std::future<WaitOutcome> waits[] = {waitOnOtherThread(0), waitOnOtherThread(1),
                                        waitOnOtherThread(2)};

    const std::size_t callsBeforeClose = driverCallsSinceStart().size();
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    for (auto& wait : waits)
        expectEndedAsAborted(wait);
    EXPECT_TRUE(errorBoxes.empty());
    EXPECT_EQ(callsNamed(callsSince(callsBeforeClose), {"GetNumCards", "AbortRequest"}),
              std::vector<std::string>(
                  {"GetNumCards()", "AbortRequest(0)", "AbortRequest(1)", "AbortRequest(2)"}));
}

TEST_F(CloseQueryTest, AsksTheDriverForTheCountAnew) {
    TMainForm& form = shownWindow(rackOf({genericCard("A", 0x200)}));
    // The rack now reports three cards while the card table still holds one.
    simrack::installRack(
        rackOf({genericCard("A", 0x200), genericCard("B", 0x210), genericCard("C", 0x220)}));
    std::future<WaitOutcome> lastCard = waitOnOtherThread(2);

    EXPECT_TRUE(form.close());
    expectEndedAsAborted(lastCard);
}

struct NothingPendingCase {
    const char* name;
    simrack::RackDescription rack;
    std::vector<std::string> closeCalls;
};

void PrintTo(const NothingPendingCase& c, std::ostream* out) {
    *out << c.name;
}

class CloseWithNothingPendingTest : public CloseQueryTest,
                                    public ::testing::WithParamInterface<NothingPendingCase> {};

TEST_P(CloseWithNothingPendingTest, AbortsEveryCardAndCloses) {
    TMainForm& form = shownWindow(GetParam().rack);
    const std::size_t callsBeforeClose = driverCallsSinceStart().size();

    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(callsNamed(callsSince(callsBeforeClose), {"GetNumCards", "AbortRequest"}),
              GetParam().closeCalls);
    EXPECT_TRUE(errorBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Racks, CloseWithNothingPendingTest,
    ::testing::Values(NothingPendingCase{"ThreeCards",
                                         rackOf({genericCard("A", 0x200), cosCard("B", 0x210),
                                                 watchdogCard("C", 0x220)}),
                                         {"GetNumCards()", "AbortRequest(0)", "AbortRequest(1)",
                                          "AbortRequest(2)"}},
                      NothingPendingCase{"NoCards", rackOf({}), {"GetNumCards()"}}),
    testnames::byName);

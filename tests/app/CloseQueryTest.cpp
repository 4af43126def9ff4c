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
#include <optional>

using namespace testracks;

namespace {

struct WaitOutcome {
    uint32_t result;
    uint32_t lastError;
};

// A wait for the card's next interrupt on a thread of its own, as a detection worker makes.
// A wait still pending when it goes is aborted, so that a close that missed it fails the
// test instead of hanging it.
class WaitOnOtherThread {
public:
    explicit WaitOnOtherThread(uint32_t card)
        : card_(card)
        , outcome_(std::async(std::launch::async, [card] {
            const uint32_t result = WaitForIRQ(card);
            return WaitOutcome{result, GetLastError()};
        })) {
        EXPECT_TRUE(pumpEventsUntil(
            [card] { return simrack::cardState(card).pending == simrack::PendingRequest::Wait; },
            promptBound))
            << "the wait on card " << card << " was not registered";
    }
    ~WaitOnOtherThread() {
        if (!outcome_.valid())
            return;
        while (outcome_.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            AbortRequest(card_);
    }
    WaitOnOtherThread(const WaitOnOtherThread&) = delete;
    WaitOnOtherThread& operator=(const WaitOnOtherThread&) = delete;

    uint32_t card() const { return card_; }
    // How the wait ended; nothing when it is still pending after bound.
    std::optional<WaitOutcome> outcome(std::chrono::milliseconds bound) {
        if (outcome_.wait_for(bound) != std::future_status::ready)
            return std::nullopt;
        return outcome_.get();
    }

private:
    uint32_t card_;
    std::future<WaitOutcome> outcome_;
};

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

    void expectEndedAsAborted(WaitOnOtherThread& wait) {
        const std::optional<WaitOutcome> ended = wait.outcome(promptBound);
        ASSERT_TRUE(ended) << "the close did not end the wait on card " << wait.card();
        EXPECT_EQ(ended->result, 0u);
        EXPECT_EQ(ended->lastError, uint32_t{NORVAX_ERROR_ABORTED});
    }
};

TEST_F(CloseQueryTest, EndsEveryCardsPendingWaitAndCloses) {
    TMainForm& form = shownWindow(
        rackOf({genericCard("A", 0x200), cosCard("B", 0x210), watchdogCard("C", 0x220)}));
    WaitOnOtherThread waits[] = {WaitOnOtherThread(0), WaitOnOtherThread(1), WaitOnOtherThread(2)};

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
    WaitOnOtherThread lastCard(2);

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

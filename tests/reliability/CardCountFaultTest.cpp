// A driver whose GetNumCards answers more cards than it has: at start-up the window lists every
// card number the driver reports, up to the cap that no machine's ports exceed, each one it
// lacks as a failed query with an empty name. One that answers otherwise at close than at
// start: the close query aborts the requests of exactly the cards the driver reports then,
// ignores the calls for cards that do not exist, and the window closes whatever the answer.

#include "harness/LogMessages.h"
#include "simrack/control/RackControl.h"
#include "support/EventPump.h"
#include "support/TestNames.h"
#include "support/TestRacks.h"
#include "support/WorkerFixture.h"

#include <QTest>
#include <algorithm>
#include <ostream>

using namespace testracks;

namespace {

constexpr int cardsInRack = 3;

struct CountAtClose {
    uint32_t answer;
};

void PrintTo(const CountAtClose& c, std::ostream* out) {
    *out << "GetNumCards answers " << c.answer << " at close";
}

class CardCountAtClose : public WorkerFixture,
                         public ::testing::WithParamInterface<CountAtClose> {};

TEST_P(CardCountAtClose, AbortsWhatTheDriverReportsAndCloses) {
    const uint32_t answer = GetParam().answer;
    TMainForm& form = startWindow(
        rackOf({genericCard("A", 0x300), genericCard("B", 0x320), cosCard("C", 0x340)}));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (int card = 0; card < cardsInRack; ++card) {
        clickFor(card, form.GenIRQButton);
        ASSERT_TRUE(awaitPending(card));
    }
    const std::size_t callsBeforeClose = driverCallsSinceStart().size();

    simrack::setReportedCardCount(answer);
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());

    std::vector<std::string> closeCalls;
    const std::vector<TracedCall> calls = driverCallsSinceStart();
    for (std::size_t i = callsBeforeClose; i < calls.size(); ++i)
        if (calls[i].name == "GetNumCards" || calls[i].name == "AbortRequest")
            closeCalls.push_back(calls[i].call() + " = " + calls[i].result);
    std::vector<std::string> expected = {"GetNumCards() = " + std::to_string(answer)};
    // Card numbers past the 64 KiB port space are not asked about: no machine has them.
    for (uint32_t card = 0; card < std::min(answer, 0x10000u); ++card)
        expected.push_back("AbortRequest(" + std::to_string(card) +
                           ") = " + (card < cardsInRack ? "1" : "0"));
    EXPECT_EQ(closeCalls, expected);

    // The workers of the cards reported end as aborted; the others still wait.
    for (int card = 0; card < cardsInRack; ++card) {
        SCOPED_TRACE(card);
        const bool aborted = static_cast<uint32_t>(card) < answer;
        if (aborted) {
            EXPECT_TRUE(awaitMessages(card, 2)) << "the worker logged no end after the close";
        }
        EXPECT_EQ(messages(card).back(),
                  aborted ? logmessages::abortedEnd : logmessages::genericStart);
        EXPECT_EQ(simrack::cardState(static_cast<uint32_t>(card)).pending,
                  aborted ? simrack::PendingRequest::None : simrack::PendingRequest::Wait);
    }
    simrack::setReportedCardCount(std::nullopt);
}

struct CountAtStart {
    uint32_t answer;
    uint32_t listed;
};

void PrintTo(const CountAtStart& c, std::ostream* out) {
    *out << "GetNumCards answers " << c.answer << " at start";
}

class CardCountAtStart : public WorkerFixture,
                         public ::testing::WithParamInterface<CountAtStart> {};

TEST_P(CardCountAtStart, ListsTheCardNumbersUpToTheCap) {
    const CountAtStart c = GetParam();
    TMainForm& form =
        startWindow(rackOf({genericCard("A", 0x300), genericCard("B", 0x320), cosCard("C", 0x340)}),
                    [&] { simrack::setReportedCardCount(c.answer); });
    simrack::setReportedCardCount(std::nullopt);

    ASSERT_EQ(Cards.size(), c.listed);
    ASSERT_EQ(form.CardCombo->count(), static_cast<int>(c.listed));
    EXPECT_EQ(form.CardCombo->itemText(2), QStringLiteral("C[340]"));
    // The cards the rack lacks: their queries failed with an empty name and no base.
    for (const uint32_t card : {3u, 4u, c.listed - 1}) {
        SCOPED_TRACE(card);
        EXPECT_EQ(form.CardCombo->itemText(static_cast<int>(card)),
                  QStringLiteral("Error getting data: [000]"));
        EXPECT_EQ(Cards[card].Base, 0u);
        EXPECT_TRUE(cardLog(static_cast<int>(card)).empty());
    }
    EXPECT_EQ(form.CardCombo->currentIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, CardCountAtStart,
                         ::testing::Values(CountAtStart{6, 6}, CountAtStart{0x10000, 0x10000},
                                           CountAtStart{3'000'000, 0x10000},
                                           CountAtStart{0xFFFFFFFF, 0x10000}),
                         [](const auto& info) {
                             return "Answers" + std::to_string(info.param.answer);
                         });

INSTANTIATE_TEST_SUITE_P(Answers, CardCountAtClose,
                         ::testing::Values(CountAtClose{0}, CountAtClose{1}, CountAtClose{5},
                                           CountAtClose{64}, CountAtClose{0x10000},
                                           CountAtClose{0x10001}, CountAtClose{0xFFFFFFFF}),
                         [](const auto& info) {
                             return "Answers" + std::to_string(info.param.answer);
                         });

} // namespace

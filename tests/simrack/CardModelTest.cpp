// One card on its own, without the rack's lock or timing thread: how requests meet interrupts,
// what a latched interrupt keeps, what flooding and failing do, and the card's ports.

#include "simrack/model/CardModel.h"

#include "driver/LastError.h"

#include <gtest/gtest.h>

namespace {

using simrack::CardDescription;
using simrack::CardModel;
using simrack::PendingRequest;
using simrack::Request;

// Sets only the name, id and base. The other fields keep their defaults, so a test that needs
// starting inputs fills them in itself before building the card.
CardDescription describe(uint32_t deviceId, uint32_t base = 0x300) {
    CardDescription description;
    description.name = "Card";
    description.deviceId = deviceId;
    description.base = base;
    return description;
}

// In these tests the id alone selects a card's behaviour. 0x1A40 gives a card with six input
// bytes, 0x3B20 one with a readable running bit, and 0x2F10 one that answers neither of the ports
// tried on it.
constexpr uint32_t genericId = 0x2F10;
constexpr uint32_t cosTwoGroupsId = 0x1A40;
constexpr uint32_t watchdogId = 0x3B20;

// The caller must keep the returned request in a variable that outlives the wait, because the card
// writes the outcome into that same object later, when an interrupt or a failure ends it.
Request requestOf(PendingRequest kind) {
    Request request;
    request.kind = kind;
    return request;
}

// Copies just the first size bytes of the snapshot's storage, so that a comparison with a plain
// vector also checks how many bytes were captured.
std::vector<uint8_t> bytesOf(const simrack::InputSnapshot& snapshot) {
    return {snapshot.bytes.begin(), snapshot.bytes.begin() + snapshot.size};
}

TEST(CardModel, AnInterruptGoesToThePendingRequestElseIsLatchedElseMissed) {
    CardModel card(describe(genericId));
    Request wait = requestOf(PendingRequest::Wait);
    // An empty result means the card accepted the request, not that the request is over. Whether
    // it is still pending or was served at once shows only in its ended flag.
    ASSERT_EQ(card.beginWait(wait), std::nullopt);
    EXPECT_TRUE(card.hasPending());
    EXPECT_FALSE(wait.ended);

    card.raiseInterrupt();
    EXPECT_TRUE(wait.ended);
    EXPECT_EQ(wait.result, 1u);
    EXPECT_FALSE(card.hasPending());
    EXPECT_FALSE(card.latched());

    // With no request pending, the first of these three fills the single latch and the other two
    // find it full. The totals add up: 4 raised = 1 taken + 1 latched + 2 missed.
    card.raiseInterrupt();
    card.raiseInterrupt();
    card.raiseInterrupt();
    const simrack::CardState state = card.cardState({});
    EXPECT_TRUE(state.latched);
    EXPECT_EQ(state.raised, 4u);
    EXPECT_EQ(state.taken, 1u);
    EXPECT_EQ(state.takenByWaits, 1u);
    EXPECT_EQ(state.missed, 2u) << "one latched, the two after it missed";
}

TEST(CardModel, ALatchedInterruptIsTakenAtOnceWithTheInputsOfItsMoment) {
    CardModel card(describe(cosTwoGroupsId));
    // No raiseInterrupt is needed here, since changing the inputs raises the interrupt by itself.
    card.setInputs({1, 2, 3, 4, 5, 6}); // latched with these inputs
    card.setInputs({9, 9, 9, 9, 9, 9}); // missed; the inputs change all the same
    Request wait = requestOf(PendingRequest::COSWait);
    ASSERT_EQ(card.beginWait(wait), std::nullopt);
    EXPECT_TRUE(wait.ended) << "taken at once";
    EXPECT_FALSE(card.hasPending());
    EXPECT_FALSE(card.latched());
    EXPECT_EQ(bytesOf(wait.inputs), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(card.cardState({}).missed, 1u);
    EXPECT_EQ(card.cardState({}).takenByWaits, 0u) << "a change-of-state wait is not a WaitForIRQ";

    Request next = requestOf(PendingRequest::COSWait);
    ASSERT_EQ(card.beginWait(next), std::nullopt);
    EXPECT_FALSE(next.ended) << "nothing is latched any more";
    // The change to nines was missed as an interrupt but still became the card's current inputs,
    // so a request served now captures nines. Only a latched interrupt brings older inputs with
    // it.
    card.raiseInterrupt();
    EXPECT_EQ(bytesOf(next.inputs), (std::vector<uint8_t>{9, 9, 9, 9, 9, 9}));
}

TEST(CardModel, ASecondRequestIsRefusedAndTheFirstStaysPending) {
    CardModel card(describe(watchdogId));
    Request first = requestOf(PendingRequest::Wait);
    ASSERT_EQ(card.beginWait(first), std::nullopt);
    Request second = requestOf(PendingRequest::Wait);
    // Waits and watchdog handlings share one pending slot. A wait is refused with an error code
    // and a handling with false, and neither disturbs the request already there.
    EXPECT_EQ(card.beginWait(second), NORVAX_ERROR_PENDING);
    EXPECT_FALSE(card.beginWatchdogHandling(2));
    EXPECT_EQ(card.cardState({}).pending, PendingRequest::Wait);
    card.raiseInterrupt();
    EXPECT_TRUE(first.ended);
    EXPECT_FALSE(second.ended);
    // The refused handling must leave no trace: the interrupt went to the first wait, so action 2
    // was never recorded.
    EXPECT_EQ(card.cardState({}).lastActionHandled, std::nullopt);
}

TEST(CardModel, UnderFloodEveryRequestTakesANewInterruptAtOnce) {
    CardModel card(describe(watchdogId));
    Request pending = requestOf(PendingRequest::Wait);
    ASSERT_EQ(card.beginWait(pending), std::nullopt);
    card.setFlood(true);
    EXPECT_TRUE(pending.ended) << "the request already pending is served too";
    for (int i = 0; i < 3; ++i) {
        Request wait = requestOf(PendingRequest::Wait);
        ASSERT_EQ(card.beginWait(wait), std::nullopt);
        EXPECT_TRUE(wait.ended);
    }
    EXPECT_TRUE(card.beginWatchdogHandling(7));
    const simrack::CardState state = card.cardState({});
    // One interrupt for the request pending when the flood began, three for the waits in the loop
    // and one for the handling make five. None is missed, because a flooding card raises an
    // interrupt only when a request is there to take it.
    EXPECT_EQ(state.raised, 5u);
    EXPECT_EQ(state.taken, 5u);
    EXPECT_EQ(state.missed, 0u);
    EXPECT_EQ(state.lastActionHandled, std::optional<uint32_t>(7));
    EXPECT_EQ(state.pending, PendingRequest::None);

    card.setFlood(false);
    // A flood leaves nothing latched behind, so once it is off a new wait stays pending as usual.
    Request wait = requestOf(PendingRequest::Wait);
    ASSERT_EQ(card.beginWait(wait), std::nullopt);
    EXPECT_FALSE(wait.ended);
}

TEST(CardModel, AWatchdogHandlingRecordsItsActionOnlyWhenItTakesAnInterrupt) {
    CardModel card(describe(watchdogId));
    ASSERT_TRUE(card.beginWatchdogHandling(3));
    EXPECT_EQ(card.cardState({}).pending, PendingRequest::WatchdogHandling);
    // True says that there was a request to end. Ending it this way drops action 3, since no
    // interrupt was taken.
    EXPECT_TRUE(card.endPending(NORVAX_ERROR_ABORTED));
    EXPECT_EQ(card.cardState({}).lastActionHandled, std::nullopt);

    ASSERT_TRUE(card.beginWatchdogHandling(4));
    card.expireWatchdog();
    EXPECT_EQ(card.cardState({}).lastActionHandled, std::optional<uint32_t>(4));
    EXPECT_EQ(card.cardState({}).pending, PendingRequest::None);

    card.expireWatchdog(); // latched for the next handling
    // The call returns true both when the handling becomes pending and when it takes a latched
    // interrupt at once, so the recorded action and the emptied latch are what tell the two apart.
    ASSERT_TRUE(card.beginWatchdogHandling(5));
    EXPECT_EQ(card.cardState({}).lastActionHandled, std::optional<uint32_t>(5));
    EXPECT_FALSE(card.latched());
}

TEST(CardModel, FailingEndsThePendingRequestOrElseTheNextWaitOnly) {
    CardModel card(describe(genericId));
    Request pending = requestOf(PendingRequest::Wait);
    ASSERT_EQ(card.beginWait(pending), std::nullopt);
    // True means a pending request was ended with this error. With nothing pending the call
    // returns false and keeps the error for the next wait, as with 87 below.
    EXPECT_TRUE(card.failWait(31));
    EXPECT_TRUE(pending.ended);
    EXPECT_EQ(pending.result, 0u);
    EXPECT_EQ(pending.error, 31u);

    EXPECT_FALSE(card.failWait(87));
    EXPECT_EQ(card.cardState({}).failNext, std::optional<uint32_t>(87));
    card.raiseInterrupt(); // latched; the failure still comes first
    Request failed = requestOf(PendingRequest::Wait);
    // The stored failure is checked before the latch and is used up by this one wait. The latched
    // interrupt survives it, which is why the following wait ends at once.
    EXPECT_EQ(card.beginWait(failed), 87u);
    EXPECT_FALSE(failed.ended) << "a wait that fails at once never began";
    Request next = requestOf(PendingRequest::Wait);
    ASSERT_EQ(card.beginWait(next), std::nullopt);
    EXPECT_TRUE(next.ended) << "the latched interrupt";
    EXPECT_FALSE(card.endPending(NORVAX_ERROR_ABORTED)) << "nothing pending";
}

TEST(CardModel, RetiringEndsThePendingRequestAsAborted) {
    CardModel card(describe(genericId));
    Request pending = requestOf(PendingRequest::Wait);
    ASSERT_EQ(card.beginWait(pending), std::nullopt);
    card.retire();
    EXPECT_TRUE(card.retired());
    EXPECT_TRUE(pending.ended);
    // Result 0 together with an error code marks a failed wait, whereas a wait ended by an
    // interrupt has result 1.
    EXPECT_EQ(pending.result, 0u);
    EXPECT_EQ(pending.error, NORVAX_ERROR_ABORTED);
    EXPECT_FALSE(card.hasPending());
}

TEST(CardModel, InputsThatChangeByThemselvesCountUpLittleEndian) {
    CardDescription description = describe(cosTwoGroupsId);
    // The first byte is the lowest. FF FF is 0xFFFF, so one step gives 0x10000 and carries into
    // the third byte, and the next step gives 0x10001.
    description.inputs = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    CardModel card(description);
    card.advanceInputs();
    EXPECT_EQ(card.cardState({}).inputs,
              (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
    card.advanceInputs();
    EXPECT_EQ(card.cardState({}).inputs,
              (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(card.cardState({}).raised, 2u) << "each change raises an interrupt";
}

TEST(CardModel, ACardAnswersOnlyItsOwnRegisters) {
    CardModel watchdog(describe(watchdogId, 0x340));
    // The running bit is read at base + 4, here 0x344. A stopped watchdog answers 0, which differs
    // from an empty result: that means the port is not the card's at all.
    EXPECT_EQ(watchdog.inPortB(0x344), std::optional<uint16_t>(0));
    watchdog.watchdog().start({});
    EXPECT_EQ(watchdog.inPortB(0x344), std::optional<uint16_t>(1));
    EXPECT_EQ(watchdog.inPortB(0x340), std::nullopt);
    EXPECT_EQ(watchdog.inPortB(0x345), std::nullopt);

    CardDescription description = describe(cosTwoGroupsId, 0x2E0);
    description.inputs = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    CardModel cos(description);
    // The six inputs occupy base to base + 5, one byte per port, so 0x2E0 and 0x2E5 are the ends
    // and the ports just outside them go unanswered.
    EXPECT_EQ(cos.inPortB(0x2E0), std::optional<uint16_t>(0x10));
    EXPECT_EQ(cos.inPortB(0x2E5), std::optional<uint16_t>(0x15));
    EXPECT_EQ(cos.inPortB(0x2E6), std::nullopt);
    EXPECT_EQ(cos.inPortB(0x2DF), std::nullopt);

    CardModel generic(describe(genericId, 0x300));
    EXPECT_EQ(generic.inPortB(0x300), std::nullopt);
    EXPECT_EQ(generic.inPortB(0x304), std::nullopt) << "no running bit on a generic card";
}

} // namespace

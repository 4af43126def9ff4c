// The rack as a recording saw it, driven directly: outcomes in order, their times, aborts, and
// the answers and divergences of calls the recording has no answer for.

#include "simrack/replay/ReplayRack.h"
#include "CallRecords.h"
#include "RackTestSupport.h"
#include "ReplayTestSupport.h"

#include "driver/LastError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using racktest::patience;
using recording::CallRecord;
using recording::Function;
using recordtest::callOf;
using recordtest::recordingOf;
using replaytest::atMax;
using replaytest::positionOf;
using simrack::CallOutcome;
using simrack::ReplayRack;
using simrack::ReplaySpeed;

CallRecord cosWaitOf(uint32_t card, uint64_t startUs, uint64_t endUs, std::string data) {
    CallRecord record = callOf(Function::COSWaitForIRQ, card, startUs, endUs, 1);
    record.arguments[1] = static_cast<uint32_t>(data.size() / 3);
    record.hasBytes = true;
    record.bytes = std::move(data);
    return record;
}

void expectOutcome(const CallOutcome& outcome, uint32_t result, std::optional<uint32_t> error) {
    EXPECT_EQ(outcome.result, result);
    EXPECT_EQ(outcome.error, error);
}

CallRecord onThread(CallRecord record, uint32_t thread) {
    record.thread = thread;
    return record;
}

TEST(ReplayWaits, EachCardAnswersItsRecordedOutcomesInOrder) {
    ReplayRack replay(recordingOf({
                          callOf(Function::WaitForIRQ, 0, 0, 500, 1),
                          onThread(cosWaitOf(1, 0, 700, std::string("\x01\x02\x03", 3)), 2),
                          callOf(Function::WaitForIRQ, 0, 600, 900, 0, 31),
                          onThread(cosWaitOf(1, 800, 1000, std::string("\xFF\x00\x7F", 3)), 2),
                      }),
                      "r.jsonl", atMax);
    std::string data;
    expectOutcome(replay.wait(Function::WaitForIRQ, 0, data), 1, std::nullopt);
    expectOutcome(replay.wait(Function::COSWaitForIRQ, 1, data), 1, std::nullopt);
    EXPECT_EQ(data, std::string("\x01\x02\x03", 3));
    // The driver failure leaves its code.
    expectOutcome(replay.wait(Function::WaitForIRQ, 0, data), 0, 31u);
    expectOutcome(replay.wait(Function::COSWaitForIRQ, 1, data), 1, std::nullopt);
    EXPECT_EQ(data, std::string("\xFF\x00\x7F", 3));
    const simrack::ReplayStatus status = replay.status();
    EXPECT_EQ(positionOf(status, 0u).waitsAnswered, 2u);
    EXPECT_EQ(positionOf(status, 0u).waitsRecorded, 2u);
    EXPECT_EQ(positionOf(status, 1u).divergences, 0u);
}

TEST(ReplayWaits, ConcurrentWaitsOfACardTakeTheirOutcomesInTheOrderTheyBegan) {
    // The second wait began later but returned first: by start, it is the second.
    ReplayRack replay(recordingOf({callOf(Function::WaitForIRQ, 0, 100, 900, 1),
                                   onThread(callOf(Function::WaitForIRQ, 0, 200, 300, 0, 1), 2)}),
                      "r.jsonl", atMax);
    std::string data;
    expectOutcome(replay.wait(Function::WaitForIRQ, 0, data), 1, std::nullopt);
    expectOutcome(replay.wait(Function::WaitForIRQ, 0, data), 0, 1u);
}

TEST(ReplayWaits, AWaitAbortedWhenRecordedStaysPendingUntilTheAbort) {
    ReplayRack replay(recordingOf({callOf(Function::WaitForIRQ, 0, 0, 50, 0, 995),
                                   callOf(Function::AbortRequest, 0, 40, 41, 1)}),
                      "r.jsonl", atMax);
    auto wait = std::async(std::launch::async, [&] {
        std::string data;
        return replay.wait(Function::WaitForIRQ, 0, data);
    });
    // However fast the replay, the recorded end came from an abort.
    EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    expectOutcome(replay.abortRequest(0), 1, std::nullopt);
    ASSERT_EQ(wait.wait_for(patience), std::future_status::ready);
    expectOutcome(wait.get(), 0, 995u);
    EXPECT_EQ(positionOf(replay.status(), 0u).divergences, 0u);
}

TEST(ReplayWaits, AWaitBeyondTheRecordingIsPendingUntilAbortedAndDiverges) {
    ReplayRack replay(recordingOf({callOf(Function::WaitForIRQ, 2, 0, 10, 1)}), "r.jsonl", atMax);
    std::string data;
    expectOutcome(replay.wait(Function::WaitForIRQ, 2, data), 1, std::nullopt);
    auto wait = std::async(std::launch::async, [&] {
        std::string more;
        return replay.wait(Function::WaitForIRQ, 2, more);
    });
    EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // AbortRequest was never recorded: it answers as the rack does, ending the wait.
    expectOutcome(replay.abortRequest(2), 1, std::nullopt);
    ASSERT_EQ(wait.wait_for(patience), std::future_status::ready);
    expectOutcome(wait.get(), 0, 995u);
    expectOutcome(replay.abortRequest(2), 0, 1168u);
    const simrack::ReplayPosition position = positionOf(replay.status(), 2u);
    EXPECT_EQ(position.divergences, 3u);
    EXPECT_EQ(position.firstDivergence,
              "WaitForIRQ(2): no recorded wait left, pending until aborted");
}

TEST(ReplayWaits, AnAbortBeforeTheRecordedOutcomeEndsTheWaitAndDiverges) {
    // An interrupt an hour after the wait began, at the recorded pace.
    ReplayRack replay(recordingOf({callOf(Function::WaitForIRQ, 0, 0, 3600000000ull, 1),
                                   onThread(callOf(Function::AbortRequest, 0, 10, 11, 1), 2)}),
                      "r.jsonl", ReplaySpeed{false, 1});
    auto wait = std::async(std::launch::async, [&] {
        std::string data;
        return replay.wait(Function::WaitForIRQ, 0, data);
    });
    EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    replay.abortRequest(0);
    ASSERT_EQ(wait.wait_for(patience), std::future_status::ready);
    expectOutcome(wait.get(), 0, 995u);
    EXPECT_EQ(positionOf(replay.status(), 0u).firstDivergence,
              "WaitForIRQ(0): aborted before its recorded outcome");
}

TEST(ReplayWaits, AnOutcomeComesAtItsRecordedTimeOverTheSpeed) {
    // Two waits of 400 ms each, at four times the pace: 200 ms in all, where twice the pace
    // would take 400.
    ReplayRack replay(recordingOf({callOf(Function::WaitForIRQ, 0, 0, 400000, 1),
                                   callOf(Function::WaitForIRQ, 0, 400000, 800000, 1)}),
                      "r.jsonl", ReplaySpeed{false, 4});
    std::string data;
    const auto start = std::chrono::steady_clock::now();
    expectOutcome(replay.wait(Function::WaitForIRQ, 0, data), 1, std::nullopt);
    expectOutcome(replay.wait(Function::WaitForIRQ, 0, data), 1, std::nullopt);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_LT(took, std::chrono::milliseconds(400));
}

TEST(ReplayCalls, CallsAnswerInOrderThenRepeatTheLastAndDiverge) {
    CallRecord temperature = callOf(Function::WDGReadTemp, 3, 10, 11);
    temperature.doubleResult = 40.25;
    CallRecord warmer = callOf(Function::WDGReadTemp, 3, 12, 13);
    warmer.doubleResult = 0.1;
    ReplayRack replay(recordingOf({callOf(Function::WDGReadStatus, 3, 1, 2, 0xA3),
                                   callOf(Function::WDGReadStatus, 3, 3, 4, 0xA2), temperature,
                                   warmer, callOf(Function::InPortB, 0x344, 5, 6, 1),
                                   callOf(Function::InPortB, 0x344, 7, 8, 0)}),
                      "r.jsonl", atMax);
    EXPECT_EQ(replay.call(Function::WDGReadStatus, 3).result, 0xA3u);
    EXPECT_EQ(replay.call(Function::WDGReadStatus, 3).result, 0xA2u);
    EXPECT_EQ(replay.doubleCall(Function::WDGReadTemp, 3).result, 40.25);
    EXPECT_EQ(replay.doubleCall(Function::WDGReadTemp, 3).result, 0.1);
    EXPECT_EQ(replay.call(Function::InPortB, 0x344).result, 1u);
    EXPECT_EQ(replay.call(Function::InPortB, 0x344).result, 0u);
    EXPECT_EQ(positionOf(replay.status(), 3u).divergences, 0u);
    // Past the end: the last answer again.
    EXPECT_EQ(replay.call(Function::WDGReadStatus, 3).result, 0xA2u);
    EXPECT_EQ(replay.call(Function::InPortB, 0x344).result, 0u);
    EXPECT_EQ(positionOf(replay.status(), 3u).firstDivergence,
              "WDGReadStatus(3): recorded 2 times, answered as the last time");
    EXPECT_EQ(positionOf(replay.status(), std::nullopt).divergences, 1u);
    EXPECT_EQ(positionOf(replay.status(), std::nullopt).callsAnswered, 2u);
}

TEST(ReplayCalls, ACallNeverRecordedGetsItsFixedAnswerAndDiverges) {
    ReplayRack replay(recordingOf({callOf(Function::GetNumCards, 0, 0, 1, 1),
                                   callOf(Function::WDGReadStatus, 0, 2, 3, 7)}),
                      "r.jsonl", atMax);
    const struct {
        Function function;
        uint32_t cardOrPort;
        uint32_t result;
        std::optional<uint32_t> error;
    } cases[] = {
        {Function::WDGInit, 0, 0, NORVAX_ERROR_NOT_SUPPORTED},
        {Function::WDGHandleIRQ, 1, 0, NORVAX_ERROR_NOT_SUPPORTED},
        {Function::WDGReadStatus, 1, 0, NORVAX_ERROR_NOT_SUPPORTED},
        {Function::EmergencyReboot, 0, 0, NORVAX_ERROR_PRIVILEGE_NOT_HELD},
        {Function::InPortB, 0x61, 0xFF, std::nullopt},
        {Function::OutPortB, 0x2CB, 1, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(recording::functionName(entry.function)));
        expectOutcome(replay.call(entry.function, entry.cardOrPort), entry.result, entry.error);
    }
    const simrack::DoubleOutcome temperature = replay.doubleCall(Function::WDGReadTemp, 0);
    EXPECT_EQ(temperature.result, 0.0);
    EXPECT_EQ(temperature.error, NORVAX_ERROR_NOT_SUPPORTED);
    expectOutcome(replay.queryCardInfo(5).call, 0, NORVAX_ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(replay.queryCardInfo(5).recorded.has_value());
    EXPECT_EQ(positionOf(replay.status(), 1u).firstDivergence, "WDGHandleIRQ(1): never recorded");
    EXPECT_EQ(positionOf(replay.status(), std::nullopt).firstDivergence,
              "EmergencyReboot(0): never recorded");
}

TEST(ReplayCalls, ACallLeavesALastErrorCodeOnlyWhereItLeftOneWhenRecorded) {
    CallRecord otherThread = callOf(Function::WDGReadStatus, 3, 7, 8, 5, 0);
    otherThread.thread = 2;
    ReplayRack replay(
        recordingOf({
            callOf(Function::WDGPet, 3, 1, 2, 1, 0),            // success: left alone
            callOf(Function::WDGStop, 9, 3, 4, 0, 1167),        // failure
            callOf(Function::WDGStop, 9, 5, 6, 0, 1167),        // the same failure again
            otherThread,                                        // success on its own thread
            callOf(Function::WDGReadStatus, 3, 9, 10, 0, 1167), // success, code as before
        }),
        "r.jsonl", atMax);
    expectOutcome(replay.call(Function::WDGPet, 3), 1, std::nullopt);
    expectOutcome(replay.call(Function::WDGStop, 9), 0, 1167u);
    expectOutcome(replay.call(Function::WDGStop, 9), 0, 1167u);
    expectOutcome(replay.call(Function::WDGReadStatus, 3), 5, std::nullopt);
    expectOutcome(replay.call(Function::WDGReadStatus, 3), 0, std::nullopt);
}

TEST(ReplayRackDescription, TheCardsAreAsTheirFirstQueryFoundThem) {
    const auto queryOf = [](uint32_t card, uint64_t atUs, uint32_t result, std::string name,
                            uint32_t deviceId, uint32_t base) {
        CallRecord record = callOf(Function::QueryCardInfo, card, atUs, atUs, result);
        record.arguments[1] = 256;
        record.hasDeviceId = record.hasBase = record.hasNameSize = record.hasBytes = true;
        record.deviceId = deviceId;
        record.base = base;
        record.bytes = name + std::string(1, '\0') + "junk";
        record.nameSize = static_cast<uint32_t>(name.size() + 1);
        return record;
    };
    ReplayRack replay(
        recordingOf({callOf(Function::GetNumCards, 0, 0, 1, 2),
                     queryOf(0, 2, 1, "Counter card", 0x2F10, 0x300),
                     queryOf(1, 3, 0, "Broken", 0xDEAD, 0x320), queryOf(0, 4, 0, "Later", 0, 0)}),
        "r.jsonl", atMax);
    const simrack::RackDescription rack = replay.recordedRack();
    ASSERT_EQ(rack.cards.size(), 2u);
    EXPECT_EQ(rack.cards[0].name, "Counter card");
    EXPECT_EQ(rack.cards[0].deviceId, 0x2F10u);
    EXPECT_EQ(rack.cards[0].base, 0x300u);
    EXPECT_FALSE(rack.cards[0].queryFails);
    EXPECT_EQ(rack.cards[1].name, "Broken");
    EXPECT_EQ(rack.cards[1].deviceId, 0u) << "a failed query leaves no identifier";
    EXPECT_TRUE(rack.cards[1].queryFails);
}

TEST(ReplaySpeedText, MaxOrAFactorAboveZero) {
    EXPECT_TRUE(simrack::parseReplaySpeed("max")->max);
    EXPECT_EQ(simrack::parseReplaySpeed("2.5")->factor, 2.5);
    EXPECT_EQ(simrack::parseReplaySpeed("1000000")->factor, 1e6);
    for (const char* bad : {"0", "-1", "", "fast", "1e7", "inf", "nan", "MAX"})
        EXPECT_FALSE(simrack::parseReplaySpeed(bad).has_value()) << bad;
}

} // namespace

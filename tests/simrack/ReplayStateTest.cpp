// Replay where the program's course departs from the recorded one: aborts answered by the
// replayed state, waits whose scaled time runs past any clock, a smaller name buffer, and a
// recording that asks for more cards than a rack holds.

#include "CallRecords.h"
#include "RackTestSupport.h"
#include "RecordingReader.h"
#include "ReplayTestSupport.h"
#include "simrack/replay/ReplayRack.h"

#include "driver/LastError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using recording::CallRecord;
using recording::Function;
using recordtest::callOf;
using recordtest::recordingOf;
using recordtest::recordingTextOf;
using replaytest::atMax;
using replaytest::positionOf;
using simrack::CallOutcome;
using simrack::ReplayRack;
using simrack::ReplaySpeed;

// Until the card's wait has taken its recorded outcome, and so waits under the replay's lock.
void awaitWaitTaken(ReplayRack& replay, uint32_t card, uint64_t waits) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (positionOf(replay, card).waitsAnswered < waits &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(positionOf(replay, card).waitsAnswered, waits);
}

TEST(ReplayAborts, AnAbortAnswersWhetherItEndedAWaitAndADepartureCounts) {
    // Recorded: a wait that an abort ended, whose abort's line came after the close's.
    ReplayRack replay(recordingOf({
                          callOf(Function::WaitForIRQ, 0, 0, 500, 0, NORVAX_ERROR_ABORTED),
                          callOf(Function::AbortRequest, 0, 400, 410, 0, NORVAX_ERROR_NOT_FOUND),
                          callOf(Function::AbortRequest, 0, 420, 430, 1),
                          callOf(Function::AbortRequest, 0, 440, 450, 1),
                      }),
                      "r.jsonl", atMax);
    std::string data;
    auto wait =
        std::async(std::launch::async, [&] { return replay.wait(Function::WaitForIRQ, 0, data); });
    awaitWaitTaken(replay, 0, 1);
    const CallOutcome ending = replay.abortRequest(0);
    EXPECT_EQ(ending.result, 1u);
    EXPECT_EQ(ending.error, std::nullopt);
    const CallOutcome ended = wait.get();
    EXPECT_EQ(ended.result, 0u);
    EXPECT_EQ(ended.error, NORVAX_ERROR_ABORTED);
    // Nothing pending: twice no wait to end, where the recording has the aborts succeed.
    for (int i = 0; i < 2; ++i) {
        const CallOutcome none = replay.abortRequest(0);
        EXPECT_EQ(none.result, 0u);
        EXPECT_EQ(none.error, NORVAX_ERROR_NOT_FOUND);
    }
    const simrack::ReplayPosition position = positionOf(replay, 0);
    EXPECT_EQ(position.divergences, 3u);
    EXPECT_EQ(position.firstDivergence, "AbortRequest(0): ended a wait, recorded as finding none");
    EXPECT_EQ(position.callsAnswered, 3u);
}

TEST(ReplayAborts, AnAbortThatAgreesWithTheRecordingAnswersAsRecorded) {
    ReplayRack replay(recordingOf({
                          callOf(Function::WaitForIRQ, 0, 0, 500, 0, NORVAX_ERROR_ABORTED),
                          callOf(Function::AbortRequest, 0, 400, 410, 1, 4242),
                          callOf(Function::AbortRequest, 0, 420, 430, 0, NORVAX_ERROR_NOT_FOUND),
                      }),
                      "r.jsonl", atMax);
    std::string data;
    auto wait =
        std::async(std::launch::async, [&] { return replay.wait(Function::WaitForIRQ, 0, data); });
    awaitWaitTaken(replay, 0, 1);
    const CallOutcome ending = replay.abortRequest(0);
    EXPECT_EQ(ending.result, 1u);
    EXPECT_EQ(ending.error, 4242u);
    wait.get();
    const CallOutcome none = replay.abortRequest(0);
    EXPECT_EQ(none.result, 0u);
    EXPECT_EQ(none.error, NORVAX_ERROR_NOT_FOUND);
    EXPECT_EQ(positionOf(replay, 0).divergences, 0u);
}

// A scaled time past any clock never wraps round to an answer at once: the wait stays pending
// until an abort ends it, which counts as a divergence.
TEST(ReplayTime, AWaitScaledPastAnyClockStaysPendingUntilAborted) {
    const struct {
        const char* what;
        double speed;
        uint64_t waitUs;
    } cases[] = {
        {"a tiny speed", 1e-300, 1000},
        {"a huge wait at half speed", 0.5, uint64_t{1} << 53},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        ReplayRack replay(recordingOf({callOf(Function::WaitForIRQ, 0, 0, entry.waitUs, 1),
                                       callOf(Function::AbortRequest, 0, 500, 501, 1)}),
                          "r.jsonl", ReplaySpeed{false, entry.speed});
        std::string data;
        auto wait = std::async(std::launch::async,
                               [&] { return replay.wait(Function::WaitForIRQ, 0, data); });
        awaitWaitTaken(replay, 0, 1);
        EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        replay.abortRequest(0);
        const CallOutcome ended = wait.get();
        EXPECT_EQ(ended.result, 0u);
        EXPECT_EQ(ended.error, NORVAX_ERROR_ABORTED);
        EXPECT_EQ(positionOf(replay, 0).divergences, 1u);
        EXPECT_EQ(positionOf(replay, 0).firstDivergence,
                  "WaitForIRQ(0): aborted before its recorded outcome");
    }
}

CallRecord queryOf(const std::string& bytes, uint32_t nameSize) {
    CallRecord record = callOf(Function::QueryCardInfo, 0, 10, 11, 1);
    record.arguments[1] = 256;
    record.hasDeviceId = record.hasBase = record.hasNameSize = record.hasBytes = true;
    record.deviceId = 0x2F10;
    record.base = 0x300;
    record.bytes = bytes;
    record.nameSize = nameSize;
    return record;
}

TEST(ReplayQuery, ABufferSmallerThanTheRecordedNameGetsItCutAsTheRackCutsIt) {
    const std::string name("Counter card\0", 13);
    const struct {
        const char* what;
        CallRecord recorded;
        uint32_t buffer;
        std::string name;
        uint32_t nameSize;
        uint64_t divergences;
    } cases[] = {
        {"cut and terminated", queryOf(name, 13), 4, std::string("Cou\0", 4), 4, 1},
        {"one byte: the zero alone", queryOf(name, 13), 1, std::string("\0", 1), 1, 1},
        {"no room at all", queryOf(name, 13), 0, "", 13, 1},
        {"room enough", queryOf(name, 13), 13, name, 13, 0},
        {"a faulty driver's name, without its zero, cut to the buffer", queryOf("Faulty name", 300),
         4, "Faul", 300, 1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        ReplayRack replay(recordingOf({entry.recorded}), "r.jsonl", atMax);
        const simrack::ReplayedQuery query = replay.queryCardInfo(0, entry.buffer);
        EXPECT_EQ(query.call.result, 1u);
        EXPECT_EQ(query.name, entry.name);
        EXPECT_EQ(query.nameSize, entry.nameSize);
        EXPECT_EQ(positionOf(replay, 0).divergences, entry.divergences);
    }
}

TEST(RecordingBounds, GetNumCardsAnswersAtMostAsManyCardsAsARackHolds) {
    const auto countOf = [](uint32_t cards) {
        return recordingTextOf({callOf(Function::GetNumCards, 0, 10, 11, cards)});
    };
    EXPECT_EQ(recording::parseRecording(countOf(65536)).calls.at(0).result, 65536u);
    for (const uint32_t cards : {65537u, 10000000u, 4294967295u}) {
        try {
            recording::parseRecording(countOf(cards));
            ADD_FAILURE() << cards << " cards taken";
        } catch (const recording::RecordingError& error) {
            EXPECT_EQ(std::string(error.what()), "line 2: GetNumCards answers " +
                                                     std::to_string(cards) +
                                                     " cards, more than the 65536 a rack holds");
        }
    }
}

TEST(RecordingBounds, ARecordingOfTooManyCardsStopsTheReplayWithOneLine) {
    racktest::TemporaryDirectory directory;
    const std::string file = directory.file("many.jsonl");
    racktest::writeFile(file,
                        recordingTextOf({callOf(Function::GetNumCards, 0, 10, 11, 10000000)}));
    const racktest::ProcessResult run =
        racktest::runProcess({RECORDER_CALLS, "table"}, {{{"NORVAX_SIM_REPLAY", file},
                                                          {"NORVAX_SIM_RACK", std::nullopt},
                                                          {"NORVAX_SIM_TRACE", std::nullopt},
                                                          {"LD_PRELOAD", std::nullopt}},
                                                         ""});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "NORVAX_SIM_REPLAY: " + file +
                              ": line 2: GetNumCards answers 10000000 cards, more than the 65536 "
                              "a rack holds\n");
}

} // namespace

namespace {

// A version 2 recording tells the code a call found from the one it left: the replay sets a
// code only where the driver changed it, whatever the caller had set before.
TEST(ReplayErrors, ACallLeavesTheCodeItFoundAlone) {
    const auto numCards = [](uint64_t atUs, uint32_t lastError, std::optional<uint32_t> before) {
        CallRecord call = callOf(Function::GetNumCards, 0, atUs, atUs + 1, 4, lastError);
        call.errorBefore = before;
        return call;
    };
    ReplayRack replay(recordingOf({
                          numCards(10, 4242, 4242),
                          numCards(20, 4242, 0),
                          numCards(30, 7, std::nullopt),
                          numCards(40, 7, std::nullopt),
                      }),
                      "r.jsonl", atMax);
    const std::optional<uint32_t> expected[] = {std::nullopt, 4242u, 7u, std::nullopt};
    for (const std::optional<uint32_t>& error : expected) {
        const CallOutcome outcome = replay.getNumCards();
        EXPECT_EQ(outcome.result, 4u);
        EXPECT_EQ(outcome.error, error);
    }
}

} // namespace

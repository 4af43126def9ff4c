// The replay's pace, wait by wait when several are pending at once, the waits an abort ends,
// and the divergences norvax-bench replay adds up.

#include "CallRecords.h"
#include "RecorderRuns.h"
#include "ReplayTestSupport.h"
#include "simrack/replay/ReplayRack.h"

#include "driver/LastError.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using racktest::patience;
using recording::CallRecord;
using recording::Function;
using recordtest::callOf;
using recordtest::recordingOf;
using recordtest::recordingTextOf;
using replaytest::positionOf;
using simrack::CallOutcome;
using simrack::ReplayRack;
using simrack::ReplaySpeed;
using std::chrono::milliseconds;

CallRecord onThread(CallRecord record, uint32_t thread) {
    record.thread = thread;
    return record;
}

struct TimedOutcome {
    CallOutcome outcome;
    milliseconds took{};
};

// A wait on a thread of its own, as a program's worker makes it.
std::future<TimedOutcome> startWait(ReplayRack& replay, uint32_t card) {
    return std::async(std::launch::async, [&replay, card] {
        const auto start = std::chrono::steady_clock::now();
        std::string data;
        const CallOutcome outcome = replay.wait(Function::WaitForIRQ, card, data);
        return TimedOutcome{outcome, std::chrono::duration_cast<milliseconds>(
                                         std::chrono::steady_clock::now() - start)};
    });
}

// The wait's outcome once it returned, at the latest latest from now; else its card's waits
// are aborted, so that the test goes on, and the test fails.
TimedOutcome returnedBy(ReplayRack& replay, std::future<TimedOutcome>& wait, uint32_t card,
                        milliseconds latest) {
    if (wait.wait_for(latest) != std::future_status::ready) {
        ADD_FAILURE() << "card " << card << "'s wait had not returned after " << latest.count()
                      << " ms";
        while (wait.wait_for(milliseconds(10)) != std::future_status::ready)
            replay.abortRequest(card);
    }
    return wait.get();
}

void expectInterrupt(const TimedOutcome& wait, milliseconds least, milliseconds most) {
    EXPECT_EQ(wait.outcome.result, 1u);
    EXPECT_EQ(wait.outcome.error, std::nullopt);
    EXPECT_GE(wait.took, least);
    EXPECT_LT(wait.took, most);
}

TEST(ReplayPace, AWaitThatStartsLateLastsItsOwnLength) {
    // Twenty seconds into the recording, two interrupts 200 ms and 300 ms after their waits.
    ReplayRack replay(recordingOf({callOf(Function::WaitForIRQ, 0, 20000000, 20200000, 1),
                                   callOf(Function::WaitForIRQ, 0, 20200100, 20500100, 1)}),
                      "r.jsonl", ReplaySpeed{false, 1});
    for (const int lengthMs : {200, 300}) {
        SCOPED_TRACE("the wait of " + std::to_string(lengthMs) + " ms");
        std::future<TimedOutcome> wait = startWait(replay, 0);
        expectInterrupt(returnedBy(replay, wait, 0, milliseconds(lengthMs + 1000)),
                        milliseconds(lengthMs), milliseconds(lengthMs + 400));
    }
}

TEST(ReplayPace, WaitsPendingOnSeveralCardsAtOnceEachLastTheirOwnLength) {
    ReplayRack replay(
        recordingOf({callOf(Function::WaitForIRQ, 0, 0, 900000, 1),
                     onThread(callOf(Function::WaitForIRQ, 1, 5000000, 5300000, 1), 2),
                     onThread(callOf(Function::WaitForIRQ, 2, 100000, 600000, 1), 3)}),
        "r.jsonl", ReplaySpeed{false, 1});
    const struct {
        uint32_t card;
        int lengthMs;
    } waits[] = {{0, 900}, {1, 300}, {2, 500}};
    std::vector<std::future<TimedOutcome>> pending;
    for (const auto& entry : waits)
        pending.push_back(startWait(replay, entry.card));
    for (std::size_t i = 0; i < pending.size(); ++i) {
        SCOPED_TRACE("card " + std::to_string(waits[i].card));
        expectInterrupt(returnedBy(replay, pending[i], waits[i].card, milliseconds(3000)),
                        milliseconds(waits[i].lengthMs), milliseconds(waits[i].lengthMs + 400));
    }
}

TEST(ReplayPace, AWaitTooLongForTheClockAtItsSpeedStaysPendingUntilAborted) {
    // A minute at a millionth of a millionth of the pace: far beyond what a clock counts.
    ReplayRack replay(recordingOf({callOf(Function::WaitForIRQ, 0, 0, 60000000, 1)}), "r.jsonl",
                      ReplaySpeed{false, 1e-12});
    std::future<TimedOutcome> wait = startWait(replay, 0);
    EXPECT_EQ(wait.wait_for(milliseconds(300)), std::future_status::timeout);
    replay.abortRequest(0);
    const TimedOutcome ended = returnedBy(replay, wait, 0, milliseconds(2000));
    EXPECT_EQ(ended.outcome.result, 0u);
    EXPECT_EQ(ended.outcome.error, NORVAX_ERROR_ABORTED);
}

TEST(ReplayAbort, EndsEveryPendingWaitOfItsCardAndNoOther) {
    ReplayRack replay(
        recordingOf({callOf(Function::WaitForIRQ, 0, 0, 500, 0, NORVAX_ERROR_ABORTED),
                     onThread(callOf(Function::WaitForIRQ, 0, 10, 510, 0, NORVAX_ERROR_ABORTED), 2),
                     onThread(callOf(Function::WaitForIRQ, 1, 20, 900, 0, NORVAX_ERROR_ABORTED), 3),
                     onThread(callOf(Function::AbortRequest, 0, 490, 491, 1), 4),
                     onThread(callOf(Function::AbortRequest, 1, 890, 891, 1), 4)}),
        "r.jsonl", ReplaySpeed{true, 1});
    std::vector<std::future<TimedOutcome>> cardZero;
    cardZero.push_back(startWait(replay, 0));
    cardZero.push_back(startWait(replay, 0));
    std::future<TimedOutcome> cardOne = startWait(replay, 1);
    // A wait takes its recorded outcome as it begins to wait for it.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while ((positionOf(replay, 0).waitsAnswered < 2 || positionOf(replay, 1).waitsAnswered < 1) &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(milliseconds(1));
    ASSERT_EQ(positionOf(replay, 0).waitsAnswered, 2u);

    EXPECT_EQ(replay.abortRequest(0).result, 1u);
    for (std::future<TimedOutcome>& wait : cardZero) {
        const TimedOutcome ended = returnedBy(replay, wait, 0, milliseconds(2000));
        EXPECT_EQ(ended.outcome.result, 0u);
        EXPECT_EQ(ended.outcome.error, NORVAX_ERROR_ABORTED);
    }
    EXPECT_EQ(cardOne.wait_for(milliseconds(200)), std::future_status::timeout)
        << "card 1's wait ended by card 0's abort";
    EXPECT_EQ(replay.abortRequest(1).result, 1u);
    const TimedOutcome ended = returnedBy(replay, cardOne, 1, milliseconds(2000));
    EXPECT_EQ(ended.outcome.error, NORVAX_ERROR_ABORTED);
    EXPECT_EQ(positionOf(replay, 0).divergences, 0u);
    EXPECT_EQ(positionOf(replay, 1).divergences, 0u);
}

// The divergences=N of each " | " part of a replay reply, the total first.
std::vector<uint64_t> divergencesOf(const std::string& reply) {
    std::vector<uint64_t> counts;
    std::size_t at = 0;
    while ((at = reply.find(" divergences=", at)) != std::string::npos) {
        at += std::string(" divergences=").size();
        counts.push_back(std::stoull(reply.substr(at)));
    }
    return counts;
}

TEST(ReplayStatusReply, NorvaxBenchShowsEachCardsDivergencesAndTheirSum) {
    racktest::TemporaryDirectory directory;
    const std::string file = directory.file("pets.jsonl");
    racktest::writeFile(file, recordingTextOf({callOf(Function::WDGPet, 0, 10, 11, 1),
                                               callOf(Function::WDGPet, 1, 12, 13, 1)}));
    const std::string socket = directory.file("control.sock");
    racktest::RunningProcess replayed(
        recordtest::callsCommand({"diverge"}),
        recordtest::callsOptions({{"NORVAX_SIM_REPLAY", file}, {"NORVAX_SIM_CONTROL", socket}}));
    ASSERT_EQ(replayed.readLine(), std::optional<std::string>("ready"));
    const racktest::ProcessResult asked =
        racktest::runProcess({NORVAX_BENCH, "--socket", socket, "replay"});
    // The same in JSON, which the schema check reads too (tests/docs/schemas/).
    const racktest::ProcessResult asJson =
        racktest::runProcess({NORVAX_BENCH, "--socket", socket, "--json", "replay"});
    EXPECT_EQ(replayed.finish().exitCode, 0);
    ASSERT_EQ(asJson.exitCode, 0) << asJson.errors;
    const nlohmann::json reply = nlohmann::json::parse(asJson.output, nullptr, false);
    EXPECT_EQ(reply.value("divergences", -1), 7) << asJson.output;
    EXPECT_EQ(reply["rack"].value("divergences", -1), 1) << asJson.output;
    std::vector<int> cardDivergences;
    for (const nlohmann::json& card : reply.value("cards", nlohmann::json::array()))
        cardDivergences.push_back(card.value("divergences", -1));
    EXPECT_EQ(cardDivergences, (std::vector<int>{2, 0, 4})) << asJson.output;
    ASSERT_EQ(asked.exitCode, 0) << asked.errors;
    // The rest of the rack (InPortB), then cards 0 (WDGPet again), 1 (as recorded) and 2
    // (WDGInit, never recorded).
    EXPECT_EQ(divergencesOf(asked.output), (std::vector<uint64_t>{7, 1, 2, 0, 4})) << asked.output;
}

} // namespace

// A recording replayed from its file, as NORVAX_SIM_REPLAY replays one: answers far more than
// a replay holds in memory come back from its temporary file exactly and in order, and a
// recording of more cards or ports than a rack holds is refused with the line.

#include "CallRecords.h"
#include "RackTestSupport.h"
#include "ReplayTestSupport.h"
#include "simrack/replay/ReplayRack.h"

#include "driver/LastError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using recording::CallRecord;
using recording::Function;
using recordtest::callOf;
using replaytest::atMax;
using simrack::ReplayRack;

std::string fileOf(const racktest::TemporaryDirectory& directory,
                   const std::vector<CallRecord>& calls) {
    const std::string path = directory.file("long.jsonl");
    racktest::writeFile(path, recordtest::recordingTextOf(calls));
    return path;
}

TEST(ReplayFile, ManyMoreAnswersThanAreHeldComeBackExactlyAndInOrder) {
    // Port reads and waits interleaved, each list well past a chunk of answers, with the
    // waits of the second card overlapping so that they end out of the order they began.
    std::vector<CallRecord> calls;
    constexpr uint32_t reads = 5000;
    for (uint32_t i = 0; i < reads; ++i) {
        const uint64_t atUs = uint64_t{i} * 10;
        calls.push_back(callOf(Function::InPortB, 0x344, atUs, atUs + 1, i % 0x10000));
        calls.push_back(callOf(Function::WaitForIRQ, 0, atUs + 2, atUs + 3, 1 + i));
        if (i % 2 == 1) {
            // Begun at 10(i-1)+4 and 10i+4, ended in the other order.
            CallRecord late = callOf(Function::WaitForIRQ, 1, atUs - 6, atUs + 6, 1 + i - 1);
            CallRecord early = callOf(Function::WaitForIRQ, 1, atUs + 4, atUs + 5, 1 + i);
            late.thread = 2;
            calls.push_back(early);
            calls.push_back(late);
        }
    }
    racktest::TemporaryDirectory directory;
    const std::unique_ptr<ReplayRack> replay = ReplayRack::ofFile(fileOf(directory, calls), atMax);
    std::string data;
    for (uint32_t i = 0; i < reads; ++i) {
        ASSERT_EQ(replay->call(Function::InPortB, 0x344).result, i % 0x10000) << i;
        ASSERT_EQ(replay->wait(Function::WaitForIRQ, 0, data).result, 1 + i) << i;
        ASSERT_EQ(replay->wait(Function::WaitForIRQ, 1, data).result, 1 + i) << i;
    }
    const simrack::ReplayStatus status = replay->status();
    for (const simrack::ReplayPosition& position : status.positions)
        EXPECT_EQ(position.divergences, 0u) << position.firstDivergence;
}

TEST(ReplayFile, MoreCardsOrPortsThanARackHoldsAreRefusedWithTheLine) {
    const struct {
        const char* what;
        Function function;
        std::string told;
    } cases[] = {
        {"cards", Function::WDGReadStatus,
         "line 65538: more than 65536 different cards, more than a rack holds"},
        {"ports", Function::InPortB,
         "line 65538: more than 65536 different ports, more than a rack holds"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        std::vector<CallRecord> calls;
        for (uint32_t i = 0; i <= recording::maxCards; ++i)
            calls.push_back(callOf(entry.function, i, i, i, 0));
        racktest::TemporaryDirectory directory;
        const std::string path = fileOf(directory, calls);
        try {
            ReplayRack::ofFile(path, atMax);
            ADD_FAILURE() << "taken";
        } catch (const recording::RecordingError& error) {
            EXPECT_EQ(std::string(error.what()), entry.told);
        }
        // One fewer is a rack's.
        calls.pop_back();
        EXPECT_NO_THROW(ReplayRack::ofFile(fileOf(directory, calls), atMax));
    }
}

} // namespace

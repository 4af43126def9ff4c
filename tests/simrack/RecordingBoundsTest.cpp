// The limits of the recorder and of the recordings (docs/simulated-rack.md, "Limits"), among
// the rack's others, tried with programs run under the recorder and over replayed recordings.

#include "Bounds.h"
#include "CallRecords.h"
#include "RackTestSupport.h"
#include "RecorderRuns.h"
#include "RecordingLines.h"
#include "RecordingReader.h"

#include <optional>
#include <string>

namespace {

using namespace racktest;
using namespace boundtest;

// The environment of a program over the rack, none of the test's own settings but those given.
ProcessOptions rackProgram(recordtest::Environment environment) {
    return recordtest::callsOptions(std::move(environment));
}

ProcessOptions recordedInto(const std::string& file, recordtest::Environment environment) {
    return rackProgram(recordtest::recordedInto(file, std::move(environment)));
}

// The demo rack's cards counted under the recorder with a queue of so many calls.
Outcome recordQueueCalls(BoundTest& test, const std::string& value) {
    const std::string file = test.file("queue.jsonl");
    const ProcessResult run = runProcess(
        {SIMRACK_PROBE, "count"}, recordedInto(file, {{"NORVAX_RECORD_QUEUE_CALLS", value}}));
    const std::string detail = "exit status " + std::to_string(run.exitCode) + ": " + run.errors;
    if (run.exitCode == 0 && run.output == "4\n" && run.errors.empty()) {
        const recording::Recording recorded = recording::readRecording(file);
        return {recorded.calls.size() == 1 && recorded.lost == 0 ? Seen::Within : Seen::Neither,
                detail};
    }
    return {run.exitCode == 2 && run.errors == "NORVAX_RECORD_QUEUE_CALLS: \"" + value +
                                                   "\" is not a number from 2 to 16777216\n"
                ? Seen::Beyond
                : Seen::Neither,
            detail};
}

// A recording whose one call line is so many bytes long, blanks after its JSON.
Outcome recordingLineBytes(BoundTest& test, const std::string& value) {
    std::string call;
    recording::appendCallLine(call, recordtest::callOf(recording::Function::WDGPet, 0, 1, 2, 1));
    call.pop_back();
    call.resize(sizeOf(value), ' ');
    std::string text;
    recording::appendHeaderLine(text, {"/lib/libNORVAX.so.1", 1, std::nullopt},
                                "2026-12-24T09:00:00.000000Z");
    text += call + "\n";
    recording::appendEndLine(text, 3, 1, 0);
    const std::string file = test.file("long-line.jsonl");
    writeFile(file, text);
    const ProcessResult run = runProcess({NORVAX_BENCH, "recording", file});
    const std::string detail = "exit status " + std::to_string(run.exitCode) + ": " + run.errors;
    if (run.exitCode == 0 && run.errors.empty())
        return {Seen::Within, detail};
    return {run.exitCode == 2 &&
                    run.errors == "norvax-bench: " + file + ": line 2: longer than 262144 bytes\n"
                ? Seen::Beyond
                : Seen::Neither,
            detail};
}

// A query under the recorder that answers a name of so many bytes into a buffer as large.
Outcome recordedOutValueBytes(BoundTest& test, const std::string& value) {
    const std::string file = test.file("name.jsonl");
    const ProcessResult run =
        runProcess({RECORDER_CALLS, "hugename", value}, recordedInto(file, {}));
    if (run.exitCode != 0)
        return {Seen::Neither, "exit status " + std::to_string(run.exitCode) + ": " + run.errors};
    const recording::Recording recorded = recording::readRecording(file);
    std::size_t queries = 0;
    std::size_t nameBytes = 0;
    for (const recording::CallRecord& call : recorded.calls) {
        if (call.function == recording::Function::QueryCardInfo) {
            ++queries;
            nameBytes = call.bytes.size();
        }
    }
    const std::string detail = std::to_string(queries) + " queries recorded, the name of " +
                               std::to_string(nameBytes) + " bytes; " +
                               std::to_string(recorded.lost) + " lost; " + run.errors;
    if (queries == 1 && nameBytes == sizeOf(value) && recorded.lost == 0 && run.errors.empty())
        return {Seen::Within, detail};
    return {queries == 0 && recorded.lost == 1 &&
                    startsWith(run.errors, "norvax-record: " + file +
                                               ": a call is not recorded: its out-value of " +
                                               value + " bytes is more than the 65536")
                ? Seen::Beyond
                : Seen::Neither,
            detail};
}

// The demo rack's cards counted from a recording replayed at that speed.
Outcome replaySpeed(BoundTest& test, const std::string& value) {
    std::string text;
    recording::appendHeaderLine(text, {"/lib/libNORVAX.so.1", 1, std::nullopt},
                                "2026-12-24T09:00:00.000000Z");
    recording::appendCallLine(text,
                              recordtest::callOf(recording::Function::GetNumCards, 0, 1, 2, 4));
    recording::appendEndLine(text, 3, 1, 0);
    const std::string file = test.file("count.jsonl");
    writeFile(file, text);
    const ProcessResult run =
        runProcess({SIMRACK_PROBE, "count"},
                   rackProgram({{"NORVAX_SIM_REPLAY", file}, {"NORVAX_SIM_REPLAY_SPEED", value}}));
    const std::string detail = "exit status " + std::to_string(run.exitCode) + ": " + run.errors;
    if (run.exitCode == 0 && run.output == "4\n")
        return {Seen::Within, detail};
    return {run.exitCode == 2 && run.errors == "NORVAX_SIM_REPLAY_SPEED: \"" + value +
                                                   "\" is not max or a number above 0, at most "
                                                   "1000000\n"
                ? Seen::Beyond
                : Seen::Neither,
            detail};
}

INSTANTIATE_TEST_SUITE_P(
    RecordingLimits, BoundTest,
    ::testing::Values(Bound{"RecordQueueCallsMost", "16777216", "16777217", recordQueueCalls},
                      Bound{"RecordQueueCallsFewest", "2", "1", recordQueueCalls},
                      Bound{"RecordingLineBytes", "262144", "262145", recordingLineBytes},
                      Bound{"RecordedOutValueBytes", "65536", "65537", recordedOutValueBytes},
                      Bound{"ReplaySpeedMost", "1000000", "1000000.001", replaySpeed},
                      Bound{"ReplaySpeedAboveZero", "4.9e-324", "0", replaySpeed}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

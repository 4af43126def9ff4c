// A recording replayed in the rack's place, through the driver functions, in child processes:
// what a recorded run saw, a replayed run sees again.

#include "CallRecords.h"
#include "RackTestSupport.h"
#include "RecordingLines.h"
#include "support/RecorderPreload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace {

using racktest::ProcessResult;
using racktest::runProcess;
using racktest::TemporaryDirectory;
using recording::Function;
using recordtest::callOf;

using Environment = std::map<std::string, std::optional<std::string>>;

ProcessResult runCalls(const std::vector<std::string>& arguments, Environment environment) {
    std::vector<std::string> command = {RECORDER_CALLS};
    command.insert(command.end(), arguments.begin(), arguments.end());
    for (const char* name : {"NORVAX_SIM_RACK", "NORVAX_SIM_CONTROL", "NORVAX_SIM_TRACE",
                             "NORVAX_SIM_REPLAY", "NORVAX_SIM_REPLAY_SPEED", "LD_PRELOAD"})
        environment.emplace(name, std::nullopt);
    return runProcess(command, {environment, ""});
}

ProcessResult runReplayed(const std::vector<std::string>& arguments, const std::string& recording,
                          Environment environment = {}) {
    environment["NORVAX_SIM_REPLAY"] = recording;
    return runCalls(arguments, environment);
}

std::string waitsRecording(uint64_t count, uint64_t everyUs) {
    std::string text;
    recording::appendHeaderLine(text, {"/lib/libNORVAX.so.1", 1, std::nullopt},
                                "2026-12-24T09:00:00.000000Z");
    for (uint64_t i = 0; i < count; ++i)
        recording::appendCallLine(
            text, callOf(Function::WaitForIRQ, 0, i * everyUs, (i + 1) * everyUs - 1, 1));
    recording::appendEndLine(text, count * everyUs, count, 0);
    return text;
}

TEST(Replay, TheTableOfCallsAnswersAndTracesAsItDidWhenRecorded) {
    TemporaryDirectory directory;
    const std::string recording = directory.file("table.jsonl");
    const ProcessResult recorded =
        runCalls({"table"}, {{"LD_PRELOAD", recorderPreload(RECORDER_LIBRARY)},
                             {"NORVAX_RECORD_FILE", recording},
                             {"NORVAX_SIM_TRACE", directory.file("recorded.trace")}});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.errors;
    const ProcessResult replayed =
        runReplayed({"table"}, recording, {{"NORVAX_SIM_TRACE", directory.file("replayed.trace")}});
    ASSERT_EQ(replayed.exitCode, 0) << replayed.errors;
    // Results, last-error codes, out-values and what the buffers kept, byte for byte.
    EXPECT_EQ(replayed.output, recorded.output);
    EXPECT_EQ(racktest::readFile(directory.file("replayed.trace")),
              racktest::readFile(directory.file("recorded.trace")));
}

TEST(Replay, TenThousandInterruptsAtMaxEndInFarLessThanTheirRecordedTime) {
    TemporaryDirectory directory;
    const std::string recording = directory.file("waits.jsonl");
    // One interrupt every 10 ms: 100 s recorded, so that a run under a sanitizer on a loaded
    // machine still ends in a small share of it.
    constexpr auto recorded = std::chrono::seconds(100);
    racktest::writeFile(recording, waitsRecording(10000, 10000));
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult run =
        runReplayed({"waits", "10000"}, recording, {{"NORVAX_SIM_REPLAY_SPEED", "max"}});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "10000\n");
    EXPECT_LT(took, recorded / 10);
}

TEST(Replay, AFactorDividesTheRecordedTimes) {
    TemporaryDirectory directory;
    const std::string recording = directory.file("slow.jsonl");
    // Five interrupts 300 ms apart, at twice the pace: 600 ms from the first to the last, where
    // the recorded pace would take 1200.
    racktest::writeFile(recording, waitsRecording(5, 300000));
    const ProcessResult run =
        runReplayed({"waits", "5", "timed"}, recording, {{"NORVAX_SIM_REPLAY_SPEED", "2"}});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    unsigned long interrupts = 0;
    long long tookUs = 0;
    ASSERT_EQ(std::sscanf(run.output.c_str(), "%lu %lld", &interrupts, &tookUs), 2) << run.output;
    EXPECT_EQ(interrupts, 5u);
    EXPECT_GE(tookUs, 4 * (300000 - 1) / 2);
    EXPECT_LT(tookUs, 1200000);
}

TEST(Replay, TheControlChannelTellsWhereTheReplayStandsAndRefusesToStimulateCards) {
    TemporaryDirectory directory;
    const std::string recording = directory.file("table.jsonl");
    ASSERT_EQ(runCalls({"table"}, {{"LD_PRELOAD", recorderPreload(RECORDER_LIBRARY)},
                                   {"NORVAX_RECORD_FILE", recording}})
                  .exitCode,
              0);
    const ProcessResult run =
        runReplayed({"control", "replay", "cards", "irq 0", "state 2", "version"}, recording,
                    {{"NORVAX_SIM_REPLAY_SPEED", "max"}});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string refusal =
        "error: a recording is replayed in the rack's place; replay tells where it stands";
    // Nothing replayed yet: every position at its start. The table's card 2 is never queried,
    // so the cards end before it.
    EXPECT_EQ(run.output,
              "ok replay=on file=\"" + recording +
                  "\" speed=max divergences=0 | rack calls=0/8 divergences=0 | 0 waits=0/3 "
                  "calls=0/9 divergences=0 | 1 waits=0/4 calls=0/1 divergences=0 | 2 waits=0/1 "
                  "calls=0/14 divergences=0 | 3 waits=0/0 calls=0/1 divergences=0 | 4 waits=0/0 "
                  "calls=0/1 divergences=0 | 77 waits=0/1 calls=0/45 divergences=0\n"
                  "ok cards=2 | 0 \"Counter card\" device_id=0x2F10 base=0x300 generic | 1 "
                  "\"Input card \xC3\xA9\\x01\" device_id=0x1A40 base=0x2C0 cos_groups=2\n" +
                  refusal + "\n" + refusal + "\nok version=3\n");
}

TEST(Replay, WithoutARecordingTheReplayIsOff) {
    const ProcessResult run = runCalls({"control", "replay"}, {});
    EXPECT_EQ(run.output, "ok replay=off\n");
}

TEST(Replay, ABadRecordingOrSpeedStopsTheProgramWithOneLine) {
    TemporaryDirectory directory;
    const std::string good = directory.file("good.jsonl");
    racktest::writeFile(good, waitsRecording(2, 10));
    const std::string cut = directory.file("cut.jsonl");
    const std::string text = waitsRecording(2, 10);
    racktest::writeFile(cut, text.substr(0, text.size() - 5));
    const struct {
        const char* what;
        Environment environment;
        std::string error;
    } cases[] = {
        {"a cut recording",
         {{"NORVAX_SIM_REPLAY", cut}},
         "NORVAX_SIM_REPLAY: " + cut +
             ": line 4: truncated: the line has no line break (the recording was cut off)"},
        {"a missing recording",
         {{"NORVAX_SIM_REPLAY", directory.file("none.jsonl")}},
         "NORVAX_SIM_REPLAY: " + directory.file("none.jsonl") +
             ": cannot read: No such file or directory"},
        {"a bad speed",
         {{"NORVAX_SIM_REPLAY", good}, {"NORVAX_SIM_REPLAY_SPEED", "fast"}},
         "NORVAX_SIM_REPLAY_SPEED: \"fast\" is not max or a number above 0, at most 1000000"},
        {"a rack file besides",
         {{"NORVAX_SIM_REPLAY", good}, {"NORVAX_SIM_RACK", good}},
         "NORVAX_SIM_REPLAY: give a rack file (NORVAX_SIM_RACK) or a recording to replay, not "
         "both"},
    };
    for (const auto& entry : cases) {
        const ProcessResult run = runCalls({"waits", "1"}, entry.environment);
        EXPECT_EQ(run.exitCode, 2) << entry.what;
        EXPECT_EQ(run.output, "") << entry.what;
        EXPECT_EQ(run.errors, entry.error + "\n") << entry.what;
    }
}

} // namespace

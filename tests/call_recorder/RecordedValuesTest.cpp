// What the recorder computes, checked against what the test knows for itself: the library's
// hash, the file a second recording leaves, thread numbers and times.

#include "RecorderRuns.h"
#include "RecordingReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <thread>

namespace {

using racktest::ProcessResult;
using racktest::runProcess;
using racktest::TemporaryDirectory;
using recording::CallRecord;
using recording::Function;
using recordtest::recordedInto;
using recordtest::runCalls;

// As the recording's header writes a time: UTC, to the microsecond, in a fixed width, so that
// the texts of two times sort as the times do.
std::string utcText(std::chrono::system_clock::time_point when) {
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(sinceEpoch % 1000000));
    return text;
}

TEST(RecordedIdentity, TheSummaryShowsTheLibrarysSizeAndTheSha256OfItsBytes) {
    TemporaryDirectory directory;
    const std::string file = directory.file("flood.jsonl");
    ASSERT_EQ(runCalls({"flood", "1"}, recordedInto(file)).exitCode, 0);
    char library[PATH_MAX];
    ASSERT_NE(::realpath(SIMULATED_LIBRARY, library), nullptr);
    struct stat status {};
    ASSERT_EQ(::stat(library, &status), 0);
    // Hashed by another program than the recorder.
    const ProcessResult hashed = runProcess({"/usr/bin/sha256sum", library});
    ASSERT_EQ(hashed.exitCode, 0) << hashed.errors;
    const std::string sha256 = hashed.output.substr(0, hashed.output.find(' '));
    ASSERT_EQ(sha256.size(), 64u) << hashed.output;

    const ProcessResult summary = runProcess({NORVAX_BENCH, "recording", file});
    ASSERT_EQ(summary.exitCode, 0) << summary.errors;
    const std::string expected = "\nlibrary " + std::string(library) + " (" +
                                 std::to_string(status.st_size) + " bytes, sha256 " + sha256 +
                                 ")\n";
    EXPECT_NE(summary.output.find(expected), std::string::npos) << "expected" << expected << "in:\n"
                                                                << summary.output;
}

TEST(RecordingFile, RecordingAgainIntoTheSamePathLeavesTheNewRecordingAlone) {
    TemporaryDirectory directory;
    const std::string file = directory.file("again.jsonl");
    ASSERT_EQ(runCalls({"table"}, recordedInto(file)).exitCode, 0);
    const std::string first = racktest::readFile(file);
    ASSERT_EQ(runCalls({"flood", "3"}, recordedInto(file)).exitCode, 0);
    const std::string second = racktest::readFile(file);
    ASSERT_LT(second.size(), first.size()) << "the second recording must be the shorter";
    const recording::Recording loaded = recording::parseRecording(second);
    ASSERT_EQ(loaded.calls.size(), 3u);
    for (const CallRecord& call : loaded.calls)
        EXPECT_EQ(call.function, Function::WDGReadStatus);
    EXPECT_EQ(loaded.lost, 0u);
}

TEST(RecordingFile, ARecordingCutShortIntoTheSamePathHoldsNothingOfTheOldOne) {
    TemporaryDirectory directory;
    const std::string file = directory.file("killed.jsonl");
    ASSERT_EQ(runCalls({"table"}, recordedInto(file)).exitCode, 0);
    // Killed while its wait is pending, after the writer has had time for the lines so far.
    racktest::RunningProcess killed(recordtest::callsCommand({"abort", "60000"}),
                                    recordtest::callsOptions(recordedInto(file)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    killed.sendSignal(SIGKILL);
    EXPECT_EQ(killed.finish().exitCode, -1);
    const std::string text = racktest::readFile(file);
    const std::vector<std::string> lines = racktest::linesOf(text);
    // The header and the wait's begin line, or what of them was written by then.
    ASSERT_LE(lines.size(), 2u) << text;
    EXPECT_EQ(text.back(), '\n');
    try {
        (void)recording::parseRecording(text);
        ADD_FAILURE() << "read as a whole recording";
    } catch (const recording::RecordingError& error) {
        EXPECT_EQ(std::string(error.what()), "truncated: no closing line after line " +
                                                 std::to_string(lines.size()) +
                                                 " (the recorded program did not end normally)");
    }
}

TEST(RecordedThreads, AreNumberedFromOneInTheOrderOfTheirFirstCall) {
    TemporaryDirectory directory;
    const std::string table = directory.file("table.jsonl");
    ASSERT_EQ(runCalls({"table"}, recordedInto(table)).exitCode, 0);
    const recording::Recording oneThread = recording::readRecording(table);
    ASSERT_FALSE(oneThread.calls.empty());
    for (const CallRecord& call : oneThread.calls)
        EXPECT_EQ(call.thread, 1u) << recording::functionName(call.function);

    // The waiting thread calls first, the main thread aborts its wait.
    const std::string abort = directory.file("abort.jsonl");
    ASSERT_EQ(runCalls({"abort"}, recordedInto(abort)).exitCode, 0);
    const recording::Recording twoThreads = recording::readRecording(abort);
    ASSERT_EQ(twoThreads.calls.size(), 2u);
    for (const CallRecord& call : twoThreads.calls)
        EXPECT_EQ(call.thread, call.function == Function::WaitForIRQ ? 1u : 2u)
            << recording::functionName(call.function);
}

TEST(RecordedTimes, AWaitSpansItsCallAndTheRecordingItsRun) {
    TemporaryDirectory directory;
    const std::string file = directory.file("abort.jsonl");
    constexpr uint64_t abortAfterUs = 300000;
    const auto before = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    // A zone far from UTC, so that a local time shows.
    const ProcessResult run = runCalls({"abort", std::to_string(abortAfterUs / 1000)},
                                       recordedInto(file, {{"TZ", "XST-5:45"}}));
    const auto runUs = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    unsigned result = 7;
    unsigned long long callUs = 0;
    ASSERT_EQ(std::sscanf(run.output.c_str(), "%u %llu", &result, &callUs), 2) << run.output;

    const recording::Recording loaded = recording::readRecording(file);
    EXPECT_GE(loaded.startTimeUtc, utcText(before));
    EXPECT_LE(loaded.startTimeUtc, utcText(after));
    ASSERT_EQ(loaded.calls.size(), 2u);
    const bool waitFirst = loaded.calls[0].function == Function::WaitForIRQ;
    const CallRecord& wait = loaded.calls[waitFirst ? 0 : 1];
    const CallRecord& abortCall = loaded.calls[waitFirst ? 1 : 0];
    ASSERT_EQ(wait.function, Function::WaitForIRQ);
    // Taken inside the call as the program timed it, and aborted no sooner than it was told;
    // each time is cut to the microsecond.
    EXPECT_GE(wait.endUs - wait.startUs, abortAfterUs - 1);
    EXPECT_LE(wait.endUs - wait.startUs, callUs + 1);
    EXPECT_GE(abortCall.startUs, wait.startUs + abortAfterUs - 1);
    EXPECT_LE(abortCall.startUs, wait.endUs);
    // The recording's clock starts at the first call and ends after the last.
    EXPECT_GE(loaded.endUs, std::max(wait.endUs, abortCall.endUs));
    EXPECT_LE(loaded.endUs, static_cast<uint64_t>(runUs));
}

} // namespace

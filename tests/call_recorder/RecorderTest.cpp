// The recording library in front of the simulated rack: what the program sees must not change,
// and the recording must hold what it saw.

#include "RackTestSupport.h"
#include "RecordingReader.h"
#include "support/RecorderPreload.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using racktest::linesOf;
using racktest::ProcessResult;
using racktest::runProcess;
using racktest::TemporaryDirectory;
using recording::CallRecord;
using recording::Function;

ProcessResult runCalls(const std::vector<std::string>& arguments,
                       std::map<std::string, std::optional<std::string>> environment) {
    std::vector<std::string> command = {RECORDER_CALLS};
    command.insert(command.end(), arguments.begin(), arguments.end());
    environment.emplace("NORVAX_SIM_RACK", std::nullopt);
    environment.emplace("NORVAX_SIM_CONTROL", std::nullopt);
    environment.emplace("NORVAX_SIM_TRACE", std::nullopt);
    return runProcess(command, {environment, ""});
}

std::string preloadedRecorder() {
    return recorderPreload(RECORDER_LIBRARY);
}

ProcessResult runRecorded(const std::vector<std::string>& arguments, const std::string& file,
                          std::map<std::string, std::optional<std::string>> environment = {}) {
    environment["LD_PRELOAD"] = preloadedRecorder();
    environment["NORVAX_RECORD_FILE"] = file;
    return runCalls(arguments, environment);
}

std::vector<std::string> fieldsOf(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, separator);)
        fields.push_back(field);
    return fields;
}

std::string hexOf(const std::string& bytes) {
    std::string text;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

std::string bitsOf(double value) {
    return hexOf(std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

// The value after "key=" in an outcome such as "1 id=12048 base=768 size=13 name=4142".
std::string valueOf(const std::string& outcome, const std::string& key) {
    for (const std::string& word : fieldsOf(outcome, ' ')) {
        if (word.rfind(key + "=", 0) == 0)
            return word.substr(key.size() + 1);
    }
    return "(none)";
}

TEST(RecorderPassThrough, EveryCallAnswersAsWithoutTheRecorderAndIsRecordedSo) {
    TemporaryDirectory directory;
    const std::string file = directory.file("table.jsonl");
    const ProcessResult plain = runCalls({"table"}, {});
    const ProcessResult recorded = runRecorded({"table"}, file);
    ASSERT_EQ(plain.exitCode, 0) << plain.errors;
    ASSERT_EQ(recorded.exitCode, 0) << recorded.errors;
    EXPECT_EQ(recorded.errors, "");
    // Byte for byte: results, last-error codes, out-values and what the buffers kept.
    EXPECT_EQ(recorded.output, plain.output);

    const recording::Recording loaded = recording::readRecording(file);
    EXPECT_EQ(loaded.lost, 0u);
    char libraryPath[PATH_MAX];
    ASSERT_NE(::realpath(SIMULATED_LIBRARY, libraryPath), nullptr);
    EXPECT_EQ(loaded.library.path, libraryPath);
    struct stat library {};
    ASSERT_EQ(::stat(loaded.library.path.c_str(), &library), 0) << loaded.library.path;
    EXPECT_EQ(loaded.library.size, static_cast<uint64_t>(library.st_size));
    ASSERT_TRUE(loaded.library.sha256.has_value());
    EXPECT_EQ(loaded.library.sha256->size(), 64u);

    // Each case's call is the one right after its priming AbortRequest(77).
    std::vector<const CallRecord*> caseCalls;
    for (std::size_t i = 0; i + 1 < loaded.calls.size(); ++i) {
        const CallRecord& call = loaded.calls[i];
        if (call.function == Function::AbortRequest && call.card() == 77)
            caseCalls.push_back(&loaded.calls[i + 1]);
    }
    const std::vector<std::string> lines = linesOf(plain.output);
    ASSERT_EQ(caseCalls.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> fields = fieldsOf(lines[i], '\t');
        ASSERT_EQ(fields.size(), 3u) << lines[i];
        const std::string& outcome = fields[1];
        const CallRecord& call = *caseCalls[i];
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(fields[0].substr(0, fields[0].find(' ')),
                  std::string(recording::functionName(call.function)));
        EXPECT_EQ(fields[2], "last_error=" + std::to_string(call.lastError));
        const std::string result = outcome.substr(0, outcome.find(' '));
        if (recording::answersDouble(call.function))
            EXPECT_EQ(result, bitsOf(call.doubleResult));
        else
            EXPECT_EQ(result, std::to_string(call.result));
        if (call.function == Function::QueryCardInfo) {
            EXPECT_EQ(valueOf(outcome, "base"), std::to_string(call.base));
            EXPECT_EQ(valueOf(outcome, "size"), std::to_string(call.nameSize));
            if (call.hasDeviceId) {
                EXPECT_EQ(valueOf(outcome, "id"), std::to_string(call.deviceId));
            }
            // The bytes up to the size answered, within the buffer, exactly; the rest of the
            // buffer is the caller's.
            const std::string bufferHex = valueOf(outcome, "name");
            EXPECT_EQ(hexOf(call.bytes), bufferHex.substr(0, call.bytes.size() * 2));
            EXPECT_EQ(call.bytes.size(), std::min(call.arguments[1], call.nameSize));
        }
        if (call.function == Function::COSWaitForIRQ && call.result != 0) {
            EXPECT_EQ(hexOf(call.bytes), valueOf(outcome, "data").substr(0, call.bytes.size() * 2));
            EXPECT_EQ(call.bytes.size(), call.arguments[1] * 3u);
        }
    }
}

TEST(RecorderPassThrough, WithoutARecordingFileCallsPassThroughAndSaySo) {
    const ProcessResult plain = runCalls({"table"}, {});
    const ProcessResult unrecorded = runCalls(
        {"table"}, {{"LD_PRELOAD", preloadedRecorder()}, {"NORVAX_RECORD_FILE", std::nullopt}});
    EXPECT_EQ(unrecorded.exitCode, 0);
    EXPECT_EQ(unrecorded.output, plain.output);
    EXPECT_EQ(unrecorded.errors,
              "norvax-record: NORVAX_RECORD_FILE is not set: calls pass through unrecorded\n");
}

TEST(RecorderWaits, AWaitEndedByAnAbortShowsItsStartBeforeTheAbortAndItsEndAfterItsStart) {
    TemporaryDirectory directory;
    const std::string file = directory.file("abort.jsonl");
    const ProcessResult run = runRecorded({"abort"}, file);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "0\n");
    // The begin line is written before the wait blocks, so it comes before the abort's line;
    // the wait's own line may come before or after the abort's, as the two calls return at
    // about the same time on two threads.
    const std::string text = racktest::readFile(file);
    const std::size_t begin = text.find("\"event\":\"begin\"");
    const std::size_t abort = text.find("\"function\":\"AbortRequest\",\"args\":{\"card\":0}");
    ASSERT_NE(begin, std::string::npos) << text;
    ASSERT_NE(abort, std::string::npos) << text;
    EXPECT_LT(begin, abort);
    const recording::Recording loaded = recording::readRecording(file);
    EXPECT_EQ(loaded.beginLines, 1u);
    ASSERT_EQ(loaded.calls.size(), 2u);
    const bool waitFirst = loaded.calls[0].function == Function::WaitForIRQ;
    const CallRecord& wait = loaded.calls[waitFirst ? 0 : 1];
    const CallRecord& abortCall = loaded.calls[waitFirst ? 1 : 0];
    EXPECT_EQ(wait.function, Function::WaitForIRQ);
    EXPECT_EQ(abortCall.function, Function::AbortRequest);
    EXPECT_EQ(wait.result, 0u);
    EXPECT_EQ(wait.lastError, 995u);
    EXPECT_EQ(abortCall.result, 1u);
    EXPECT_NE(wait.thread, abortCall.thread);
    EXPECT_LE(wait.startUs, abortCall.startUs);
    EXPECT_LE(abortCall.startUs, wait.endUs);
}

TEST(RecorderQueue, AFullQueueLosesLinesCountedInTheLastLineAndToldOnce) {
    TemporaryDirectory directory;
    const std::string file = directory.file("flood.jsonl");
    constexpr int calls = 200000;
    const ProcessResult run =
        runRecorded({"flood", std::to_string(calls)}, file, {{"NORVAX_RECORD_QUEUE_CALLS", "4"}});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<std::string> told = linesOf(run.errors);
    ASSERT_EQ(told.size(), 1u) << run.errors;
    EXPECT_EQ(told[0], "norvax-record: " + file +
                           ": calls are not recorded: the writer cannot keep up (a queue of 4 "
                           "calls is full); the recording's last line counts them");
    const recording::Recording loaded = recording::readRecording(file);
    EXPECT_GT(loaded.lost, 0u);
    // Nothing unaccounted for: every call is written or counted.
    EXPECT_EQ(loaded.calls.size() + loaded.lost, static_cast<uint64_t>(calls));
}

TEST(RecorderQueue, ACallWithAnOutValueTooLargeToRecordIsCountedAsLostAndToldOnce) {
    TemporaryDirectory directory;
    const std::string file = directory.file("huge.jsonl");
    const ProcessResult run = runRecorded({"hugename"}, file);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "1 100000\n");
    EXPECT_EQ(run.errors, "norvax-record: " + file +
                              ": a call is not recorded: its out-value of 100000 bytes is more "
                              "than the 65536 a recording holds; the recording's last line "
                              "counts it\n");
    const recording::Recording loaded = recording::readRecording(file);
    EXPECT_EQ(loaded.lost, 1u);
    for (const CallRecord& call : loaded.calls)
        EXPECT_NE(call.function, Function::QueryCardInfo);
}

TEST(RecorderFile, AFileThatCannotTakeTheRecordingStopsTheProgramWithOneLine) {
    TemporaryDirectory directory;
    const std::string fifo = directory.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {directory.path(), "cannot write: Is a directory"},
        {fifo, "cannot write: not a regular file or a character device"},
        {directory.file("missing/x.jsonl"), "cannot write: No such file or directory"},
    };
    for (const auto& entry : cases) {
        const ProcessResult run = runRecorded({"table"}, entry.path);
        EXPECT_EQ(run.exitCode, 2) << entry.path;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "NORVAX_RECORD_FILE: " + entry.path + ": " + entry.reason + "\n");
    }
}

} // namespace

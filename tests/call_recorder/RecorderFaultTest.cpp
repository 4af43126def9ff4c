// The recording library where the program around it forks, starts other programs, or runs
// short of threads, memory or disk: the program runs on as without the recorder, and the
// recording says what it lost.

#include "RackTestSupport.h"
#include "RecordingReader.h"
#include "support/RecorderPreload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

using racktest::linesOf;
using racktest::ProcessResult;
using racktest::readFile;
using racktest::runProcess;
using racktest::TemporaryDirectory;
using racktest::writeFile;
using recording::CallRecord;
using recording::Function;
using Environment = std::map<std::string, std::optional<std::string>>;

ProcessResult runRecorded(const std::vector<std::string>& arguments, const std::string& file,
                          Environment environment = {}) {
    environment.emplace("LD_PRELOAD", recorderPreload(RECORDER_LIBRARY));
    environment.emplace("NORVAX_RECORD_FILE", file);
    for (const char* name : {"NORVAX_SIM_RACK", "NORVAX_SIM_CONTROL", "NORVAX_SIM_TRACE",
                             "NORVAX_SIM_REPLAY", "NORVAX_RECORD_OWNER"})
        environment.emplace(name, std::nullopt);
    return runProcess(arguments, {environment, ""});
}

std::vector<std::string> filesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint32_t> portsRead(const recording::Recording& loaded) {
    std::vector<uint32_t> ports;
    for (const CallRecord& call : loaded.calls) {
        if (call.function == Function::InPortB)
            ports.push_back(call.arguments[0]);
    }
    return ports;
}

TEST(RecorderForks, AForkedChildNeitherHangsNorWritesIntoTheParentsRecording) {
    TemporaryDirectory directory;
    const std::string file = directory.file("forks.jsonl");
    // A small queue, which its writer takes often, and a small bound, so that the floods of
    // the four callers take the queue's lock all the time but fill little of the disk. Under
    // ThreadSanitizer, each exit would wait a second for reports of other threads. Under
    // AddressSanitizer, a child's leak check at exit locks the sanitizer's allocator, which a
    // caller may have held at the fork: a hang of the sanitizer's own, so the check is off.
    const auto appended = [](const char* name, const char* option) {
        const char* set = std::getenv(name);
        return std::string(set ? set : "") + option;
    };
    const ProcessResult run =
        runRecorded({RECORDER_FAULTS, "fork", "10"}, file,
                    {{"NORVAX_RECORD_QUEUE_CALLS", "64"},
                     {"NORVAX_RECORD_MAX_MB", "4"},
                     {"TSAN_OPTIONS", appended("TSAN_OPTIONS", " atexit_sleep_ms=0")},
                     {"ASAN_OPTIONS", appended("ASAN_OPTIONS", ":detect_leaks=0")}});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "children 10 hung 0\n");
    const recording::Recording loaded = recording::readRecording(file);
    const std::vector<uint32_t> ports = portsRead(loaded);
    EXPECT_FALSE(ports.empty());
    EXPECT_EQ(std::count(ports.begin(), ports.end(), 0xC41Du), 0);
    EXPECT_EQ(filesIn(directory.path()), std::vector<std::string>{"forks.jsonl"});
}

TEST(RecorderChildren, AProgramStartedBySystemRecordsIntoAFileOfItsOwn) {
    TemporaryDirectory directory;
    const std::string file = directory.file("parent.jsonl");
    const std::string child = std::string(RECORDER_CALLS) + " flood 10 >/dev/null";
    const ProcessResult run = runRecorded({RECORDER_FAULTS, "system", child}, file);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "status 0\n");

    const recording::Recording parent = recording::readRecording(file);
    EXPECT_EQ(portsRead(parent), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(parent.calls.size(), 2u);
    EXPECT_EQ(parent.lost, 0u);

    const std::vector<std::string> files = filesIn(directory.path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "parent.jsonl");
    ASSERT_EQ(files[1].rfind("parent.jsonl.", 0), 0u) << files[1];
    const std::string own = directory.file(files[1]);
    EXPECT_EQ(run.errors, "norvax-record: " + file +
                              ": the process that started this one records into it: this "
                              "process records into " +
                              own + "\n");
    const recording::Recording childRecording = recording::readRecording(own);
    ASSERT_EQ(childRecording.calls.size(), 10u);
    for (const CallRecord& call : childRecording.calls)
        EXPECT_EQ(call.function, Function::WDGReadStatus);
}

// A shell that starts the recorded program, under the recorder as well, is no recorder: the
// program records into the file itself.
TEST(RecorderChildren, AProgramStartedByAShellRecordsIntoTheFileItself) {
    TemporaryDirectory directory;
    const std::string file = directory.file("field.jsonl");
    const ProcessResult run =
        runRecorded({"/bin/sh", "-c", std::string(RECORDER_CALLS) + " flood 10"}, file);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(filesIn(directory.path()), std::vector<std::string>{"field.jsonl"});
    EXPECT_EQ(recording::readRecording(file).calls.size(), 10u);
}

// The parent has ended, and its lock with it, before the child's first call: the child still
// knows its parent's recording by the mark the recorder left in its environment.
TEST(RecorderChildren, AProgramThatOutlivesItsParentStillLeavesTheParentsRecordingAlone) {
    TemporaryDirectory directory;
    const std::string file = directory.file("parent.jsonl");
    const std::string child =
        std::string("(sleep 0.3; ") + RECORDER_CALLS + " flood 10 >/dev/null) &";
    const ProcessResult run = runRecorded({RECORDER_FAULTS, "system", child}, file);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The standard error that the child shares ends with it, so the run ends after the child.
    const recording::Recording parent = recording::readRecording(file);
    EXPECT_EQ(portsRead(parent), (std::vector<uint32_t>{1, 2}));
    const std::vector<std::string> files = filesIn(directory.path());
    ASSERT_EQ(files.size(), 2u);
    ASSERT_EQ(files[1].rfind("parent.jsonl.", 0), 0u) << files[1];
    EXPECT_EQ(recording::readRecording(directory.file(files[1])).calls.size(), 10u);
    EXPECT_NE(run.errors.find("the process that started this one records into it"),
              std::string::npos)
        << run.errors;
}

TEST(RecorderFaults, WithoutAThreadForTheWriterTheQueuedCallsAreWrittenAtTheEnd) {
    TemporaryDirectory directory;
    const std::string file = directory.file("nothreads.jsonl");
    const ProcessResult run = runRecorded({RECORDER_FAULTS, "nothreads", "20"}, file,
                                          {{"NORVAX_RECORD_QUEUE_CALLS", "8"}});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "20\n");
    const recording::Recording loaded = recording::readRecording(file);
    EXPECT_EQ(portsRead(loaded), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(loaded.lost, 12u);
}

TEST(RecorderFaults, WithoutMemoryToStartTheCallsPassThroughAndTheFileIsLeftAlone) {
    TemporaryDirectory directory;
    const std::string file = directory.file("old.jsonl");
    writeFile(file, "an old recording\n");
    const ProcessResult run = runRecorded({RECORDER_FAULTS, "nomemory"}, file);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "1 1\n");
    EXPECT_EQ(run.errors,
              "norvax-record: cannot record: std::bad_alloc; calls pass through unrecorded\n");
    EXPECT_EQ(readFile(file), "an old recording\n");
}

// A call whose record cannot be taken goes through as without the recorder, and the recording
// counts it as lost.
TEST(RecorderFaults, ACallWhoseRecordFindsNoMemoryGoesThroughAndIsCountedAsLost) {
    TemporaryDirectory directory;
    const std::string file = directory.file("nomemory.jsonl");
    const ProcessResult run = runRecorded({RECORDER_FAULTS, "nomemorycall"}, file);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "1 777 776\n");
    EXPECT_EQ(run.errors, "norvax-record: " + file +
                              ": calls are not recorded: no memory to take their records; the "
                              "recording's last line counts them\n");
    const recording::Recording loaded = recording::readRecording(file);
    EXPECT_EQ(loaded.lost, 1u);
    ASSERT_EQ(loaded.calls.size(), 1u);
    EXPECT_EQ(loaded.calls[0].function, Function::GetNumCards);
}

// As on a disk that fills and is freed: every line is whole, and the closing line counts
// exactly the calls that are not in the file.
TEST(RecorderFaults, LinesThatFindNoRoomAreLostWholeAndCountedExactly) {
    TemporaryDirectory directory;
    const std::string file = directory.file("refilled.jsonl");
    const ProcessResult run = runRecorded({RECORDER_FAULTS, "refilled", "1000"}, file);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "2000\n");
    EXPECT_EQ(run.errors, "norvax-record: " + file +
                              ": cannot write: File too large; calls are lost, and counted in the "
                              "recording's last line\n");
    const recording::Recording loaded = recording::readRecording(file);
    const std::vector<uint32_t> ports = portsRead(loaded);
    EXPECT_EQ(ports.size() + loaded.lost, 2000u);
    // Some of the first calls, as many as were still to be written when the file could grow no
    // more; none of those made once it could.
    EXPECT_GE(loaded.lost, 1u);
    EXPECT_LE(loaded.lost, 999u);
    // Each call once, in order, and every call made once there was room again.
    ASSERT_GE(ports.size(), 1001u);
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
    EXPECT_EQ(std::adjacent_find(ports.begin(), ports.end()), ports.end());
    EXPECT_LT(ports[ports.size() - 1001], 1000u);
    const std::vector<uint32_t> last(ports.end() - 1000, ports.end());
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(last[i], 1000 + i);
}

TEST(RecorderBound, PastItsSizeBoundARecordingCountsItsCallsAsLostAndSaysSoOnce) {
    TemporaryDirectory directory;
    const std::string file = directory.file("bound.jsonl");
    const ProcessResult run =
        runRecorded({RECORDER_CALLS, "flood", "20000"}, file,
                    {{"NORVAX_RECORD_MAX_MB", "1"}, {"NORVAX_RECORD_QUEUE_CALLS", "1048576"}});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "norvax-record: " + file +
                              ": calls are not recorded: the recording has reached its bound of "
                              "1048576 bytes (NORVAX_RECORD_MAX_MB); the recording's last line "
                              "counts them\n");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Filled up to the last line that fits, with room for the closing line.
    EXPECT_LE(status.st_size, 1 << 20);
    EXPECT_GE(status.st_size, (1 << 20) - 512);
    const recording::Recording loaded = recording::readRecording(file);
    EXPECT_GT(loaded.lost, 0u);
    EXPECT_EQ(loaded.calls.size() + loaded.lost, 20000u);
}

// Every setting and every file the recording must not be is checked before the file is
// touched: an old recording, the rack's files and the driver stay as they were.
TEST(RecorderFile, ARefusedSettingOrFileLeavesEveryFileAsItWas) {
    TemporaryDirectory directory;
    const std::string file = directory.file("old.jsonl");
    const std::string old = "an old recording\n";
    const std::string library = directory.file("libnorvax_rack_in_process.so");
    std::filesystem::copy_file(SIMULATED_LIBRARY, library);
    const std::string libraryBytes = readFile(library);
    const std::string alias = directory.file("alias.jsonl");
    std::filesystem::create_symlink(file, alias);
    const struct {
        const char* what;
        Environment environment;
        std::string recordFile;
        std::string told;
    } cases[] = {
        {"queue size",
         {{"NORVAX_RECORD_QUEUE_CALLS", "1"}},
         file,
         "NORVAX_RECORD_QUEUE_CALLS: \"1\" is not a number from 2 to 16777216"},
        {"queue size after a space",
         {{"NORVAX_RECORD_QUEUE_CALLS", " 16"}},
         file,
         "NORVAX_RECORD_QUEUE_CALLS: \" 16\" is not a number from 2 to 16777216"},
        {"queue size with a sign",
         {{"NORVAX_RECORD_QUEUE_CALLS", "+5"}},
         file,
         "NORVAX_RECORD_QUEUE_CALLS: \"+5\" is not a number from 2 to 16777216"},
        {"size bound",
         {{"NORVAX_RECORD_MAX_MB", "0"}},
         file,
         "NORVAX_RECORD_MAX_MB: \"0\" is not a number from 1 to 1048576"},
        {"rack file",
         {{"NORVAX_SIM_RACK", alias}},
         file,
         "NORVAX_RECORD_FILE: " + file +
             ": it is the rack file (NORVAX_SIM_RACK), not a recording"},
        {"replayed recording",
         {{"NORVAX_SIM_REPLAY", file}},
         alias,
         "NORVAX_RECORD_FILE: " + alias +
             ": it is the recording replayed (NORVAX_SIM_REPLAY), not a recording"},
        {"trace",
         {{"NORVAX_SIM_TRACE", alias}},
         file,
         "NORVAX_RECORD_FILE: " + file + ": it is the trace (NORVAX_SIM_TRACE), not a recording"},
        {"driver library",
         {{"LD_LIBRARY_PATH", directory.path()}},
         library,
         "NORVAX_RECORD_FILE: " + library + ": it is the driver library, not a recording"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        writeFile(file, old);
        const ProcessResult run =
            runRecorded({RECORDER_FAULTS, "calls"}, entry.recordFile, entry.environment);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, entry.told + "\n");
        EXPECT_EQ(readFile(file), old);
        EXPECT_EQ(readFile(library), libraryBytes);
    }
}

// The rack's trace on a disk that fills and is freed: the line cut short goes, and the lines
// after room came back are whole, each on its own.
TEST(TraceOnAFullDisk, ALineCutShortIsCutAwayAndTheNextStartsOnItsOwn) {
    TemporaryDirectory directory;
    const std::string trace = directory.file("calls.trace");
    const ProcessResult run =
        runProcess({RECORDER_FAULTS, "tracefull", trace}, {{{"NORVAX_SIM_TRACE", trace},
                                                            {"NORVAX_SIM_RACK", std::nullopt},
                                                            {"NORVAX_SIM_CONTROL", std::nullopt},
                                                            {"NORVAX_SIM_REPLAY", std::nullopt},
                                                            {"LD_PRELOAD", std::nullopt}},
                                                           ""});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(readFile(trace), "InPortB(0) = 255\nInPortB(4) = 255\nInPortB(5) = 255\n"
                               "InPortB(6) = 255\nInPortB(7) = 255\nInPortB(8) = 255\n"
                               "InPortB(9) = 255\n");
    EXPECT_EQ(run.errors, "NORVAX_SIM_TRACE: " + trace +
                              ": cannot write the trace: No space left on device; the lines lost "
                              "from here on are counted by the control channel's trace command\n");
}

} // namespace

namespace {

// Each call records the code its thread held just before it: on Linux the driver's own, which
// the call before on the thread left.
TEST(RecorderErrors, EachCallRecordsTheCodeItFound) {
    TemporaryDirectory directory;
    const std::string file = directory.file("table.jsonl");
    const ProcessResult run = runRecorded({RECORDER_CALLS, "table"}, file);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const recording::Recording loaded = recording::readRecording(file);
    EXPECT_EQ(loaded.version, 2);
    ASSERT_GT(loaded.calls.size(), 10u);
    EXPECT_EQ(loaded.calls[0].errorBefore, 0u);
    for (std::size_t i = 1; i < loaded.calls.size(); ++i) {
        ASSERT_EQ(loaded.calls[i].thread, 1u);
        EXPECT_EQ(loaded.calls[i].errorBefore, loaded.calls[i - 1].lastError) << i;
    }
}

} // namespace

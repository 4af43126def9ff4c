// norvax-bench check FILE beside a program started on the same file: a bad rack file or
// recording gets the very line and exit status the program's start gives it, a good one a
// line of summary, with no rack running.

#include "RackTestSupport.h"
#include "support/TestNames.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace racktest;

// The literals join into a single line that ends in a newline, so the cases can build a recording
// by adding whole lines together.
const std::string recordingHeader =
    R"({"format":"norvax-recording","version":1,"start":"2026-12-24T09:00:00.000000Z",)"
    R"("library":{"path":"/usr/lib/libNORVAX.so.1","size":10,"sha256":null}})"
    "\n";
// The result of 3 is where the "3 cards" in the good recording's summary comes from.
const std::string numCardsCall =
    R"({"event":"call","thread":1,"start_us":10,"end_us":12,"function":"GetNumCards",)"
    R"("args":{},"result":3,"last_error":0})"
    "\n";
// An end_us of 2500000 microseconds is what the summary shows as 2.500 s, and lost is its "0
// lost". Without this line the recording counts as truncated.
const std::string recordingEnd = R"({"event":"end","end_us":2500000,"lines":1,"lost":0})"
                                 "\n";

enum class Kind { rack, recording };

// One file and what both programs must make of it. An empty summary is the mark of a bad file: the
// test chooses its expected exit status and output stream by it, so a good case must always have a
// summary.
struct CheckCase {
    const char* name;
    Kind kind;
    std::optional<std::string> text; // none: no such file
    // For a good file, the summary after "PATH: "; empty for a bad one.
    std::string summary;
    // Puts a FIFO at the path instead of a file. Opening one for reading normally waits for a
    // writer, and none comes here, yet the case expects both programs to end with status 2. Leave
    // text unset with it, as mkfifo fails on a path that exists.
    bool fifo = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class CheckTest : public ::testing::TestWithParam<CheckCase> {
protected:
    // Lists the four simulator variables without a value; start() then fills in just the one that
    // its case needs.
    static ProcessOptions quiet() {
        ProcessOptions options;
        options.environment = {{"NORVAX_SIM_RACK", std::nullopt},
                               {"NORVAX_SIM_REPLAY", std::nullopt},
                               {"NORVAX_SIM_TRACE", std::nullopt},
                               {"NORVAX_SIM_CONTROL", std::nullopt}};
        return options;
    }

    // A program starting on the file as the check says it is.
    static ProcessResult start(const CheckCase& c, const std::string& path) {
        ProcessOptions options = quiet();
        // The kind decides which variable carries the path. The error line can begin with that
        // variable's name, as in the large-recording test below, and check has to arrive at the
        // same text from the file alone.
        options.environment[c.kind == Kind::rack ? "NORVAX_SIM_RACK" : "NORVAX_SIM_REPLAY"] = path;
        return runProcess({SIMRACK_PROBE, "count"}, options);
    }

    // GoogleTest builds a new fixture for each case, so the fixed name "file" never meets the file
    // of another case.
    TemporaryDirectory directory;
};

TEST_P(CheckTest, SaysWhatTheProgramsStartSays) {
    const CheckCase& c = GetParam();
    const std::string path = directory.file("file");
    // With neither text nor fifo, nothing is created and the path names a missing file.
    if (c.text)
        writeFile(path, *c.text);
    if (c.fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    const ProcessResult checked = runProcess({NORVAX_BENCH, "check", path}, quiet());
    const ProcessResult started = start(c, path);
    if (c.summary.empty()) {
        EXPECT_EQ(started.exitCode, 2) << started.errors;
        EXPECT_EQ(checked.exitCode, 2) << checked.errors;
        EXPECT_EQ(checked.errors, started.errors);
        // Equal texts alone would also pass if both programs printed several lines or none, so the
        // single newline is checked separately.
        EXPECT_EQ(std::count(checked.errors.begin(), checked.errors.end(), '\n'), 1)
            << checked.errors;
        EXPECT_EQ(checked.output, "");
    } else {
        EXPECT_EQ(started.exitCode, 0) << started.errors;
        EXPECT_EQ(checked.exitCode, 0) << checked.errors;
        EXPECT_EQ(checked.output, path + ": " + c.summary + "\n");
        EXPECT_EQ(checked.errors, "");
    }

    const ProcessResult json = runProcess({NORVAX_BENCH, "--json", "check", path}, quiet());
    EXPECT_EQ(json.exitCode, checked.exitCode);
    // The object is read from the error stream for a bad file and from the output for a good one.
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // fails the is_object check and shows both streams.
    const nlohmann::json object =
        nlohmann::json::parse(c.summary.empty() ? json.errors : json.output, nullptr, false);
    ASSERT_TRUE(object.is_object()) << json.output << json.errors;
    EXPECT_EQ(object["ok"], !c.summary.empty());
    EXPECT_EQ(object["kind"], c.kind == Kind::rack ? "rack" : "recording");
    if (c.summary.empty()) {
        // The JSON value holds the message without its line end, so the newline is added before
        // comparing it with the plain line.
        EXPECT_EQ(object["error"].get<std::string>() + "\n", started.errors);
    }
}

// In GoodRack, device identifiers 1 and 7 are the two generic cards, 0x1A40 the change-of-state
// card and 0x3B10 the watchdog. OneCardOnOneLine covers the singular "card", and a rack file that,
// like a recording, has an object on its first line.
INSTANTIATE_TEST_SUITE_P(
    Files, CheckTest,
    ::testing::Values(
        CheckCase{"GoodRack", Kind::rack,
                  R"({"cards": [{"name": "A", "device_id": 1}, {"name": "B", "device_id": "0x1A40"},
                                {"name": "C", "device_id": "0x3B10"}, {"name": "D", "device_id": 7}]})",
                  "a rack file of 4 cards (2 generic, 1 change-of-state, 1 watchdog)"},
        CheckCase{"OneCardOnOneLine", Kind::rack,
                  "{\"cards\": [{\"name\": \"A\", \"device_id\": 1}]}\n",
                  "a rack file of 1 card (1 generic, 0 change-of-state, 0 watchdog)"},
        CheckCase{"RackParseError", Kind::rack, "{\"cards\": [\n  {\"name\": \"A\",}\n]}", ""},
        CheckCase{"RackUnknownKey", Kind::rack, R"({"cards": [], "colour": "red"})", ""},
        CheckCase{"RackTheRackCannotModel", Kind::rack,
                  R"({"cards": [{"name": "A", "device_id": "0x1A40", "inputs": "00"}]})", ""},
        CheckCase{"NoSuchFile", Kind::rack, std::nullopt, ""},
        CheckCase{"Fifo", Kind::rack, std::nullopt, "", true},
        CheckCase{"EmptyFile", Kind::rack, "", ""},
        CheckCase{"GoodRecording", Kind::recording, recordingHeader + numCardsCall + recordingEnd,
                  "a recording of 1 call over 2.500 s, 3 cards, 0 lost"},
        CheckCase{"TruncatedRecording", Kind::recording, recordingHeader + numCardsCall, ""},
        CheckCase{"RecordingOfAnotherVersion", Kind::recording,
                  R"({"format":"norvax-recording","version":3,"start":"x","library":{}})"
                  "\n",
                  ""},
        CheckCase{"RecordingWithABadLine", Kind::recording,
                  recordingHeader + "{\"event\":\"call\"}\n" + recordingEnd, ""}),
    testnames::byName);

// A recording of any size is read line by line, by check as by the replay: a fault far into
// a large file is found and refused by both alike.
TEST(Check, AFaultFarIntoALargeRecordingIsRefusedAsTheReplayRefusesIt) {
    const TemporaryDirectory directory;
    const std::string path = directory.file("large.jsonl");
    // Two valid lines come first. Extending the file to 257 MiB then adds zero bytes with no
    // newline among them, so all the rest is one line, the third, far beyond the 262144 bytes
    // named in the expected error.
    writeFile(path, recordingHeader + numCardsCall);
    // Sparse: no time or room spent on the bytes beyond the header.
    ASSERT_EQ(::truncate(path.c_str(), (257 << 20)), 0);
    ProcessOptions options;
    options.environment = {{"NORVAX_SIM_RACK", std::nullopt}, {"NORVAX_SIM_CONTROL", std::nullopt}};
    const ProcessResult checked = runProcess({NORVAX_BENCH, "check", path}, options);
    options.environment["NORVAX_SIM_REPLAY"] = path;
    const ProcessResult started = runProcess({SIMRACK_PROBE, "count"}, options);
    EXPECT_EQ(started.exitCode, 2);
    EXPECT_EQ(checked.exitCode, 2);
    EXPECT_EQ(checked.errors, started.errors);
    EXPECT_EQ(checked.errors,
              "NORVAX_SIM_REPLAY: " + path + ": line 3: longer than 262144 bytes\n");
}

TEST(Check, NeedsOneFile) {
    // One word too few and one too many have to give the same usage line.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"check"}, std::vector<std::string>{"check", "a", "b"}}) {
        std::vector<std::string> command = {NORVAX_BENCH};
        command.insert(command.end(), words.begin(), words.end());
        const ProcessResult result = runProcess(command);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.errors, "norvax-bench: usage: norvax-bench check FILE\n");
    }
    const ProcessResult help = runProcess({NORVAX_BENCH, "help", "check"});
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the whole text.
    EXPECT_EQ(help.output.rfind("Usage: norvax-bench check FILE\n", 0), 0u) << help.output;
    EXPECT_EQ(runProcess({NORVAX_BENCH, "check", "--help"}).output, help.output);
}

} // namespace

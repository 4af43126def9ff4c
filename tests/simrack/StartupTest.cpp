// A program over the simulated rack, started as the real program is: the rack, trace and
// control channel it takes from its environment, and its exit with threads still waiting.

#include "RackTestSupport.h"
#include "support/TestNames.h"

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace racktest;
using namespace std::string_literals;

// Two cards, so a count of 2 shows that this file was read: without a rack file the probe counts
// 4. There is no newline after the last brace, which decides how a trace appended to a copy of
// this text looks.
constexpr const char* quietRackFile = R"({"cards": [{"name": "Quiet card", "device_id": 1},
                                                   {"name": "Other card", "device_id": 2}]})";

// Names all three variables in every start, as nullopt unless the caller gives a value, so that
// the rack, trace or channel of the test process's own environment does not reach the probe.
ProcessOptions environment(std::map<std::string, std::optional<std::string>> variables) {
    ProcessOptions options;
    options.environment = {{"NORVAX_SIM_RACK", std::nullopt},
                           {"NORVAX_SIM_TRACE", std::nullopt},
                           {"NORVAX_SIM_CONTROL", std::nullopt}};
    // Assignment replaces the nullopt entered above; an insert would keep the entry that is
    // already there and lose the caller's value.
    for (auto& [name, value] : variables)
        options.environment[name] = value;
    return options;
}

// Counts newlines, not pieces of text: "" gives 0, "a\n" gives 1, and so does "a\nb". An expected
// count of 1 therefore also asks that a message end its line, or that exactly one newline stand
// within it.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The empty error text matters as much as the count: a start without any of the variables is an
// ordinary one and must not warn.
TEST(Startup, WithoutARackFileTheDemoRackServes) {
    const ProcessResult result = runProcess({SIMRACK_PROBE, "count"}, environment({}));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "4\n");
    EXPECT_EQ(result.errors, "");
}

TEST(Startup, TheRackFileDescribesTheRack) {
    const TemporaryDirectory directory;
    writeFile(directory.file("rack.json"), quietRackFile);
    const ProcessResult result = runProcess(
        {SIMRACK_PROBE, "count"}, environment({{"NORVAX_SIM_RACK", directory.file("rack.json")}}));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "2\n");
}

// What stands at the rack file's path and the complaint it must cause. Set fileText or fifo, not
// both: the text would be written first, and mkfifo then fails on a path that exists. With neither
// set, the path names nothing.
struct BadStart {
    const char* name;
    // A std::string keeps its length, so a text may contain a NUL byte; the optional tells a
    // missing file from an empty one.
    std::optional<std::string> fileText; // none: no file at all
    const char* fault;                   // expected after "<path>" on the one line
    bool fifo = false;                   // a FIFO in the file's place, which nobody writes to
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages,
// where it would otherwise dump the bytes of the struct. The overloads for the other parameter
// types below do the same.
void PrintTo(const BadStart& bad, std::ostream* out) {
    *out << bad.name;
}

class BadStartTest : public ::testing::TestWithParam<BadStart> {};

// The probe evaluates GetNumCards() before it prints, and that first call creates the rack. A bad
// file thus ends the process inside the call, with status 2 and nothing on standard output.
TEST_P(BadStartTest, ExitsWithStatus2AndOneLineNamingTheFile) {
    const TemporaryDirectory directory;
    const std::string path = directory.file("rack.json");
    if (GetParam().fileText)
        writeFile(path, *GetParam().fileText);
    // Nobody opens the other end, so a plain blocking open for reading would wait without end. The
    // case passes only if the start tells what the path is without such a wait.
    if (GetParam().fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    const ProcessResult result =
        runProcess({SIMRACK_PROBE, "count"}, environment({{"NORVAX_SIM_RACK", path}}));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "") << "the program did not get to run";
    EXPECT_EQ(lineCount(result.errors), 1u) << result.errors;
    // Path and fault are searched for as one string, so the fault must follow the path directly,
    // as in "rack.json:4: syntax error". What comes after it on the line is left open.
    EXPECT_NE(result.errors.find(path + GetParam().fault), std::string::npos) << result.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadStartTest,
    ::testing::Values(BadStart{"Missing", std::nullopt, ": cannot read: No such file or directory"},
                      BadStart{"ParseErrorOnLine4", "{\n\"cards\": [\n\n}", ":4: syntax error"},
                      BadStart{"UnknownKey", R"({"cars": []})", ": cars: unknown key"},
                      BadStart{"NulByte", "{\"cards\": [{\"name\": \"A\", \"device_id\": 1}]}\0{}"s,
                               ": a NUL byte at offset 42, not a rack description"},
                      BadStart{"Fifo", std::nullopt, ": cannot read: a FIFO, not a regular file",
                               true}),
    testnames::byName);

// The path is made by a function because the temporary directory exists only once the test body
// runs, long after the cases are listed.
struct TraceTarget {
    const char* name;
    // Makes what the trace path names (in the directory given) and gives the path.
    std::function<std::string(const TemporaryDirectory&)> make;
    const char* fault; // after "NORVAX_SIM_TRACE: <path>: " on the one line; null: it runs
};

void PrintTo(const TraceTarget& target, std::ostream* out) {
    *out << target.name;
}

class TraceTargetTest : public ::testing::TestWithParam<TraceTarget> {};

// Uses EXPECT because an ASSERT returns without a value, which does not compile in a function that
// returns a string. The path is returned even if mkfifo failed; the test is then marked failed all
// the same.
std::string fifoIn(const TemporaryDirectory& directory) {
    const std::string path = directory.file("trace.fifo");
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

// No rack file is named, so a start that accepts the trace counts the 4 cards of the demo rack.
// One that refuses it ends with status 2 before the count is printed.
TEST_P(TraceTargetTest, IsTakenOrRefusedWithoutBlocking) {
    const TemporaryDirectory directory;
    const std::string path = GetParam().make(directory);
    const ProcessResult result =
        runProcess({SIMRACK_PROBE, "count"}, environment({{"NORVAX_SIM_TRACE", path}}));
    if (!GetParam().fault) {
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.output, "4\n");
        EXPECT_EQ(result.errors, "");
        return;
    }
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "");
    // The whole error text is compared, so a second line or a different wording fails too.
    EXPECT_EQ(result.errors, "NORVAX_SIM_TRACE: " + path + ": " + GetParam().fault + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TraceTargetTest,
    ::testing::Values(
        TraceTarget{"MissingDirectory",
                    [](const TemporaryDirectory& directory) {
                        // It is the missing directories that make this a fault. A trace file that
                        // does not exist yet is fine, as the tests that name a new trace.log show.
                        return directory.file("no/such/dir/trace.log");
                    },
                    "cannot open the trace: No such file or directory"},
        TraceTarget{"Directory",
                    [](const TemporaryDirectory& directory) { return directory.path(); },
                    "cannot open the trace: Is a directory"},
        // Opening a FIFO for writing waits for a reader, for ever if none comes.
        TraceTarget{"Fifo", fifoIn,
                    "cannot open the trace: a FIFO, not a regular file or a character device"},
        TraceTarget{"FifoWithAReader",
                    [](const TemporaryDirectory& directory) {
                        // Without a reader, a non-blocking open of a FIFO for writing fails with
                        // ENXIO; with one it succeeds. Expecting the same refusal in both cases
                        // shows that it rests on the kind of file and not on a failed open. The
                        // reader itself opens with O_NONBLOCK so as not to wait for a writer.
                        const std::string path = fifoIn(directory);
                        // Left open until the test process ends; a reader lets the open pass.
                        EXPECT_GE(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), 0);
                        return path;
                    },
                    "cannot open the trace: a FIFO, not a regular file or a character device"},
        TraceTarget{"CharacterDevice", [](const TemporaryDirectory&) { return "/dev/null"; },
                    nullptr}),
    testnames::byName);

// /dev/full is a character device, so it opens as a trace, but each write to it fails with ENOSPC.
// The probe's three GetNumCards calls give lines=0 and lost=3, while the error text holds one
// line, not three.
TEST(Startup, ATraceThatCannotBeWrittenIsToldOnceAndItsLostLinesCounted) {
    const ProcessResult result = runProcess({SIMRACK_PROBE, "trace-counts"},
                                            environment({{"NORVAX_SIM_TRACE", "/dev/full"}}));
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "ok tracing=on lines=0 lost=3 failure=\"No space left on device\"\n");
    // The search with rfind at position 0 is a test for a prefix; the end of the message after the
    // semicolon is left open.
    EXPECT_EQ(lineCount(result.errors), 1u) << result.errors;
    EXPECT_EQ(result.errors.rfind("NORVAX_SIM_TRACE: /dev/full: cannot write the trace: No space "
                                  "left on device; ",
                                  0),
              0u)
        << result.errors;
}

// The cards are numbered 0 to 65535, so their count needs 17 bits: cut to 16 bits, 65536 would be
// printed as 0. The cards differ in name only; equal device_id and base values must not be
// refused.
TEST(Startup, ARackOfEveryCardNumberTheCloseQueryAbortsServes) {
    const TemporaryDirectory directory;
    std::string text = "{\"cards\": [";
    // The separator goes before every card but the first, because JSON allows no comma after the
    // last element.
    for (int i = 0; i < 65536; ++i)
        text += std::string(i ? ", " : "") + R"({"name": "Generic card )" + std::to_string(i) +
                R"(", "device_id": "0x2F10", "base": "0x300"})";
    writeFile(directory.file("rack.json"), text + "]}");
    const ProcessResult result = runProcess(
        {SIMRACK_PROBE, "count"}, environment({{"NORVAX_SIM_RACK", directory.file("rack.json")}}));
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "65536\n");
}

// The file is compared whole and read after the process has ended: the one call of "count" must be
// on disk by then, with nothing before or after it.
TEST(Startup, TheTraceGetsTheCallsOfTheProgram) {
    const TemporaryDirectory directory;
    writeFile(directory.file("rack.json"), quietRackFile);
    const ProcessResult result = runProcess(
        {SIMRACK_PROBE, "count"}, environment({{"NORVAX_SIM_RACK", directory.file("rack.json")},
                                               {"NORVAX_SIM_TRACE", directory.file("trace.log")}}));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readFile(directory.file("trace.log")), "GetNumCards() = 2\n");
}

// Both calls pass null pointers and fail before they reach the rack, and no good call comes before
// them. The trace must be opened even so, and hold both lines in the order of the calls.
TEST(Startup, AFirstCallThatFailsItsArgumentCheckIsTraced) {
    const TemporaryDirectory directory;
    const ProcessResult result =
        runProcess({SIMRACK_PROBE, "bad-arguments"},
                   environment({{"NORVAX_SIM_TRACE", directory.file("trace.log")}}));
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "0 0\n");
    EXPECT_EQ(readFile(directory.file("trace.log")),
              "QueryCardInfo(0, 0) = 0 last_error=87\nCOSWaitForIRQ(1, 1) = 0 last_error=87\n");
}

// A way to name a trace file in relation to the rack file. The function gets the rack file's path
// as well, since some cases link to it and one returns it unchanged.
struct RackFileAsTrace {
    const char* name;
    // Makes a path to the rack file (in the directory given); gives it.
    std::function<std::string(const TemporaryDirectory&, const std::string& rackPath)> make;
    bool refused;
};

void PrintTo(const RackFileAsTrace& target, std::ostream* out) {
    *out << target.name;
}

class RackFileAsTraceTest : public ::testing::TestWithParam<RackFileAsTrace> {};

// The rack file is written first and then passed through both variables, once under its own path
// and once under the path that the case makes.
TEST_P(RackFileAsTraceTest, IsRefusedAndTheRackFileLeftAlone) {
    const TemporaryDirectory directory;
    const std::string rackPath = directory.file("rack.json");
    writeFile(rackPath, quietRackFile);
    const std::string tracePath = GetParam().make(directory, rackPath);
    const ProcessResult result =
        runProcess({SIMRACK_PROBE, "count"},
                   environment({{"NORVAX_SIM_RACK", rackPath}, {"NORVAX_SIM_TRACE", tracePath}}));
    // Checked before the branch, so it holds for refused and accepted traces alike. An open that
    // truncates would leave the rack file empty, and an accepted trace would add a call line to
    // it.
    EXPECT_EQ(readFile(rackPath), quietRackFile);
    if (!GetParam().refused) {
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.output, "2\n");
        // An accepted trace is appended to what the file holds. The copied text does not end in a
        // newline, so the first call follows its last brace on the same line.
        EXPECT_EQ(readFile(tracePath), std::string(quietRackFile) + "GetNumCards() = 2\n");
        return;
    }
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors,
              "NORVAX_SIM_TRACE: " + tracePath + ": cannot open the trace: it is the rack file\n");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RackFileAsTraceTest,
    ::testing::Values(
        RackFileAsTrace{
            "ThePath",
            [](const TemporaryDirectory&, const std::string& rackPath) { return rackPath; }, true},
        RackFileAsTrace{"AnotherSpelling",
                        [](const TemporaryDirectory& directory, const std::string&) {
                            // Differs from the rack path as a string but leads to the same file,
                            // so comparing the two strings would not be enough.
                            return directory.path() + "/./rack.json";
                        },
                        true},
        RackFileAsTrace{"AHardLink",
                        [](const TemporaryDirectory& directory, const std::string& rackPath) {
                            const std::string link = directory.file("trace.log");
                            // A hard link is a second name for the same inode. Even fully resolved
                            // paths differ here; only the identity of the file gives it away.
                            EXPECT_EQ(::link(rackPath.c_str(), link.c_str()), 0);
                            return link;
                        },
                        true},
        RackFileAsTrace{"ASymbolicLink",
                        [](const TemporaryDirectory& directory, const std::string& rackPath) {
                            const std::string link = directory.file("trace.log");
                            EXPECT_EQ(::symlink(rackPath.c_str(), link.c_str()), 0);
                            return link;
                        },
                        true},
        // The same text in another file is not the rack file.
        RackFileAsTrace{"ACopy",
                        [](const TemporaryDirectory& directory, const std::string&) {
                            const std::string copy = directory.file("trace.log");
                            writeFile(copy, quietRackFile);
                            return copy;
                        },
                        false}),
    testnames::byName);

// The probe returns from main only once the request of its detached thread is pending on card 0,
// and otherwise exits with 65 or 66. Status 0 with "waiting" thus means that the exit neither hung
// nor crashed with a wait in progress.
TEST(Startup, TheProgramExitsWhileAThreadStillWaitsInTheRack) {
    const TemporaryDirectory directory;
    writeFile(directory.file("rack.json"), quietRackFile);
    const ProcessResult result =
        runProcess({SIMRACK_PROBE, "exit-waiting"},
                   environment({{"NORVAX_SIM_RACK", directory.file("rack.json")}}));
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "waiting\n");
}

// The order matters: "ready" is printed after the first driver call, so the socket must exist by
// then. It is looked at and used while the probe runs, and looked for again only after finish()
// has seen the process end.
TEST(Startup, TheControlChannelServesWhileTheProgramRunsAndGoesWithIt) {
    const TemporaryDirectory directory;
    const std::string socketPath = directory.file("control.sock");
    RunningProcess program({SIMRACK_PROBE, "serve"},
                           environment({{"NORVAX_SIM_CONTROL", socketPath}}));
    ASSERT_EQ(program.readLine(), std::optional<std::string>("ready 4"));
    struct stat status {};
    // lstat does not follow a symbolic link, so the socket itself must be at the path.
    ASSERT_EQ(::lstat(socketPath.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const ProcessResult bench = runProcess({NORVAX_BENCH, "--socket", socketPath, "state", "3"});
    EXPECT_EQ(bench.exitCode, 0);
    EXPECT_EQ(bench.output.rfind("ok pending=none", 0), 0u) << bench.output;
    const ProcessResult end = program.finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_NE(::lstat(socketPath.c_str(), &status), 0) << "the socket is removed at exit";
}

struct SocketDirectory {
    const char* name;
    mode_t mode;
    bool refused;
};

void PrintTo(const SocketDirectory& directory, std::ostream* out) {
    *out << directory.name;
}

class SocketDirectoryTest : public ::testing::TestWithParam<SocketDirectory> {};

// Another user could replace the socket, or its lock file, in a directory that others can
// write and is not sticky: the channel is refused there, in one line, and makes nothing.
TEST_P(SocketDirectoryTest, IsRefusedWhenOthersMayReplaceTheLockFile) {
    const TemporaryDirectory directory;
    const std::string shared = directory.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // mkdir's mode is reduced by the umask, chmod's is not: under umask 022, mkdir with 0777 would
    // make a 0755 directory, and the case would test nothing.
    ASSERT_EQ(::chmod(shared.c_str(), GetParam().mode), 0);
    const std::string socketPath = shared + "/control.sock";
    RunningProcess program({SIMRACK_PROBE, "serve"},
                           environment({{"NORVAX_SIM_CONTROL", socketPath}}));
    // Expected in every mode: a refused channel does not stop the program, which goes on with its
    // rack.
    ASSERT_EQ(program.readLine(), std::optional<std::string>("ready 4"));
    const ProcessResult bench = runProcess({NORVAX_BENCH, "--socket", socketPath, "state", "0"});
    EXPECT_EQ(bench.exitCode, GetParam().refused ? 2 : 0) << bench.errors;
    const ProcessResult end = program.finish();
    EXPECT_EQ(end.exitCode, 0);
    const std::string refusal = "NORVAX_SIM_CONTROL: " + socketPath + ": the lock file " +
                                socketPath + ".lock is in " + shared +
                                ", which other users can write and is not sticky; not used\n";
    EXPECT_EQ(end.errors, GetParam().refused ? refusal : "");
    struct stat status {};
    // Compares two truths: the lock file exists exactly when the channel was accepted. It is
    // looked for after the program's end, so a lock file that was used is expected to stay behind.
    EXPECT_EQ(::lstat((socketPath + ".lock").c_str(), &status) == 0, !GetParam().refused);
}

// In a sticky directory only the owner of a file, the owner of the directory or root may rename or
// remove it. That is why 01777 is accepted and 0777 is not, and write permission for the group
// alone is enough for a refusal.
INSTANTIATE_TEST_SUITE_P(Modes, SocketDirectoryTest,
                         ::testing::Values(SocketDirectory{"Private", 0700, false},
                                           SocketDirectory{"WritableByAll", 0777, true},
                                           SocketDirectory{"WritableByTheGroup", 0770, true},
                                           SocketDirectory{"WritableByAllAndSticky", 01777, false}),
                         testnames::byName);

// Unlike a stale socket, which a new program may replace, a regular file at the path must survive.
// Its text is read again after the exit, so that a removal at the end would show as well.
TEST(Startup, AControlPathTakenByAFileLeavesTheFileAndRunsWithoutTheChannel) {
    const TemporaryDirectory directory;
    const std::string path = directory.file("control.sock");
    writeFile(path, "precious");
    RunningProcess program({SIMRACK_PROBE, "serve"}, environment({{"NORVAX_SIM_CONTROL", path}}));
    EXPECT_EQ(program.readLine(), std::optional<std::string>("ready 4"));
    const ProcessResult end = program.finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(lineCount(end.errors), 1u);
    EXPECT_NE(end.errors.find(path + ": exists and is not a socket"), std::string::npos)
        << end.errors;
    EXPECT_EQ(readFile(path), "precious");
}

} // namespace

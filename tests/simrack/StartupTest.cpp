// A program over the simulated rack, started as the real program is: the rack, trace and
// control channel it takes from its environment, and its exit with threads still waiting.

#include "RackTestSupport.h"
#include "support/TestNames.h"

#include <sys/stat.h>

namespace {

using namespace racktest;

constexpr const char* quietRackFile = R"({"cards": [{"name": "Quiet card", "device_id": 1},
                                                   {"name": "Other card", "device_id": 2}]})";

ProcessOptions environment(std::map<std::string, std::optional<std::string>> variables) {
    ProcessOptions options;
    options.environment = {{"NORVAX_SIM_RACK", std::nullopt},
                           {"NORVAX_SIM_TRACE", std::nullopt},
                           {"NORVAX_SIM_CONTROL", std::nullopt}};
    for (auto& [name, value] : variables)
        options.environment[name] = value;
    return options;
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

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

struct BadStart {
    const char* name;
    const char* fileText; // null: no file at all
    const char* fault;    // expected after "<path>" on the one line
};

void PrintTo(const BadStart& bad, std::ostream* out) {
    *out << bad.name;
}

class BadStartTest : public ::testing::TestWithParam<BadStart> {};

TEST_P(BadStartTest, ExitsWithStatus2AndOneLineNamingTheFile) {
    const TemporaryDirectory directory;
    const std::string path = directory.file("rack.json");
    if (GetParam().fileText)
        writeFile(path, GetParam().fileText);
    const ProcessResult result =
        runProcess({SIMRACK_PROBE, "count"}, environment({{"NORVAX_SIM_RACK", path}}));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "") << "the program did not get to run";
    EXPECT_EQ(lineCount(result.errors), 1u) << result.errors;
    EXPECT_NE(result.errors.find(path + GetParam().fault), std::string::npos) << result.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadStartTest,
    ::testing::Values(BadStart{"Missing", nullptr, ": cannot read: No such file or directory"},
                      BadStart{"ParseErrorOnLine4", "{\n\"cards\": [\n\n}", ":4: syntax error"},
                      BadStart{"UnknownKey", R"({"cars": []})", ": cars: unknown key"}),
    testnames::byName);

TEST(Startup, ATraceThatCannotBeOpenedStopsTheStartToo) {
    const TemporaryDirectory directory;
    const std::string path = directory.file("no/such/dir/trace.log");
    const ProcessResult result =
        runProcess({SIMRACK_PROBE, "count"}, environment({{"NORVAX_SIM_TRACE", path}}));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(lineCount(result.errors), 1u);
    EXPECT_NE(result.errors.find(path), std::string::npos) << result.errors;
}

TEST(Startup, TheTraceGetsTheCallsOfTheProgram) {
    const TemporaryDirectory directory;
    writeFile(directory.file("rack.json"), quietRackFile);
    const ProcessResult result = runProcess(
        {SIMRACK_PROBE, "count"}, environment({{"NORVAX_SIM_RACK", directory.file("rack.json")},
                                               {"NORVAX_SIM_TRACE", directory.file("trace.log")}}));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readFile(directory.file("trace.log")), "GetNumCards() = 2\n");
}

TEST(Startup, TheProgramExitsWhileAThreadStillWaitsInTheRack) {
    const TemporaryDirectory directory;
    writeFile(directory.file("rack.json"), quietRackFile);
    const ProcessResult result =
        runProcess({SIMRACK_PROBE, "exit-waiting"},
                   environment({{"NORVAX_SIM_RACK", directory.file("rack.json")}}));
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "waiting\n");
}

TEST(Startup, TheControlChannelServesWhileTheProgramRunsAndGoesWithIt) {
    const TemporaryDirectory directory;
    const std::string socketPath = directory.file("control.sock");
    RunningProcess program({SIMRACK_PROBE, "serve"},
                           environment({{"NORVAX_SIM_CONTROL", socketPath}}));
    ASSERT_EQ(program.readLine(), std::optional<std::string>("ready 4"));
    struct stat status {};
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

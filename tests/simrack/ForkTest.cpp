// A program over the simulated rack that forks once its rack is up: the child leaves the
// parent's control socket and trace alone, whether it exits at once, runs exec or calls the
// driver, which fails in it at once.

#include "RackTestSupport.h"
#include "support/TestNames.h"

#include <sys/stat.h>

namespace {

using namespace racktest;

struct ForkedChild {
    const char* name;
    const char* command;              // of simrack_probe
    std::vector<std::string> printed; // by the child, before it exits
};

void PrintTo(const ForkedChild& child, std::ostream* out) {
    *out << child.name;
}

class ForkTest : public ::testing::TestWithParam<ForkedChild> {};

TEST_P(ForkTest, TheChildLeavesTheParentsSocketAndTraceAlone) {
    const TemporaryDirectory directory;
    const std::string socketPath = directory.file("control.sock");
    const std::string tracePath = directory.file("trace.log");
    writeFile(directory.file("rack.json"),
              R"({"cards": [{"name": "Quiet card", "device_id": 1},
                            {"name": "Other card", "device_id": 2}]})");
    ProcessOptions options;
    options.environment = {{"NORVAX_SIM_RACK", directory.file("rack.json")},
                           {"NORVAX_SIM_TRACE", tracePath},
                           {"NORVAX_SIM_CONTROL", socketPath}};
    RunningProcess program({SIMRACK_PROBE, GetParam().command}, options);
    ASSERT_EQ(program.readLine(), std::optional<std::string>("ready 2"));
    for (const std::string& line : GetParam().printed)
        EXPECT_EQ(program.readLine(), std::optional<std::string>(line));
    ASSERT_EQ(program.readLine(), std::optional<std::string>("child exited 0"));

    struct stat status {};
    ASSERT_EQ(::lstat(socketPath.c_str(), &status), 0) << "the child removed the socket";
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    const ProcessResult bench = runProcess({NORVAX_BENCH, "--socket", socketPath, "state", "0"});
    EXPECT_EQ(bench.exitCode, 0) << bench.errors;
    EXPECT_EQ(readFile(tracePath), "GetNumCards() = 2\n") << "only the parent's call";

    const ProcessResult end = program.finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.errors, "");
    EXPECT_NE(::lstat(socketPath.c_str(), &status), 0) << "the parent removes its socket at exit";
}

INSTANTIATE_TEST_SUITE_P(
    Children, ForkTest,
    ::testing::Values(ForkedChild{"CallsNothingAndExits", "fork-exit", {}},
                      // The rack's socket and trace are not inherited through exec.
                      ForkedChild{"RunsExec", "fork-exec", {"inherited: none"}},
                      // Both fail with 21 at once: no wait for an interrupt that the timing
                      // thread, which stayed with the parent, would raise.
                      ForkedChild{"CallsTheDriver", "fork-call", {"child 0 21 0 21"}}),
    testnames::byName);

} // namespace

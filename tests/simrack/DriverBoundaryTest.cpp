// Nothing thrown inside the rack reaches a C caller: a call that fails inside (no thread for
// the rack's first call, no memory) returns 0 with last error 1359 or 8, is traced, and is told
// on standard error once; the rack then goes on. A call that succeeded keeps its result when
// its trace line cannot be built: the line is counted as lost.

#include "RackTestSupport.h"

#include "driver/LastError.h"

namespace {

using namespace racktest;

TEST(DriverBoundary, AFailureInsideTheRackFailsTheCallWithItsCodeAndTheRackGoesOn) {
    TemporaryDirectory directory;
    // A name longer than a string keeps in place, so that the query allocates.
    writeFile(directory.file("rack.json"),
              R"({"cards": [{"name": "A counter card with a long name", "device_id": 1,
                             "irq_every_ms": 20},
                            {"name": "Second", "device_id": 2}]})");
    ProcessOptions options;
    options.environment = {{"NORVAX_SIM_RACK", directory.file("rack.json")},
                           {"NORVAX_SIM_TRACE", directory.file("trace.log")},
                           {"NORVAX_SIM_CONTROL", std::nullopt}};
    const ProcessResult result = runProcess({BOUNDARY_PROBE}, options);
    ASSERT_EQ(result.exitCode, 0) << result.errors;

    const std::string internal = std::to_string(NORVAX_ERROR_INTERNAL_ERROR);
    const std::string memory = std::to_string(NORVAX_ERROR_NOT_ENOUGH_MEMORY);
    // A success leaves the code of the failure before it.
    EXPECT_EQ(linesOf(result.output),
              (std::vector<std::string>{"GetNumCards 0 " + internal, "WaitForIRQ 0 " + internal,
                                        "GetNumCards 2 " + internal, "QueryCardInfo 0 " + memory,
                                        "QueryCardInfo 1 " + memory, "WaitForIRQ 1 " + memory}));

    const std::vector<std::string> errors = linesOf(result.errors);
    ASSERT_EQ(errors.size(), 2u) << result.errors;
    EXPECT_NE(errors[0].find("GetNumCards failed inside the rack"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("last error " + internal), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1], "NORVAX_SIM_TRACE: " + directory.file("trace.log") +
                             ": cannot write the trace: out of memory for the line; the lines "
                             "lost from here on are counted by the control channel's trace "
                             "command");

    const std::vector<std::string> trace = linesOf(readFile(directory.file("trace.log")));
    ASSERT_EQ(trace.size(), 5u) << readFile(directory.file("trace.log"));
    EXPECT_EQ(trace[0], "GetNumCards() = 0 last_error=" + internal);
    EXPECT_EQ(trace[1], "WaitForIRQ(0) = 0 last_error=" + internal);
    EXPECT_EQ(trace[2].rfind("GetNumCards() = 2", 0), 0u) << trace[2];
    EXPECT_EQ(trace[3], "QueryCardInfo(0, 256) = 0 last_error=" + memory);
    EXPECT_EQ(trace[4].rfind("QueryCardInfo(0, 256) = 1", 0), 0u) << trace[4];
}

// A library in another program's process changes no process-wide state: the socket is
// owner-only under any umask without the library setting one.
TEST(DriverBoundary, TheChannelIsOwnerOnlyWithoutTouchingTheUmask) {
    TemporaryDirectory directory;
    ProcessOptions options;
    options.environment = {{"NORVAX_SIM_RACK", std::nullopt},
                           {"NORVAX_SIM_TRACE", std::nullopt},
                           {"NORVAX_SIM_CONTROL", directory.file("control.sock")}};
    const ProcessResult result = runProcess({BOUNDARY_PROBE, "channel"}, options);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(linesOf(result.output),
              (std::vector<std::string>{"GetNumCards 4 0", "umask calls 0, socket mode 600"}));
    EXPECT_EQ(result.errors, "");
}

} // namespace

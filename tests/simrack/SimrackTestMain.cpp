// The tests run against the rack of this process, created on first use from the
// environment: a trace file of its own, and no rack file or control channel from outside.

#include "SimrackTestMain.h"

#include "RackTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<racktest::TemporaryDirectory> traceDirectory;

} // namespace

const std::string& traceFilePath() {
    static const std::string path = traceDirectory->file("trace.log");
    return path;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    traceDirectory = std::make_unique<racktest::TemporaryDirectory>();
    ::setenv("NORVAX_SIM_TRACE", traceFilePath().c_str(), 1);
    ::unsetenv("NORVAX_SIM_RACK");
    ::unsetenv("NORVAX_SIM_CONTROL");
    const int result = RUN_ALL_TESTS();
    traceDirectory.reset();
    return result;
}

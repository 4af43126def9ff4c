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
    racktest::setEnvironment("NORVAX_SIM_TRACE", traceFilePath());
    racktest::setEnvironment("NORVAX_SIM_RACK", std::nullopt);
    racktest::setEnvironment("NORVAX_SIM_CONTROL", std::nullopt);
    const int result = RUN_ALL_TESTS();
    traceDirectory.reset();
    return result;
}

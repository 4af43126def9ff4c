#pragma once
// The table's program (recorder_calls) run as the tests need it: over the simulated rack, under
// the recorder, or over a replayed recording, with nothing of the test's own environment that
// would change the rack.

#include "RackTestSupport.h"
#include "support/RecorderPreload.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace recordtest {

using Environment = std::map<std::string, std::optional<std::string>>;

inline racktest::ProcessOptions callsOptions(Environment environment) {
    for (const char* name :
         {"NORVAX_SIM_RACK", "NORVAX_SIM_CONTROL", "NORVAX_SIM_TRACE", "NORVAX_SIM_REPLAY",
          "NORVAX_SIM_REPLAY_SPEED", "LD_PRELOAD", "NORVAX_RECORD_FILE",
          "NORVAX_RECORD_QUEUE_CALLS", "NORVAX_RECORD_MAX_MB"})
        environment.emplace(name, std::nullopt);
    return {environment, ""};
}

inline std::vector<std::string> callsCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {RECORDER_CALLS};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

inline racktest::ProcessResult runCalls(const std::vector<std::string>& arguments,
                                        Environment environment = {}) {
    return racktest::runProcess(callsCommand(arguments), callsOptions(std::move(environment)));
}

inline Environment recordedInto(const std::string& file, Environment environment = {}) {
    environment["LD_PRELOAD"] = recorderPreload(RECORDER_LIBRARY);
    environment["NORVAX_RECORD_FILE"] = file;
    return environment;
}

} // namespace recordtest

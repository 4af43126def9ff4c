#pragma once
// The shape every card log must keep: its introduction text, then whole messages, each one
// the program writes and each followed by one empty line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logshape {

bool isWorkerStart(std::string_view message);
bool isWorkerEnd(std::string_view message);

struct WorkerTally {
    std::size_t starts = 0;
    std::size_t ends = 0;
};
WorkerTally tallyWorkers(const std::vector<std::string>& messages);

struct LogReading {
    std::vector<std::string> messages; // after the introduction, oldest first
    std::optional<std::string> fault;  // the first way the log breaks its shape
};

// Reads a log that should begin with introduction. Besides the shape it checks that every
// worker's end follows a start on the same card: never more ends than starts so far.
LogReading readLog(std::string_view log, std::string_view introduction);

} // namespace logshape

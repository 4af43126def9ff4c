#pragma once
// The interrupt benchmarks on a chosen number of cores. Given --cores=LIST (numbers of cores,
// "half" and "all"; by default 1,2,all), the benchmark runs itself once per placement, that
// run pinned, with every thread and process it starts (its X server included), to the first
// N of the cores this process may use: what a machine of N cores does, and the yardstick
// measured on the same cores in the same run. Each run prints its own table; the first run
// shows them one after another and then a closing table of rows that the runs report.

#include <cstddef>
#include <string>
#include <vector>

struct Placement {
    std::string name; // as asked for: "1", "half", "all"
    std::vector<int> cpus;
};

struct PlacedCommand {
    std::vector<std::string> arguments; // the command line without --cores
    std::vector<Placement> placements;
};

// Throws std::invalid_argument for a --cores list that names no placement this process can
// have (more cores than it may use included). In a placement's run, gives no placements.
PlacedCommand parsePlacedCommand(int argc, char* argv[]);

// A placement's run's side. Call first in main, before any thread exists: pins this process
// when it is a placement's run, and says whether it is.
bool pinIfPlaced();
// The cores this run is pinned to (all the process may use outside a placement's run).
int placedCoreCount();
// Pins this process, before it starts any thread, to the first count of the cores it may
// use; every thread and process started later inherits it. Throws std::runtime_error.
void pinToFirstCores(std::size_t count);

// A run's length and how many times it is repeated, from the first two of the command's
// arguments: seconds (default 1) and a count (at least 1, by default defaultRepeats).
struct RunLength {
    int durationMs = 1000;
    int repeats = 1;
};
RunLength runLengthOf(const std::vector<std::string>& arguments, int defaultRepeats);
// One row of tab-separated fields for the first run's closing table.
void reportPlacementRow(const std::vector<std::string>& fields);

struct PlacedRun {
    Placement placement;
    int exitCode = 0; // 2 when the run did not end normally
    std::vector<std::vector<std::string>> rows;
};

// The first run's side: runs this program once per placement with the given arguments,
// printing each run's output under a heading as it ends.
std::vector<PlacedRun> runPlacements(const PlacedCommand& command);

// The first run's side whole: every placement run, then the benchmark's closing table of
// them. Gives the exit status: 0 when every run met its targets, 1 otherwise.
int runEveryPlacement(int argc, char* argv[], const PlacedCommand& command,
                      void (*printClosingTable)(const std::vector<PlacedRun>& runs));

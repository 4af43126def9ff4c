#pragma once
// What the tests make that a JSON Schema describes, kept for the schema check that runs after
// them (tests/docs/schemas/): the files left in their private directories (rack files and
// recordings among them) and what norvax-bench --json printed. Kept only while
// NORVAX_SCHEMA_SAMPLES names a directory; otherwise nothing is kept.

#include <string>
#include <vector>

namespace racktest {

// Files of at most 4 MiB that begin as JSON or a comment does: rack files and recordings, or
// what may pass for them.
void keepFilesOf(const std::string& directory);
// A run with --json; a larger one than 4 MiB is counted, not kept.
void keepBenchRun(const std::vector<std::string>& arguments, int exitCode,
                  const std::string& output, const std::string& errors);

// While one lives, nothing is kept: for a test whose norvax-bench talks to a made-up server,
// whose replies no schema of the rack's describes.
class SamplesPaused {
public:
    SamplesPaused();
    ~SamplesPaused();
    SamplesPaused(const SamplesPaused&) = delete;
    SamplesPaused& operator=(const SamplesPaused&) = delete;
};

} // namespace racktest

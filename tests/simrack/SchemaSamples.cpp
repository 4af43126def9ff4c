#include "SchemaSamples.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace racktest {

namespace {

namespace fs = std::filesystem;

// Larger ones test the loader's limits: what they hold, smaller samples hold too, and the
// validator would take minutes over them.
constexpr std::uintmax_t largestKeptBytes = 4u << 20;

std::atomic<int> pauses{0};

std::optional<fs::path> samplesDirectory() {
    const char* directory = std::getenv("NORVAX_SCHEMA_SAMPLES");
    if (pauses > 0)
        return std::nullopt;
    if (directory == nullptr || *directory == '\0')
        return std::nullopt;
    return fs::path(directory);
}

// Unique among the test processes that keep samples at once.
std::string uniqueName(const std::string& suffix) {
    static std::atomic<unsigned> count{0};
    static const auto started = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::to_string(started) + "-" + std::to_string(count++) + "-" + suffix;
}

bool beginsAsJson(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    char c = 0;
    while (file.get(c)) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c == '{' || c == '/';
    }
    return false;
}

} // namespace

SamplesPaused::SamplesPaused() {
    ++pauses;
}

SamplesPaused::~SamplesPaused() {
    --pauses;
}

void keepFilesOf(const std::string& directory) {
    const std::optional<fs::path> samples = samplesDirectory();
    if (!samples)
        return;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
        std::error_code fileError;
        if (!entry.is_regular_file(fileError) || entry.file_size(fileError) > largestKeptBytes ||
            !beginsAsJson(entry.path()))
            continue;
        fs::copy_file(entry.path(),
                      *samples / uniqueName("file-" + entry.path().filename().string()), fileError);
    }
}

void keepBenchRun(const std::vector<std::string>& arguments, int exitCode,
                  const std::string& output, const std::string& errors) {
    const std::optional<fs::path> samples = samplesDirectory();
    if (!samples || arguments.empty() || fs::path(arguments.front()).stem() != "norvax-bench" ||
        std::find(arguments.begin(), arguments.end(), "--json") == arguments.end())
        return;
    if (output.size() + errors.size() > largestKeptBytes) {
        std::ofstream(*samples / uniqueName("bench-too-large"));
        return;
    }
    const nlohmann::json run = {
        {"arguments", arguments}, {"exit", exitCode}, {"stdout", output}, {"stderr", errors}};
    std::ofstream(*samples / uniqueName("bench.json"), std::ios::binary)
        << run.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

} // namespace racktest

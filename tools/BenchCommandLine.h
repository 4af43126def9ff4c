#pragma once
// norvax-bench's command lines as CLI11 reads them: its own options before the command, and
// watch's options. CLI11 is header-only, and every file that includes it takes seconds to
// compile, so no other file of norvax-bench does.

#include "BenchSettings.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

// norvax-bench's own options, and the words from the command on, as they were typed.
struct BenchCommandLine {
    BenchSettings settings;
    std::optional<std::string> timeoutText; // --timeout as given, for the caller to check
    std::vector<std::string> words;
    std::string help; // what norvax-bench --help prints
};

// Reads argv over defaults (the socket the environment names). An exit status instead when
// norvax-bench ends here: 0 after --help or --version printed, 2 after a wrong option told.
std::variant<BenchCommandLine, int>
parseBenchCommandLine(int argc, char** argv, BenchSettings defaults, const std::string& version);

// watch's own arguments as they were typed, for the watch to check.
struct WatchArguments {
    bool help = false;
    std::optional<std::string> interval;
    std::optional<std::string> count;
    std::vector<std::string> cards;
};

// arguments begin with "watch". An exit status instead for a wrong one, told on standard
// error: 2.
std::variant<WatchArguments, int> parseWatchArguments(const std::vector<std::string>& arguments);

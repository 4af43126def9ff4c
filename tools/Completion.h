#pragma once
// The candidates for the word being typed on a norvax-bench command line, for the shell's
// completions (norvax-bench.bash asks "norvax-bench __complete WORD..." for them, _norvax-bench
// "norvax-bench __complete-described WORD..."): both shells offer what the tables of commands
// (BenchCommands.h, LocalCommands.h) say, which the help is made of too.

#include "BenchSettings.h"

#include <string>
#include <vector>

struct Completion {
    // The candidates that begin with the word being typed.
    std::vector<std::string> candidates;
    // For each candidate, what it is: a command's summary, or empty.
    std::vector<std::string> descriptions;
    // The word is a file name (--socket's, recording's, check's): the shell completes it itself.
    bool fileName = false;
};

// words: the command line after "norvax-bench", the last one the word being typed (perhaps
// empty). The candidates: options, commands, their fixed values, and card numbers, which the
// running rack is asked for (none when it cannot be reached).
Completion completionOf(const std::vector<std::string>& words, BenchSettings settings);

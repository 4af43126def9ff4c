#pragma once
// The candidates for the word being typed on a norvax-bench command line, for the shell's
// completion (norvax-bench.bash asks "norvax-bench __complete WORD..." for them).

#include "BenchSettings.h"

#include <string>
#include <vector>

// words: the command line after "norvax-bench", the last one the word being typed (perhaps
// empty). The candidates that begin with it, one per entry: options, commands, their fixed
// values, and card numbers, which the running rack is asked for (none when it cannot be
// reached).
std::vector<std::string> completionCandidates(const std::vector<std::string>& words,
                                              BenchSettings settings);

#pragma once
// The simulated rack's trace of driver calls (NORVAX_SIM_TRACE), one line per call:
// Name(arguments) = result key=value...

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct TracedCall {
    std::string name;
    std::string arguments; // as written between the parentheses
    std::string result;
    std::string line;

    // "Name(arguments)", the form tests compare.
    std::string call() const { return name + "(" + arguments + ")"; }
};

// Every call in the file, oldest first; lines that are not calls are left out. A missing
// file is an empty trace.
std::vector<TracedCall> readDriverTrace(const std::filesystem::path& file);

// The calls of the trace with one of the names, as "Name(arguments)", oldest first.
std::vector<std::string> callsNamed(const std::vector<TracedCall>& trace,
                                    std::initializer_list<std::string_view> names);

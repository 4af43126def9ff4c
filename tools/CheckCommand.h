#pragma once
// norvax-bench check FILE: tells a rack file from a recording and loads it with the code a
// starting program loads it with, without a rack running.

#include <string>
#include <vector>

constexpr const char* checkUsage = "check FILE";
constexpr const char* checkSummary =
    "Check a rack file or a recording as the program would load it; no rack needed.";

// What norvax-bench check --help prints.
std::string checkHelp();

// words: "check" and its arguments. Exit status 0 with one line of summary on standard
// output; 2 with the line a starting program would print, on standard error, or for a wrong
// command line. With json, each as one JSON object.
int runCheck(const std::vector<std::string>& words, bool json);

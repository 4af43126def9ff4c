#pragma once
// norvax-bench recording FILE: summarises a recording of driver calls, without a rack running.

#include <string>
#include <vector>

constexpr const char* recordingUsage = "recording FILE";
constexpr const char* recordingSummary = "Summarise a recording of driver calls; no rack needed.";

// What norvax-bench recording --help prints.
std::string recordingHelp();

// words: "recording" and its arguments. Exit status 0, or 2 for a recording that cannot be
// read or does not hold (one line on standard error) or a wrong command line. With json, the
// summary and a refusal are one JSON object each.
int runRecordingSummary(const std::vector<std::string>& words, bool json = false);

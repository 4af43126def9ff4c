#pragma once
// norvax-bench watch [--interval MS] [--count N] [CARD...]: a live view of the rack's cards,
// read through the control channel beside the program that runs the rack.

#include "BenchSettings.h"

#include <string>
#include <vector>

// What norvax-bench watch --help prints.
std::string watchHelp();

// arguments begin with "watch". Returns the exit status: 0 when the count of refreshes is
// reached or SIGINT or SIGTERM ends it, 1 for a card the rack does not have, 2 when the
// channel cannot be reached, breaks or does not answer in time, or the command line is wrong.
int runWatch(const BenchSettings& settings, const std::vector<std::string>& arguments);

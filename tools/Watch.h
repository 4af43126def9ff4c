#pragma once
// norvax-bench watch [--interval MS] [--count N] [CARD...]: a live view of the rack's cards,
// read through the control channel beside the program that runs the rack.

#include <string>
#include <vector>

// arguments begin with "watch". Returns the exit status: 0 when the count of refreshes is
// reached or SIGINT or SIGTERM ends it, 1 for a card the rack does not have, 2 when the
// channel cannot be reached or breaks, or the command line is wrong.
int runWatch(const std::string& socketPath, const std::vector<std::string>& arguments);

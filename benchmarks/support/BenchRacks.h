#pragma once
// Racks for the benchmarks: n cards of every kind in turn (generic, change-of-state with one
// and with two groups, watchdog), as the program meets them at start-up.

#include "simrack/control/RackControl.h"
#include <cstddef>
#include <string>

simrack::RackDescription mixedRack(std::size_t cardCount);
// Only generic cards, for interrupt floods that every card takes the same way.
simrack::RackDescription genericRack(std::size_t cardCount);

// Writes the rack as a rack file for NORVAX_SIM_RACK; throws std::runtime_error when it
// cannot be written.
void writeRackFile(const simrack::RackDescription& rack, const std::string& path);

#pragma once
// The soak's rack: 16 cards of every kind, some with interrupt sources of their own.

#include "simrack/control/RackControl.h"

#include <cstdint>
#include <vector>

namespace soak {

inline constexpr uint32_t cardCount = 16;

simrack::RackDescription rack();

std::vector<uint32_t> genericCards();
std::vector<uint32_t> cosCards();
std::vector<uint32_t> watchdogCards();

} // namespace soak

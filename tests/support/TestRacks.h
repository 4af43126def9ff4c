#pragma once
// Cards of each kind for the racks that tests describe; free of Qt, so that the tests of the
// simulated rack build theirs with it too.

#include "simrack/control/RackControl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testracks {

inline constexpr uint32_t genericDeviceId = 0x1234;
inline constexpr uint32_t cosOneGroupDeviceId = 0x1A31;
inline constexpr uint32_t cosTwoGroupsDeviceId = 0x1A40;
inline constexpr uint32_t watchdogDeviceId = 0x3B10;

// A card of whatever kind the device identifier makes it, with nothing else set.
simrack::CardDescription card(const std::string& name, uint32_t base, uint32_t deviceId);

simrack::CardDescription genericCard(const std::string& name, uint32_t base,
                                     uint32_t deviceId = genericDeviceId);
// A change-of-state card whose inputs are all zero; 0x1A40 has two groups, the others one.
simrack::CardDescription cosCard(const std::string& name, uint32_t base,
                                 uint32_t deviceId = cosOneGroupDeviceId);
simrack::CardDescription watchdogCard(const std::string& name, uint32_t base,
                                      uint32_t deviceId = watchdogDeviceId);
simrack::CardDescription failingCard(const std::string& name, uint32_t base);

simrack::RackDescription rackOf(std::vector<simrack::CardDescription> cards,
                                bool portDriver = true);

} // namespace testracks

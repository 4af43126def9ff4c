#pragma once
// What the rack models for a card follows from its device identifier, as on real cards.

#include "driver/DeviceKinds.h"

#include <cstddef>
#include <cstdint>

namespace simrack {

constexpr uint32_t cosGroupsOf(uint32_t deviceId) {
    return static_cast<uint32_t>(norvax::cosGroupsOfDevice(deviceId));
}
using norvax::isWatchdogDevice;

inline constexpr std::size_t maxInputBytes = 6; // two groups

} // namespace simrack

#pragma once
// What the rack models for a card follows from its device identifier, as on real cards.

#include <cstddef>
#include <cstdint>

namespace simrack {

// 3-byte input groups of a change-of-state card; 0 for any other card.
constexpr uint32_t cosGroupsOf(uint32_t deviceId) {
    switch (deviceId) {
    case 0x1A31:
    case 0x1A32:
    case 0x1A35:
    case 0x1A3C:
        return 1;
    case 0x1A40:
        return 2;
    default:
        return 0;
    }
}

constexpr bool isWatchdogDevice(uint32_t deviceId) {
    return deviceId == 0x3B10 || deviceId == 0x3B11 || deviceId == 0x3B20 || deviceId == 0x3B21;
}

inline constexpr std::size_t maxInputBytes = 6; // two groups

} // namespace simrack

#pragma once
// The kinds of the maker's cards, told by the device identifier that QueryCardInfo reports
// (compared whole). The program sorts its cards by it, and the simulated rack models them so.

#include <stdint.h>

#ifdef __cplusplus
namespace norvax {

// 3-byte change-of-state input groups of the card: 1 or 2 for a change-of-state card, else 0.
constexpr int32_t cosGroupsOfDevice(uint32_t deviceId) {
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
    switch (deviceId) {
    case 0x3B10:
    case 0x3B11:
    case 0x3B20:
    case 0x3B21:
        return true;
    default:
        return false;
    }
}

} // namespace norvax
#endif

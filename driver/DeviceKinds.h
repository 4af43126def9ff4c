#ifndef NORVAX_DEVICE_KINDS_H
#define NORVAX_DEVICE_KINDS_H
/* The kinds of the maker's cards, told by the device identifier that QueryCardInfo reports
   (compared whole). The program sorts its cards by it, and the simulated rack models them so. */

#include <stdint.h>

/* Defined in the header, so that C and C++ callers share the one table; constant expressions
   in C++. */
#ifdef __cplusplus
#define NORVAX_DEVICE_KIND_FUNCTION constexpr inline
#else
#define NORVAX_DEVICE_KIND_FUNCTION static inline
#endif

/* 3-byte change-of-state input groups of the card: 1 or 2 for a change-of-state card, else 0. */
NORVAX_DEVICE_KIND_FUNCTION int32_t NorvaxCosGroupsOfDevice(uint32_t deviceId) {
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

/* Nonzero for a watchdog card. */
NORVAX_DEVICE_KIND_FUNCTION int NorvaxIsWatchdogDevice(uint32_t deviceId) {
    switch (deviceId) {
    case 0x3B10:
    case 0x3B11:
    case 0x3B20:
    case 0x3B21:
        return 1;
    default:
        return 0;
    }
}

/* The largest number of change-of-state groups a card has. */
#define NORVAX_MAX_COS_GROUPS 2

#ifdef __cplusplus
namespace norvax {

constexpr int32_t cosGroupsOfDevice(uint32_t deviceId) {
    return NorvaxCosGroupsOfDevice(deviceId);
}

constexpr bool isWatchdogDevice(uint32_t deviceId) {
    return NorvaxIsWatchdogDevice(deviceId) != 0;
}

} // namespace norvax
#endif

#endif /* NORVAX_DEVICE_KINDS_H */

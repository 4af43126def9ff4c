/*
 * Sorts device identifiers into kinds by exact match against fixed lists; an identifier in neither
 * list gives 0 and false.
 */
#include "cards/DeviceKinds.h"

int32_t cosGroupsOfDevice(uint32_t deviceId) {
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

bool isWatchdogDevice(uint32_t deviceId) {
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

#pragma once
// The kind of a card, told by its device identifier (compared whole).

#include <cstdint>

// Change-of-state groups of the card: 1 or 2 for a change-of-state card, else 0.
int32_t cosGroupsOfDevice(uint32_t deviceId);
bool isWatchdogDevice(uint32_t deviceId);

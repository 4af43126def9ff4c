#pragma once
// One detection worker of the window driven as fast as its reports go: its card floods, so
// every wait is satisfied at once.

#include "app/MainUnit.h"

#include <cstdint>
#include <string>

// Starts a worker on card (a change-of-state worker on a change-of-state card, whose inputs
// then keep changing), with the card selected or, when not, otherCard selected; measures the
// interrupts it takes per second over durationMs, then ends it the way the user does. Given
// placement, tells there where the main thread and the worker ran meanwhile
// (support/ThreadPlacement.h) and, measured once the worker has ended, the round trip of a
// cache line between those two cores (support/CoreRoundTrip.h).
double workerRate(TMainForm& window, uint32_t card, bool selected, uint32_t otherCard,
                  int durationMs, std::string* placement = nullptr);

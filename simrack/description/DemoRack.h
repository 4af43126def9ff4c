#pragma once
// The rack a program runs on when it names no rack file.

#include "simrack/description/RackDescription.h"

namespace simrack {

RackDescription demoRack();

} // namespace simrack

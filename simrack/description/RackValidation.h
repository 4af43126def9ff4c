#pragma once
// Whether the rack can model a description.

#include "simrack/description/RackDescription.h"

namespace simrack {

// Throws std::invalid_argument naming the fault when the rack cannot be modelled: a card
// name that is too long or holds a zero byte, change-of-state inputs that do not match the card's
// groups, an interval on a card without inputs, a temperature that is not finite.
void validateRack(const RackDescription& rack);

} // namespace simrack

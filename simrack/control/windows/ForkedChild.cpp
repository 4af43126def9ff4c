#include "simrack/control/ForkedChild.h"

namespace simrack {

// Windows has no fork: a new process starts from its image, with a rack of its own.
void watchForForks() {}

bool isForkedChild() {
    return false;
}

} // namespace simrack

/*
 * Refuses every source, so hand-overs reach the main thread as posted events.
 */
#include "platform/LoopSource.h"

namespace LoopSource {

bool attach(bool (*)(), void (*)()) {
    return false;
}

void wake() {}

} // namespace LoopSource

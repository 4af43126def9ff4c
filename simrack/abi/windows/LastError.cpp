/*
 * Forwards to the system's own per-thread code and keeps no copy.
 */
#include "simrack/abi/LastErrorCode.h"

#include <windows.h>

namespace simrack {

uint32_t currentLastError() {
    return ::GetLastError();
}

void setLastError(uint32_t code) {
    ::SetLastError(code);
}

} // namespace simrack

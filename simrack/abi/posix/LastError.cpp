/*
 * Holds the last-error code in a slot per thread, starting at 0, so concurrent driver calls cannot
 * overwrite each other's code.
 */
#include "simrack/abi/LastErrorCode.h"

#include "driver/LastError.h"

namespace simrack {

namespace {

thread_local uint32_t lastError = 0;

} // namespace

uint32_t currentLastError() {
    return lastError;
}

void setLastError(uint32_t code) {
    lastError = code;
}

} // namespace simrack

extern "C" uint32_t GetLastError(void) {
    return simrack::currentLastError();
}

#pragma once
// The calling thread's last-error code as the driver functions leave it: on Windows the
// system's own (SetLastError; callers read it with the system's GetLastError), elsewhere one
// of the rack's, read with the GetLastError the library exports.

#include <cstdint>

namespace simrack {

uint32_t currentLastError();
void setLastError(uint32_t code);

} // namespace simrack

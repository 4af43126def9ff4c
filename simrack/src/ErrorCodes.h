#pragma once
// Last-error codes the rack leaves, the values Windows gives the same faults.

#include <cstdint>

namespace simrack::errors {

inline constexpr uint32_t pending = 1;               // the card already has a pending request
inline constexpr uint32_t generalFailure = 31;       // the card did not answer its query
inline constexpr uint32_t notSupported = 50;         // the card has no such function
inline constexpr uint32_t invalidParameter = 87;     // a null pointer or an impossible value
inline constexpr uint32_t aborted = 995;             // ended by AbortRequest
inline constexpr uint32_t deviceNotConnected = 1167; // no card with this number
inline constexpr uint32_t notFound = 1168;           // nothing pending to abort
inline constexpr uint32_t privilegeNotHeld = 1314;   // the reboot was refused

} // namespace simrack::errors

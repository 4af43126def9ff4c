#pragma once
// A card's name from the buffer the driver library wrote it into.

#include <QString>

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t cardNameBufferSize = 256;

// The first (nameSize - 1) bytes of the buffer, up to the first zero among them, decoded as
// the system's own 8-bit encoding, in which the driver writes its names. A size of 0 or 1
// gives an empty name; a size beyond the buffer is taken as the buffer's size, so at most
// 255 bytes. A character cut off at the
// end of those bytes is left out; bytes that do not decode show as U+FFFD.
QString cardName(const char (&buffer)[cardNameBufferSize], uint32_t nameSize);

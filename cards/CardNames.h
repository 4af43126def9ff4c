#pragma once
// A card's name from the buffer the driver library wrote it into.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t cardNameBufferSize = 256;

// The first (nameSize - 1) bytes of the buffer, taken as they are. A size of 0 or 1 gives an
// empty name; a size beyond the buffer is taken as the buffer's size, so at most 255 bytes.
std::string cardName(const char (&buffer)[cardNameBufferSize], uint32_t nameSize);

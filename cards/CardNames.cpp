#include "cards/CardNames.h"

#include <algorithm>

std::string cardName(const char (&buffer)[cardNameBufferSize], uint32_t nameSize) {
    const std::size_t written = std::min<std::size_t>(nameSize, cardNameBufferSize);
    if (written <= 1)
        return {};
    return std::string(buffer, written - 1);
}

#include "cards/CardTable.h"

#include "driver/NORVAX.h"

#include <algorithm>

std::vector<TCardData> Cards;

uint32_t reportedCardCount() {
    constexpr uint32_t maxCardNumbers = 0x10000;
    return std::min(GetNumCards(), maxCardNumbers);
}

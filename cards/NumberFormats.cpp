#include "cards/NumberFormats.h"

#include <cinttypes>
#include <cstdio>

std::string baseAddressText(uint32_t base) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03" PRIX32, base);
    return digits;
}

std::string cosDataText(const TCOSData& data) {
    std::string text;
    text.reserve(data.size() * 10);
    for (const TCOSGroup& group : data) {
        char groupText[16];
        std::snprintf(groupText, sizeof groupText, "  %02X %02X %02X", unsigned{group[0]},
                      unsigned{group[1]}, unsigned{group[2]});
        text += groupText;
    }
    return text;
}

std::string irqCountText(uint32_t count) {
    if (count == 0)
        return {};
    return std::to_string(count) + " IRQ(s) detected";
}

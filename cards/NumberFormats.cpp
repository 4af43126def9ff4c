#include "cards/NumberFormats.h"

#include <charconv>
#include <cstring>

std::string hexText(uint32_t value, int minimumDigits) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Takes the lowest digit first and puts each next one in front; 0 still gives one digit. 0x1F
    // with a minimum of 3 becomes F, 1F, then 01F.
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (static_cast<int>(text.size()) < minimumDigits)
        text.insert(0, static_cast<std::size_t>(minimumDigits) - text.size(), '0');
    return text;
}

std::string baseAddressText(uint32_t base) {
    return hexText(base, 3);
}

std::string cosDataText(const TCOSData& data) {
    std::string text;
    // Ten characters per group: two spaces, six digits and two separators.
    text.reserve(data.size() * 10);
    for (const TCOSGroup& group : data)
        text +=
            "  " + hexText(group[0], 2) + " " + hexText(group[1], 2) + " " + hexText(group[2], 2);
    return text;
}

IrqCountText::IrqCountText(uint32_t count) {
    if (count == 0)
        return;
    constexpr std::string_view suffix = " IRQ(s) detected";
    char* const end = std::to_chars(characters_, characters_ + sizeof characters_, count).ptr;
    std::memcpy(end, suffix.data(), suffix.size()); // 10 digits at most, so it fits
    length_ = static_cast<std::size_t>(end - characters_) + suffix.size();
}

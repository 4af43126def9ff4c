#pragma once
// Numbers as the window shows them: hexadecimal in upper-case digits without prefix,
// zero-filled to a minimum width; counts in unsigned decimal.

#include "cards/CardTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Upper-case hexadecimal digits without prefix, zero-filled to at least minimumDigits.
std::string hexText(uint32_t value, int minimumDigits);

// At least three digits: 2C0, 01F, DC00.
std::string baseAddressText(uint32_t base);
// Per group: two spaces, then its three bytes as two digits each, one space apart.
std::string cosDataText(const TCOSData& data);
// Empty for no interrupts, else the count followed by " IRQ(s) detected". Held in place, not
// on the heap: a selected card's view shows it anew on every interrupt.
class IrqCountText {
public:
    explicit IrqCountText(uint32_t count);
    std::string_view text() const { return {characters_, length_}; }

private:
    char characters_[32];
    std::size_t length_ = 0;
};

#pragma once
// Numbers as the window shows them: hexadecimal in upper-case digits without prefix,
// zero-filled to a minimum width; counts in unsigned decimal.

#include "cards/CardTable.h"

#include <cstdint>
#include <string>

// Upper-case hexadecimal digits without prefix, zero-filled to at least minimumDigits.
std::string hexText(uint32_t value, int minimumDigits);

// At least three digits: 2C0, 01F, DC00.
std::string baseAddressText(uint32_t base);
// Per group: two spaces, then its three bytes as two digits each, one space apart.
std::string cosDataText(const TCOSData& data);
// Empty for no interrupts, else the count followed by " IRQ(s) detected".
std::string irqCountText(uint32_t count);

#pragma once
// The watchdog status byte as shown: upper-case hexadecimal, at least two digits, no prefix.

#include <cstdint>
#include <string>

std::string statusText(uint32_t status);

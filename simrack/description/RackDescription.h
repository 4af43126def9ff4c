#pragma once
// What a rack is made of: its cards as a rack file or a test describes them, before the rack
// models them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simrack {

struct CardDescription {
    std::string name;
    uint32_t deviceId = 0;
    uint32_t base = 0;
    bool queryFails = false;
    uint32_t irqEveryMs = 0;     // free-running interrupt source, 0 = none
    uint32_t inputsEveryMs = 0;  // change-of-state cards: inputs change, raising an interrupt
    std::vector<uint8_t> inputs; // change-of-state input bytes, 3 per group
    std::optional<double> temperature;
    uint32_t status = 0;
    // A faulty driver: QueryCardInfo answers this name size in place of the bytes it wrote,
    // and writes the name without its terminating zero, as far as the caller's buffer goes.
    std::optional<uint32_t> reportedNameSize;
};

struct RackDescription {
    bool portDriver = true;
    bool rebootSucceeds = true;
    std::vector<CardDescription> cards;
};

} // namespace simrack

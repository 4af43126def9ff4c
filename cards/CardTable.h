#pragma once
// The card table: one record per card the driver library reports, indexed by card index,
// which is also the card's entry in CardCombo and its card number in the driver library.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One change-of-state group: three input bytes, in the order the driver delivers them.
using TCOSGroup = std::array<uint8_t, 3>;
using TCOSData = std::vector<TCOSGroup>;

struct TCardData {
    uint32_t Base = 0;
    int32_t COSGroups = 0;
    bool IsWDG = false;
    uint32_t IRQCount = 0;
    TCOSData COSData;
    std::string Log; // single-byte text; only ever grows
    uint32_t PetCount = 0;
};

// Created by FormCreate with as many records as the driver reports and never resized, so a
// record's address stays valid until the table is released at the end.
extern std::vector<TCardData> Cards;

// The driver's GetNumCards, capped at the 0x10000 card numbers that a machine's 64 KiB of I/O
// ports can give bases to: a faulty driver's answer near 2^32 must neither exhaust memory at
// start-up nor keep the close busy for minutes. Enumeration and the close both count with it.
uint32_t reportedCardCount();

/*
 * Describes the fixed rack of the soak and tells which card numbers belong to which kind. The kind
 * follows from the card number alone, and the ranges stand both in deviceIdOf() and in the three
 * list functions, so they must change together; otherwise an action meant for one kind would reach
 * a card of another.
 */
#include "SoakRack.h"

#include <string>

namespace soak {

namespace {

constexpr uint32_t genericId = 0x2F10;
constexpr uint32_t cosOneGroupId = 0x1A31;
constexpr uint32_t cosTwoGroupsId = 0x1A40;
constexpr uint32_t watchdogId = 0x3B20;

// Cards 0-5 generic, 6-9 change-of-state with one group, 10-12 with two, 13-15 watchdog.
uint32_t deviceIdOf(uint32_t card) {
    if (card < 6)
        return genericId;
    if (card < 10)
        return cosOneGroupId;
    if (card < 13)
        return cosTwoGroupsId;
    return watchdogId;
}

// end is exclusive: first 13 and end 16 give cards 13, 14 and 15.
std::vector<uint32_t> cardsWith(uint32_t first, uint32_t end) {
    std::vector<uint32_t> cards;
    for (uint32_t card = first; card < end; ++card)
        cards.push_back(card);
    return cards;
}

} // namespace

simrack::RackDescription rack() {
    simrack::RackDescription rack;
    for (uint32_t card = 0; card < cardCount; ++card) {
        simrack::CardDescription description;
        description.deviceId = deviceIdOf(card);
        description.name = "Soak card " + std::to_string(card);
        // Bases lie 0x20 apart, so no two cards share one: card 0 has 0x300, card 15 has 0x4E0.
        description.base = 0x300 + 0x20 * card;
        // Free-running sources on some cards, besides the interrupts the soak raises.
        if (card < 4)
            description.irqEveryMs = 3 + 2 * card;
        if (card == 6 || card == 10)
            description.inputsEveryMs = 10;
        if (description.deviceId == watchdogId)
            description.temperature = 40.0 + card;
        rack.cards.push_back(description);
    }
    return rack;
}

std::vector<uint32_t> genericCards() {
    return cardsWith(0, 6);
}

std::vector<uint32_t> cosCards() {
    return cardsWith(6, 13);
}

std::vector<uint32_t> watchdogCards() {
    return cardsWith(13, 16);
}

} // namespace soak

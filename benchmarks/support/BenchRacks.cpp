/*
 * Builds rack descriptions in memory and writes them out as JSON. Both builders take their cards
 * from one helper, which derives name and base from the index, so the racks differ only in their
 * device ids.
 */
#include "BenchRacks.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

constexpr uint32_t genericDevice = 0x2F10;
constexpr uint32_t cosDevices[] = {0x1A31, 0x1A40}; // one group, two groups
constexpr uint32_t watchdogDevice = 0x3B20;

simrack::CardDescription card(std::size_t index, uint32_t deviceId) {
    simrack::CardDescription description;
    description.name = "Bench card " + std::to_string(index);
    description.deviceId = deviceId;
    // Bases lie 0x20 apart from 0x200 on, so no two cards share one: card 3 gets 0x260.
    description.base = static_cast<uint32_t>(0x200 + 0x20 * index);
    return description;
}

} // namespace

simrack::RackDescription mixedRack(std::size_t cardCount) {
    const uint32_t kinds[] = {genericDevice, cosDevices[0], cosDevices[1], watchdogDevice};
    simrack::RackDescription rack;
    // The kinds repeat every four cards: card 5 takes kinds[1], which is 0x1A31.
    for (std::size_t i = 0; i < cardCount; ++i)
        rack.cards.push_back(card(i, kinds[i % std::size(kinds)]));
    return rack;
}

simrack::RackDescription genericRack(std::size_t cardCount) {
    simrack::RackDescription rack;
    for (std::size_t i = 0; i < cardCount; ++i)
        rack.cards.push_back(card(i, genericDevice));
    return rack;
}

void writeRackFile(const simrack::RackDescription& rack, const std::string& path) {
    nlohmann::json cards = nlohmann::json::array();
    for (const simrack::CardDescription& description : rack.cards)
        cards.push_back({{"name", description.name},
                         {"device_id", description.deviceId},
                         {"base", description.base}});
    std::ofstream file(path);
    file << nlohmann::json{{"cards", cards}}.dump(1) << '\n';
    // A failed open or write leaves the stream in a failed state, so this one check after flushing
    // covers them all.
    if (!file.flush())
        throw std::runtime_error("cannot write the rack file " + path);
}

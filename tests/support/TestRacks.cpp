/*
 * Builders for the rack descriptions that tests install. The card builders all start from card,
 * which sets name, base and device id and leaves other fields at their defaults; rackOf then
 * gathers the cards into a rack.
 */
#include "TestRacks.h"

#include <utility>

namespace testracks {

simrack::CardDescription card(const std::string& name, uint32_t base, uint32_t deviceId) {
    simrack::CardDescription description;
    description.name = name;
    description.base = base;
    description.deviceId = deviceId;
    return description;
}

simrack::CardDescription genericCard(const std::string& name, uint32_t base, uint32_t deviceId) {
    return card(name, base, deviceId);
}

simrack::CardDescription cosCard(const std::string& name, uint32_t base, uint32_t deviceId) {
    simrack::CardDescription description = card(name, base, deviceId);
    // Three input bytes go to each group, all starting at 0: six for the two-group device id,
    // three for any other.
    const std::size_t groups = deviceId == cosTwoGroupsDeviceId ? 2 : 1;
    description.inputs.assign(3 * groups, 0);
    return description;
}

simrack::CardDescription watchdogCard(const std::string& name, uint32_t base, uint32_t deviceId) {
    return card(name, base, deviceId);
}

simrack::CardDescription failingCard(const std::string& name, uint32_t base) {
    simrack::CardDescription description = genericCard(name, base);
    // The card is still listed in the rack; only its query is marked to fail.
    description.queryFails = true;
    return description;
}

simrack::RackDescription rackOf(std::vector<simrack::CardDescription> cards, bool portDriver) {
    simrack::RackDescription rack;
    rack.portDriver = portDriver;
    rack.cards = std::move(cards);
    return rack;
}

} // namespace testracks

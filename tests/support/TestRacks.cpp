#include "TestRacks.h"

#include <utility>

namespace testracks {

simrack::CardDescription genericCard(const std::string& name, uint32_t base, uint32_t deviceId) {
    simrack::CardDescription card;
    card.name = name;
    card.base = base;
    card.deviceId = deviceId;
    return card;
}

simrack::CardDescription cosCard(const std::string& name, uint32_t base, uint32_t deviceId) {
    simrack::CardDescription card = genericCard(name, base, deviceId);
    const std::size_t groups = deviceId == cosTwoGroupsDeviceId ? 2 : 1;
    card.inputs.assign(3 * groups, 0);
    return card;
}

simrack::CardDescription watchdogCard(const std::string& name, uint32_t base, uint32_t deviceId) {
    return genericCard(name, base, deviceId);
}

simrack::CardDescription failingCard(const std::string& name, uint32_t base) {
    simrack::CardDescription card = genericCard(name, base);
    card.queryFails = true;
    return card;
}

simrack::RackDescription rackOf(std::vector<simrack::CardDescription> cards, bool portDriver) {
    simrack::RackDescription rack;
    rack.portDriver = portDriver;
    rack.cards = std::move(cards);
    return rack;
}

} // namespace testracks

/*
 * Disturbs the simulated rack from a thread that starts in the constructor: a pass of run() rolls
 * 0 to 99, takes at most one action by its share, counts it and sleeps briefly. Rolls of 87 and
 * above only sleep. The figures are plain fields without a lock, so they may be read only after
 * stop() has joined the thread.
 */
#include "RackChaos.h"

#include "SoakRack.h"
#include "simrack/control/RackControl.h"

#include <array>
#include <chrono>
#include <random>
#include <set>

namespace soak {

namespace {

// Every code a wait may end with: the two the program names and driver failures.
constexpr std::array<uint32_t, 8> waitEndCodes = {0, 1, 2, 31, 87, 995, 1167, 0xFFFFFFFF};
// More floods at once would leave the window little time for anything else.
constexpr std::size_t maxFloods = 3;

// cards must not be empty: size() - 1 would wrap around, and the distribution includes both
// bounds.
template <typename Random> uint32_t pick(const std::vector<uint32_t>& cards, Random& random) {
    return cards[std::uniform_int_distribution<std::size_t>(0, cards.size() - 1)(random)];
}

} // namespace

// thread_ is declared last, so stopping_ and figures_ are initialised before run() can touch them.
RackChaos::RackChaos(uint32_t seed)
    : thread_([this, seed] { run(seed); }) {}

RackChaos::~RackChaos() {
    stop();
}

void RackChaos::stop() {
    stopping_ = true;
    // After an explicit stop() the destructor comes here again; the thread is then no longer
    // joinable and must not be joined twice.
    if (thread_.joinable())
        thread_.join();
}

void RackChaos::run(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> anyCard(0, cardCount - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::set<uint32_t> flooded;
    while (!stopping_) {
        const int roll = percent(random);
        if (roll < 45) {
            simrack::raiseInterrupt(anyCard(random));
            ++figures_.interruptsRaised;
        } else if (roll < 70) {
            const uint32_t card = pick(cosCards(), random);
            std::vector<uint8_t> inputs(3 * simrack::cardState(card).cosGroups);
            for (uint8_t& byte : inputs)
                byte = static_cast<uint8_t>(anyByte(random));
            simrack::setInputs(card, inputs);
            ++figures_.inputChanges;
        } else if (roll < 77 && flooded.size() < maxFloods) {
            // With three cards flooded, rolls 70 to 76 fall through to the next branch and end a
            // flood instead.
            const uint32_t card = anyCard(random);
            simrack::setFlood(card, true);
            // A card picked while already flooded is not counted as a new flood.
            figures_.floods += flooded.insert(card).second ? 1 : 0;
        } else if (roll < 79 && !flooded.empty()) {
            const uint32_t card = *flooded.begin();
            simrack::setFlood(card, false);
            flooded.erase(card);
        } else if (roll < 84) {
            const uint32_t code = waitEndCodes[std::uniform_int_distribution<std::size_t>(
                0, waitEndCodes.size() - 1)(random)];
            simrack::failWait(anyCard(random), code);
            ++figures_.failedWaits;
        } else if (roll < 87) {
            simrack::expireWatchdog(pick(watchdogCards(), random));
            ++figures_.watchdogExpiries;
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(200, 2000)(random)));
    }
    for (uint32_t card : flooded)
        simrack::setFlood(card, false);
}

} // namespace soak

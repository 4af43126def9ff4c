/*
 * Checks a finished description card by card and throws at the first fault, changing nothing. The
 * number of input groups, looked up from the device id, decides which input settings a card may
 * have. parseRackJson turns the exception into a RackFileError with the source name in front.
 */
#include "simrack/description/RackValidation.h"

#include "driver/DeviceKinds.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace simrack {

namespace {

// Long enough for any real card name, short enough that a damaged file cannot flood a log.
constexpr std::size_t maxNameBytes = 1024;
// A day: any longer interval is a typing error, not a card.
constexpr uint32_t maxIntervalMs = 24 * 60 * 60 * 1000;

void validateCard(const CardDescription& card, std::size_t index) {
    // Cards count from 0, as in the "cards[0]" of the file reader's messages.
    const std::string where = "card " + std::to_string(index) + ": ";
    if (card.name.size() > maxNameBytes)
        throw std::invalid_argument(where + "name is longer than " + std::to_string(maxNameBytes) +
                                    " bytes");
    if (card.name.find('\0') != std::string::npos)
        throw std::invalid_argument(where + "name holds a zero byte");
    const auto groups = static_cast<uint32_t>(norvax::cosGroupsOfDevice(card.deviceId));
    // Inputs may be left out on any card. With 2 groups, 6 bytes pass and 3 do not; with 0 groups
    // any byte at all is a mismatch, which gets its own message.
    if (!card.inputs.empty() && card.inputs.size() != 3 * groups) {
        if (groups == 0)
            throw std::invalid_argument(where + "inputs given for a card that is not a "
                                                "change-of-state card");
        throw std::invalid_argument(where + "inputs must be " + std::to_string(3 * groups) +
                                    " bytes (" + std::to_string(groups) + " groups of 3)");
    }
    if (card.inputsEveryMs != 0 && groups == 0)
        throw std::invalid_argument(where + "inputs_every_ms given for a card that is not a "
                                            "change-of-state card");
    // Exactly a day, 86,400,000 ms, still passes, and so does 0.
    if (card.irqEveryMs > maxIntervalMs || card.inputsEveryMs > maxIntervalMs)
        throw std::invalid_argument(where + "interval longer than a day");
    // An absent temperature is accepted.
    if (card.temperature && !std::isfinite(*card.temperature))
        throw std::invalid_argument(where + "temperature is not a finite number");
}

} // namespace

void validateRack(const RackDescription& rack) {
    for (std::size_t i = 0; i < rack.cards.size(); ++i)
        validateCard(rack.cards[i], i);
}

} // namespace simrack

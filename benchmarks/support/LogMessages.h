#pragma once
// Messages of the lengths the commands write into a card's log, for growing logs to a size.

#include <array>
#include <string>

inline const std::array<std::string, 4>& typicalLogMessages() {
    static const std::array<std::string, 4> messages = {
        "Detecting generic IRQs; generate IRQs to see this sample count them. Press \"Abort "
        "IRQ Detect\" to cancel when done.",
        "Aborting IRQ detection...",
        "IRQ request aborted.",
        "No IRQ request to abort.",
    };
    return messages;
}

#pragma once
// What the replay's tests share: replay at the fastest pace, and one card's place in a replay.

#include "simrack/replay/ReplayRack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace replaytest {

inline const simrack::ReplaySpeed atMax{true, 1};

// The position of the card (nothing: of the rack's own calls); a failure of the test when the
// replay holds none for it.
inline simrack::ReplayPosition positionOf(const simrack::ReplayStatus& status,
                                          std::optional<uint32_t> card) {
    for (const simrack::ReplayPosition& position : status.positions) {
        if (position.card == card)
            return position;
    }
    ADD_FAILURE() << "no position of the card";
    return {};
}

inline simrack::ReplayPosition positionOf(simrack::ReplayRack& replay, uint32_t card) {
    return positionOf(replay.status(), card);
}

} // namespace replaytest

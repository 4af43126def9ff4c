#pragma once
// Where a replayed recording stands, card by card, as the control channel's replay command
// reports it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simrack {

struct ReplaySpeed {
    bool max = false;  // no pause at all
    double factor = 1; // recorded times are divided by it
};
// "max", or a finite number above 0 and at most 1000000.
std::optional<ReplaySpeed> parseReplaySpeed(std::string_view text);
std::string replaySpeedText(const ReplaySpeed& speed);

// Where one card, or the rest of the rack (no card: GetNumCards, EmergencyReboot, the ports),
// stands in its recording.
struct ReplayPosition {
    std::optional<uint32_t> card;
    uint64_t waitsAnswered = 0;
    uint64_t waitsRecorded = 0;
    uint64_t callsAnswered = 0; // calls other than waits
    uint64_t callsRecorded = 0;
    uint64_t divergences = 0;
    std::string firstDivergence; // what it was, when there was one
};

struct ReplayStatus {
    std::string path;
    ReplaySpeed speed;
    std::vector<ReplayPosition> positions; // the rest of the rack first, then by card
};

} // namespace simrack

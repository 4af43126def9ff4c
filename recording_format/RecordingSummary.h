#pragma once
// What a recording holds, at a glance: its cards, its calls, each card's interrupts and the
// longest pauses between them.

#include "RecordingReader.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace recording {

struct RecordedCard {
    std::uint32_t card = 0;
    // The last query that succeeded; none when every query of the card failed, whose
    // out-values may be whatever the caller's variables held.
    bool answered = false;
    std::string name;                      // up to its terminating zero
    std::optional<std::uint32_t> deviceId; // when the query wrote one
    std::uint32_t base = 0;
    std::uint32_t queryError = 0; // the last-error code of the last query, when it failed
    std::uint64_t interrupts = 0; // waits that returned nonzero
    std::uint64_t aborted = 0;    // waits ended by AbortRequest
    std::uint64_t failed = 0;     // waits that failed otherwise
};

struct InterruptGap {
    std::uint32_t card = 0;
    std::uint64_t fromUs = 0; // the previous interrupt, or the card's first wait
    std::uint64_t lengthUs = 0;
};

struct RecordingSummary {
    std::optional<std::uint32_t> numCards; // GetNumCards's last answer
    std::vector<RecordedCard> cards;       // every card queried or waited on, by number
    std::array<std::uint64_t, functionCount> calls{};
    std::vector<InterruptGap> longestGaps; // longest first
};

// Takes the calls one at a time, in memory bounded by the cards and the gaps kept, not by the
// number of calls.
class SummaryBuilder {
public:
    explicit SummaryBuilder(std::size_t gapCount = 5);
    void add(const CallRecord& call); // a call line; begin lines are not counted
    RecordingSummary finish();

private:
    struct KeptGap {
        InterruptGap gap;
        std::uint64_t order; // ties keep the earlier gap first
    };
    std::size_t gapCount_;
    RecordingSummary summary_;
    std::map<std::uint32_t, RecordedCard> cards_;
    // When each card's last interrupt came, or its first wait began.
    std::map<std::uint32_t, std::uint64_t> lastInterruptUs_;
    std::vector<KeptGap> gaps_; // a heap of the longest, the shortest of them on top
    std::uint64_t gapsSeen_ = 0;
};

RecordingSummary summarise(const Recording& recording, std::size_t gapCount = 5);

// The file read line by line: a recording of any length.
struct FileSummary {
    RecordingHeader header;
    RecordingEnd end;
    std::uint64_t calls = 0; // call lines
    RecordingSummary summary;
};
FileSummary summariseFile(const std::string& path, std::size_t gapCount = 5);

} // namespace recording

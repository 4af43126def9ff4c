#pragma once
// The table that norvax-bench watch shows: one row per card, one column per count or state.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct WatchRow {
    std::string card;
    std::string kind;
    // The values of the columns from PENDING to TREND, empty when the state query failed;
    // then error holds the reply, shown in their place.
    std::vector<std::string> values;
    std::string error;
    bool missedAny = false; // the card has missed an interrupt
    std::string name;
};

// The columns' titles, in order: CARD, KIND, the values' columns, NAME.
const std::vector<std::string>& watchColumns();

// The table, header first, one line per row, each ending with a line break. A card that missed
// interrupts shows '!' after its count, and with emphasis also in bold red (for a terminal).
// With a width, no line is wider: the columns that fit are kept, the most useful first, and
// the name is narrowed to the room left.
std::string renderWatchTable(const std::vector<WatchRow>& rows, bool emphasis,
                             std::optional<std::size_t> width = std::nullopt);

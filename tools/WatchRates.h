#pragma once
// How fast a card's interrupts come, as norvax-bench watch shows them: per second over the
// last refresh interval, smoothed over the last few seconds, and a short history of whole
// periods, from the counts that successive state replies give.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct CountRate {
    std::optional<double> lastPerSecond;     // over the last interval; none before it
    std::optional<double> smoothedPerSecond; // none before the first interval
};

struct CardRates {
    std::optional<double> intervalSeconds; // the last interval's length
    CountRate taken;
    CountRate missed; // none while the rack does not count the card's missed interrupts
    // Taken per second in each whole history period, the oldest first, at most
    // historyLength of them.
    std::deque<double> takenHistory;
};

class RateTracker {
public:
    using Clock = std::chrono::steady_clock;
    // The smoothed rate follows a change in the rate by 1 - 1/e in this time.
    static constexpr std::chrono::milliseconds smoothingTime{3000};
    static constexpr std::chrono::milliseconds historyPeriod{1000};
    static constexpr std::size_t historyLength = 6;

    // The counts of one refresh, read at now; missed is none when the reply had no count of
    // it. Counts that went down (a new rack) start the rates afresh.
    void add(Clock::time_point now, uint64_t taken, std::optional<uint64_t> missed);
    const CardRates& rates() const { return rates_; }

private:
    struct Reading {
        Clock::time_point time;
        uint64_t taken;
        std::optional<uint64_t> missed;
    };
    std::optional<Reading> previous_;
    std::optional<Reading> periodStart_;
    CardRates rates_;
};

// The history as a line of one character per period, scaled from 0 to the highest rate in
// it, so that a steady rate reads as a level line: block characters in UTF-8, or ASCII.
std::string historyLine(const std::deque<double>& history, bool unicode);

// Each card's rates, followed from refresh to refresh by the counts of its state replies.
class CardRateTrackers {
public:
    // An "error:" reply (a card gone from the rack) clears the card's rates, which start afresh
    // when it answers again; a reply without a taken count leaves them as they were.
    const CardRates& add(uint32_t card, const std::string& stateReply,
                         RateTracker::Clock::time_point readAt);

private:
    std::map<uint32_t, RateTracker> trackers_;
};

// The cells of the columns TAKEN/S, ~TAKEN/S, MISSED/S, ~MISSED/S and TREND; "-" for none.
std::vector<std::string> rateCells(const CardRates& rates, bool unicode);

// {"interval_s", "taken_per_s", "taken_smoothed_per_s", "missed_per_s",
// "missed_smoothed_per_s", "history_period_s", "taken_history_per_s"}; null for none.
nlohmann::json ratesJson(const CardRates& rates);

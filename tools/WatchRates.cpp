/*
 * Turns the running totals in successive state replies into rates per second, and those into table
 * cells or JSON. Each reply goes to its card's tracker, which compares it with the reading before;
 * the resulting rates are then formatted for output. Readings of one card must come in time order,
 * as a reading not later than the one before starts its rates afresh.
 */
#include "WatchRates.h"

#include "ControlReply.h"

#include "protocol/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

double secondsOf(RateTracker::Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The first rate seeds the average, which so does not climb from 0. After that it moves by weight
// towards the new rate: from 100 with a rate of 200 and weight 0.28 it goes to 128.
void follow(CountRate& rate, double perSecond, double weight) {
    rate.lastPerSecond = perSecond;
    rate.smoothedPerSecond =
        rate.smoothedPerSecond
            ? *rate.smoothedPerSecond + weight * (perSecond - *rate.smoothedPerSecond)
            : perSecond;
}

std::string rateText(const std::optional<double>& perSecond) {
    if (!perSecond)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, *perSecond < 1000 ? "%.1f" : "%.0f", *perSecond);
    return text;
}

nlohmann::json rateJson(const std::optional<double>& perSecond) {
    return perSecond ? nlohmann::json(*perSecond) : nlohmann::json(nullptr);
}

} // namespace

void RateTracker::add(Clock::time_point now, uint64_t taken, std::optional<uint64_t> missed) {
    const Reading reading{now, taken, missed};
    // This check keeps the unsigned differences below from wrapping and the elapsed time above
    // zero. Equal counts are no restart; they give a rate of 0.
    const bool restarted =
        previous_ && (taken < previous_->taken || now <= previous_->time ||
                      (missed && previous_->missed && *missed < *previous_->missed));
    if (!previous_ || restarted) {
        // The first reading is only a baseline: rates appear with the second.
        previous_ = periodStart_ = reading;
        rates_ = CardRates{};
        return;
    }
    const double seconds = secondsOf(now - previous_->time);
    // An exponential moving average over time: readings at any interval weigh by their length.
    const double weight = 1 - std::exp(-seconds / secondsOf(smoothingTime));
    rates_.intervalSeconds = seconds;
    follow(rates_.taken, static_cast<double>(taken - previous_->taken) / seconds, weight);
    if (missed && previous_->missed) {
        follow(rates_.missed, static_cast<double>(*missed - *previous_->missed) / seconds, weight);
    } else {
        // Without a count at both ends there is no difference to take, and a later return of the
        // count seeds the average anew.
        rates_.missed = CountRate{};
    }
    previous_ = reading;
    const Clock::duration period = now - periodStart_->time;
    // A period closes at the first reading at least historyPeriod after its start and is divided
    // by its real length: with readings every 400 ms it closes at 1200 ms, and 60 interrupts give
    // 50 per second.
    if (period >= historyPeriod) {
        rates_.takenHistory.push_back(static_cast<double>(taken - periodStart_->taken) /
                                      secondsOf(period));
        if (rates_.takenHistory.size() > historyLength)
            rates_.takenHistory.pop_front();
        periodStart_ = reading;
    }
}

std::string historyLine(const std::deque<double>& history, bool unicode) {
    static const std::vector<std::string> blocks = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    static const std::vector<std::string> ascii = {"_", ".", ":", "-", "=", "+", "*", "#"};
    const std::vector<std::string>& levels = unicode ? blocks : ascii;
    const double highest = history.empty() ? 0 : *std::max_element(history.begin(), history.end());
    std::string line;
    for (const double rate : history) {
        const auto top = static_cast<double>(levels.size() - 1);
        // With 8 levels, rates 50 and 100 give 3.5, rounded to level 4, and level 7. A history of
        // zeros stays at level 0, without dividing by zero.
        const std::size_t level =
            highest > 0 ? static_cast<std::size_t>(std::lround(rate / highest * top)) : 0;
        line += levels[std::min(level, levels.size() - 1)];
    }
    return line;
}

// The result refers to the tracker kept in the map, so the card's next reply changes it; adding
// other cards leaves it valid.
const CardRates& CardRateTrackers::add(uint32_t card, const std::string& stateReply,
                                       RateTracker::Clock::time_point readAt) {
    RateTracker& tracker = trackers_[card];
    if (stateReply.rfind("ok", 0) != 0) {
        tracker = RateTracker{};
        return tracker.rates();
    }
    const std::map<std::string, std::string> fields = replyFields(stateReply);
    const auto count = [&fields](const char* key) -> std::optional<uint64_t> {
        const auto found = fields.find(key);
        if (found == fields.end())
            return std::nullopt;
        return protocol::parseUnsignedNumber(found->second);
    };
    if (const std::optional<uint64_t> taken = count("taken"))
        tracker.add(readAt, *taken, count("missed"));
    return tracker.rates();
}

std::vector<std::string> rateCells(const CardRates& rates, bool unicode) {
    return {rateText(rates.taken.lastPerSecond), rateText(rates.taken.smoothedPerSecond),
            rateText(rates.missed.lastPerSecond), rateText(rates.missed.smoothedPerSecond),
            rates.takenHistory.empty() ? "-" : historyLine(rates.takenHistory, unicode)};
}

nlohmann::json ratesJson(const CardRates& rates) {
    // A history without a whole period yet is an empty array, not null.
    return {{"interval_s", rateJson(rates.intervalSeconds)},
            {"taken_per_s", rateJson(rates.taken.lastPerSecond)},
            {"taken_smoothed_per_s", rateJson(rates.taken.smoothedPerSecond)},
            {"missed_per_s", rateJson(rates.missed.lastPerSecond)},
            {"missed_smoothed_per_s", rateJson(rates.missed.smoothedPerSecond)},
            {"history_period_s", std::chrono::duration<double>(RateTracker::historyPeriod).count()},
            {"taken_history_per_s", rates.takenHistory}};
}

/*
 * Keeps a watchdog's countdown as a deadline and a generation number. start and pet hand out a
 * fresh pair through countdownFrom, and the generation comes back to deadlineReached when that
 * deadline is due. No clock is read here: the time comes in as an argument.
 */
#include "simrack/model/WatchdogModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace simrack {

namespace {

// A day: a longer time-out is a damaged argument.
constexpr double maxTimeoutMs = 24.0 * 60 * 60 * 1000;

} // namespace

WatchdogModel::Countdown WatchdogModel::countdownFrom(TimePoint now) {
    const auto timeout = std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::duration<double, std::milli>(timeoutMs_));
    due_ = now + timeout;
    // Raised before it is returned, so it matches in deadlineReached while older numbers do not.
    return {++generation_, due_};
}

WatchdogModel::Countdown WatchdogModel::start(TimePoint now) {
    armed_ = true;
    running_ = true;
    return countdownFrom(now);
}

std::optional<WatchdogModel::Countdown> WatchdogModel::pet(TimePoint now) {
    ++pets_;
    if (!running_)
        return std::nullopt;
    return countdownFrom(now);
}

void WatchdogModel::stop() {
    armed_ = false;
    running_ = false;
    ++generation_;
}

void WatchdogModel::timeOut() {
    running_ = false;
    ++generation_;
}

bool WatchdogModel::deadlineReached(uint64_t generation) {
    if (generation != generation_ || !running_)
        return false;
    timeOut();
    return true;
}

std::optional<uint64_t> WatchdogModel::timeLeftMs(TimePoint now) const {
    if (!running_)
        return std::nullopt;
    // 0.2 ms left reads 1; a deadline already past is negative and must become 0 before the
    // unsigned cast.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - now);
    return static_cast<uint64_t>(std::max<int64_t>(left.count(), 0));
}

bool WatchdogModel::setTimeout(double timeoutMs) {
    // Negated so that NaN, which fails both comparisons, is refused too.
    if (!(timeoutMs > 0 && timeoutMs <= maxTimeoutMs))
        return false;
    timeoutMs_ = timeoutMs;
    return true;
}

bool WatchdogModel::setResetDuration(double value) {
    if (!(value >= 0 && std::isfinite(value)))
        return false;
    resetDuration_ = value;
    return true;
}

} // namespace simrack

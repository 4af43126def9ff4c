#include "simrack/replay/ReplayRack.h"

#include "driver/LastError.h"
#include "simrack/description/NumberText.h"

#include <algorithm>
#include <cmath>

namespace simrack {

namespace {

using recording::CallRecord;
using recording::Function;

constexpr double maxSpeedFactor = 1e6;

// Calls whose zero result is a failure: they leave the code they fail with, even the same
// code as before.
bool zeroIsFailure(Function function) {
    switch (function) {
    case Function::QueryCardInfo:
    case Function::WaitForIRQ:
    case Function::COSWaitForIRQ:
    case Function::AbortRequest:
    case Function::WDGHandleIRQ:
    case Function::WDGInit:
    case Function::WDGStart:
    case Function::WDGStop:
    case Function::WDGPet:
    case Function::EmergencyReboot:
    case Function::OutPortB:
        return true;
    default:
        return false;
    }
}

bool answeredZero(const CallRecord& call) {
    return recording::answersDouble(call.function) ? call.doubleResult == 0 : call.result == 0;
}

std::string callText(Function function, uint32_t cardOrPort) {
    return std::string(recording::functionName(function)) + "(" + std::to_string(cardOrPort) + ")";
}

std::optional<uint32_t> groupOf(Function function, uint32_t cardOrPort) {
    if (recording::takesCard(function))
        return cardOrPort;
    return std::nullopt;
}

} // namespace

std::optional<ReplaySpeed> parseReplaySpeed(std::string_view text) {
    if (text == "max")
        return ReplaySpeed{true, 1};
    const std::optional<double> factor = parseFiniteNumber(text);
    if (!factor || !(*factor > 0) || *factor > maxSpeedFactor)
        return std::nullopt;
    return ReplaySpeed{false, *factor};
}

std::string replaySpeedText(const ReplaySpeed& speed) {
    return speed.max ? "max" : shortestDoubleText(speed.factor);
}

std::string replayFileRefusal(const std::string& path, const std::exception& error) {
    return "NORVAX_SIM_REPLAY: " + path + ": " + error.what();
}

ReplayRack::ReplayRack(recording::Recording recording, std::string path, ReplaySpeed speed)
    : recording_(std::move(recording))
    , path_(std::move(path))
    , speed_(speed) {
    positions_[std::nullopt];
    // A call left a code of its own when the code changed on its thread, or when it failed.
    std::map<uint32_t, uint32_t> threadErrors;
    for (const CallRecord& call : recording_.calls) {
        uint32_t& previous = threadErrors[call.thread];
        const bool setsError =
            call.lastError != previous || (answeredZero(call) && zeroIsFailure(call.function));
        previous = call.lastError;
        const Answer answer{&call, setsError};
        const std::optional<uint32_t> group = groupOf(call.function, call.arguments[0]);
        ReplayPosition& position = positions_[group];
        position.card = group;
        if (recording::isWait(call.function)) {
            waits_[call.card()].answers.push_back(answer);
            ++position.waitsRecorded;
        } else {
            sequences_[{call.function, call.arguments[0]}].answers.push_back(answer);
            ++position.callsRecorded;
        }
    }
    // A card's waits in the order they began: concurrent waits return in another order.
    for (auto& [card, sequence] : waits_)
        std::stable_sort(sequence.answers.begin(), sequence.answers.end(),
                         [](const Answer& a, const Answer& b) {
                             return a.recorded->startUs < b.recorded->startUs;
                         });
}

ReplayPosition& ReplayRack::positionOf(std::optional<uint32_t> card) {
    ReplayPosition& position = positions_[card];
    position.card = card;
    return position;
}

void ReplayRack::diverge(std::optional<uint32_t> card, std::string what) {
    ReplayPosition& position = positionOf(card);
    if (position.divergences++ == 0)
        position.firstDivergence = std::move(what);
}

const ReplayRack::Answer* ReplayRack::nextAnswer(const Key& key, std::optional<uint32_t> card) {
    const auto found = sequences_.find(key);
    if (found == sequences_.end() || found->second.answers.empty()) {
        diverge(card, callText(key.first, key.second) + ": never recorded");
        return nullptr;
    }
    Sequence& sequence = found->second;
    if (sequence.next < sequence.answers.size()) {
        ++positionOf(card).callsAnswered;
        return &sequence.answers[sequence.next++];
    }
    diverge(card, callText(key.first, key.second) + ": recorded " +
                      std::to_string(sequence.answers.size()) +
                      " times, answered as the last time");
    return &sequence.answers.back();
}

CallOutcome ReplayRack::outcomeOf(const Answer& answer) {
    CallOutcome outcome{answer.recorded->result, std::nullopt};
    if (answer.setsError)
        outcome.error = answer.recorded->lastError;
    return outcome;
}

std::chrono::steady_clock::duration ReplayRack::scaled(uint64_t recordedUs) const {
    if (speed_.max)
        return std::chrono::steady_clock::duration::zero();
    // A slow pace can stretch a wait beyond the 292 years the clock counts, which would wrap
    // it to no wait at all; a century is as good as for ever.
    constexpr double centuryUs = 100.0 * 366 * 24 * 3600 * 1e6;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::micro>(
            std::min(static_cast<double>(recordedUs) / speed_.factor, centuryUs)));
}

CallOutcome ReplayRack::getNumCards() {
    const Lock lock(mutex_);
    if (const Answer* answer = nextAnswer({Function::GetNumCards, 0}, std::nullopt))
        return outcomeOf(*answer);
    return {static_cast<uint32_t>(recordedRack().cards.size()), std::nullopt};
}

ReplayedQuery ReplayRack::queryCardInfo(uint32_t card) {
    const Lock lock(mutex_);
    if (const Answer* answer = nextAnswer({Function::QueryCardInfo, card}, card))
        return {outcomeOf(*answer), answer->recorded};
    return {{0, NORVAX_ERROR_DEVICE_NOT_CONNECTED}, nullptr};
}

CallOutcome ReplayRack::wait(Function function, uint32_t card, std::string& data) {
    Lock lock(mutex_);
    PendingWait pending{card};
    pending_.push_back(&pending);
    const auto done = [&](CallOutcome outcome) {
        pending_.remove(&pending);
        return outcome;
    };
    const auto untilAborted = [&] {
        waitEnded_.wait(lock, [&] { return pending.aborted; });
        return done({0, NORVAX_ERROR_ABORTED});
    };
    Sequence& sequence = waits_[card];
    if (sequence.next >= sequence.answers.size()) {
        diverge(card, callText(function, card) + ": no recorded wait left, pending until aborted");
        return untilAborted();
    }
    const Answer& answer = sequence.answers[sequence.next++];
    ++positionOf(card).waitsAnswered;
    const CallRecord& recorded = *answer.recorded;
    if (recorded.function != function)
        diverge(card, callText(function, card) + ": recorded as " +
                          std::string(recording::functionName(recorded.function)));
    // A wait that an abort ended when recorded waits for the abort now.
    if (recorded.result == 0 && recorded.lastError == NORVAX_ERROR_ABORTED)
        return untilAborted();
    const auto due = std::chrono::steady_clock::now() + scaled(recorded.endUs - recorded.startUs);
    if (waitEnded_.wait_until(lock, due, [&] { return pending.aborted; })) {
        diverge(card, callText(function, card) + ": aborted before its recorded outcome");
        return done({0, NORVAX_ERROR_ABORTED});
    }
    if (recorded.result != 0)
        data = recorded.bytes;
    return done(outcomeOf(answer));
}

CallOutcome ReplayRack::abortRequest(uint32_t card) {
    const Lock lock(mutex_);
    bool ended = false;
    for (PendingWait* pending : pending_) {
        if (pending->card == card && !pending->aborted) {
            pending->aborted = true;
            ended = true;
        }
    }
    if (ended)
        waitEnded_.notify_all();
    if (const Answer* answer = nextAnswer({Function::AbortRequest, card}, card))
        return outcomeOf(*answer);
    if (ended)
        return {1, std::nullopt};
    return {0, NORVAX_ERROR_NOT_FOUND};
}

CallOutcome ReplayRack::call(Function function, uint32_t cardOrPort) {
    const Lock lock(mutex_);
    if (const Answer* answer = nextAnswer({function, cardOrPort}, groupOf(function, cardOrPort)))
        return outcomeOf(*answer);
    switch (function) {
    case Function::InPortB:
        return {0xFF, std::nullopt}; // as a port with nothing behind it reads
    case Function::OutPortB:
        return {1, std::nullopt};
    case Function::EmergencyReboot:
        return {0, NORVAX_ERROR_PRIVILEGE_NOT_HELD};
    default:
        return {0, NORVAX_ERROR_NOT_SUPPORTED};
    }
}

DoubleOutcome ReplayRack::doubleCall(Function function, uint32_t card) {
    const Lock lock(mutex_);
    if (const Answer* answer = nextAnswer({function, card}, card)) {
        const CallOutcome outcome = outcomeOf(*answer);
        return {answer->recorded->doubleResult, outcome.error};
    }
    return {0, NORVAX_ERROR_NOT_SUPPORTED};
}

ReplayStatus ReplayRack::status() {
    const Lock lock(mutex_);
    ReplayStatus status{path_, speed_, {}};
    for (const auto& [card, position] : positions_)
        status.positions.push_back(position);
    return status;
}

RackDescription ReplayRack::recordedRack() const {
    RackDescription rack;
    std::map<uint32_t, CardDescription> cards;
    uint32_t count = 0;
    for (const CallRecord& call : recording_.calls) {
        if (call.function == Function::GetNumCards && count == 0)
            count = call.result;
        if (call.function != Function::QueryCardInfo || (call.result == 0 && !call.hasBase))
            continue;
        // The first query of each card: the program's enumeration.
        const auto [entry, first] = cards.try_emplace(call.card());
        if (!first)
            continue;
        CardDescription& card = entry->second;
        card.name = call.bytes.substr(0, call.bytes.find('\0'));
        card.base = call.base;
        card.queryFails = call.result == 0;
        if (call.result != 0 && call.hasDeviceId)
            card.deviceId = call.deviceId;
    }
    for (uint32_t card = 0; card < count && cards.count(card); ++card)
        rack.cards.push_back(cards[card]);
    return rack;
}

} // namespace simrack

#include "simrack/replay/ReplayRack.h"

#include "driver/LastError.h"
#include "protocol/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace simrack {

using protocol::parseFiniteNumber;
using protocol::shortestDoubleText;

namespace {

using recording::CallRecord;
using recording::Function;

constexpr double maxSpeedFactor = 1e6;
// How many of a card's latest waits are put in the order they began: concurrent waits of one
// card return out of that order by far fewer.
constexpr std::size_t waitsReordered = 64;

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
    , version_(recording_.version)
    , path_(std::move(path))
    , speed_(speed) {
    positions_[std::nullopt];
    for (std::size_t i = 0; i < recording_.calls.size(); ++i)
        add(recording_.calls[i], i, i + 2);
    finish();
}

ReplayRack::ReplayRack(std::unique_ptr<protocol::FileReader> file, std::string path,
                       ReplaySpeed speed)
    : file_(std::move(file))
    , spill_(std::make_unique<SpillFile>())
    , path_(std::move(path))
    , speed_(speed) {
    positions_[std::nullopt];
}

std::unique_ptr<ReplayRack> ReplayRack::ofFile(const std::string& path, ReplaySpeed speed) {
    recording::RecordingStream stream = recording::RecordingStream::ofFile(path);
    std::string refusal;
    std::unique_ptr<protocol::FileReader> file = protocol::FileReader::open(path, refusal);
    if (!file)
        throw recording::RecordingError("cannot read: " + refusal);
    std::unique_ptr<ReplayRack> replay(new ReplayRack(std::move(file), path, speed));
    replay->version_ = stream.header().version;
    CallRecord call;
    while (stream.next(call)) {
        if (!call.isBegin)
            replay->add(call, stream.lineOffset(), stream.lineNumber());
    }
    replay->finish();
    return replay;
}

ReplayRack::Sequence& ReplayRack::sequenceOf(std::map<Key, Sequence>& sequences, const Key& key) {
    return sequences.try_emplace(key, Sequence{AnswerList(spill_.get()), 0}).first->second;
}

void ReplayRack::add(const CallRecord& call, uint64_t where, uint64_t lineNumber) {
    uint32_t& previous = threadErrors_[call.thread];
    // A call left a code of its own when it changed the code it found (where the recording
    // has it; else the code the thread's call before left), or when it failed.
    const bool setsError = call.lastError != call.errorBefore.value_or(previous) ||
                           (answeredZero(call) && zeroIsFailure(call.function));
    previous = call.lastError;
    const Answer answer{where, call.startUs, call.result, call.lastError, call.function, setsError};
    const std::optional<uint32_t> group = groupOf(call.function, call.arguments[0]);
    // As many cards and ports as a rack holds: each keeps its answers' lists.
    const auto refuse = [lineNumber](const char* what) {
        throw recording::RecordingError("line " + std::to_string(lineNumber) + ": more than " +
                                        std::to_string(recording::maxCards) + " different " + what +
                                        ", more than a rack holds");
    };
    ReplayPosition& position = positions_[group];
    position.card = group;
    if (positions_.size() > recording::maxCards + 1)
        refuse("cards");
    if (recording::isWait(call.function)) {
        // A card's waits in the order they began: concurrent waits return in another order.
        std::vector<Answer>& latest = waitsInOrder_[call.card()];
        latest.insert(std::upper_bound(
                          latest.begin(), latest.end(), answer,
                          [](const Answer& a, const Answer& b) { return a.startUs < b.startUs; }),
                      answer);
        if (latest.size() > waitsReordered) {
            waits_.try_emplace(call.card(), Sequence{AnswerList(spill_.get()), 0})
                .first->second.answers.push_back(latest.front());
            latest.erase(latest.begin());
        }
        ++position.waitsRecorded;
    } else {
        const Key key{call.function, call.arguments[0]};
        const bool isPort = !group;
        if (isPort && !sequences_.count(key) && ++ports_ > recording::maxCards)
            refuse("ports");
        sequenceOf(sequences_, key).answers.push_back(answer);
        ++position.callsRecorded;
    }
    if (call.function == Function::GetNumCards && recordedCount_ == 0)
        recordedCount_ = call.result;
    if (call.function == Function::QueryCardInfo && (call.result != 0 || call.hasBase)) {
        // The first query of each card: the program's enumeration.
        const auto [entry, first] = firstQueries_.try_emplace(call.card());
        if (first) {
            CardDescription& card = entry->second;
            card.name = call.bytes.substr(0, call.bytes.find('\0'));
            card.base = call.base;
            card.queryFails = call.result == 0;
            if (call.result != 0 && call.hasDeviceId)
                card.deviceId = call.deviceId;
        }
    }
}

void ReplayRack::finish() {
    threadErrors_.clear();
    for (auto& [card, latest] : waitsInOrder_) {
        Sequence& sequence =
            waits_.try_emplace(card, Sequence{AnswerList(spill_.get()), 0}).first->second;
        for (const Answer& answer : latest)
            sequence.answers.push_back(answer);
    }
    waitsInOrder_.clear();
}

CallRecord ReplayRack::recordOf(const Answer& answer) {
    if (!file_)
        return recording_.calls[answer.where];
    // The line again, up to its break: it was checked when loaded.
    std::string line;
    std::string error;
    char piece[4096];
    for (uint64_t at = answer.where; line.size() <= recording::maxLineBytes;) {
        const std::optional<std::size_t> got = file_->readAt(at, piece, sizeof piece, error);
        if (!got || *got == 0)
            break;
        const std::string_view read(piece, *got);
        const std::size_t lineEnd = read.find('\n');
        line.append(read.substr(0, lineEnd));
        if (lineEnd != std::string_view::npos) {
            try {
                return recording::readCallLine(line, 0, version_);
            } catch (const recording::RecordingError&) {
                break;
            }
        }
        at += *got;
    }
    // Changed under the replay: the outcome held still answers, without out-values.
    if (!fileChangeTold_) {
        fileChangeTold_ = true;
        std::fprintf(stderr,
                     "NORVAX_SIM_REPLAY: %s: the recording changed while replayed; its calls "
                     "answer without their out-values\n",
                     path_.c_str());
    }
    CallRecord record;
    record.function = answer.function;
    record.startUs = record.endUs = answer.startUs;
    record.result = answer.result;
    record.lastError = answer.lastError;
    return record;
}

ReplayPosition& ReplayRack::positionOf(std::optional<uint32_t> card) {
    ReplayPosition& position = positions_[card];
    position.card = card;
    return position;
}

void ReplayRack::diverge(std::optional<uint32_t> card, std::string what) {
    ReplayPosition& position = positionOf(card);
    // Only the first divergence keeps its text; later ones just raise the count.
    if (position.divergences++ == 0)
        position.firstDivergence = std::move(what);
}

std::optional<ReplayRack::Answer> ReplayRack::nextAnswer(const Key& key,
                                                         std::optional<uint32_t> card) {
    const auto found = sequences_.find(key);
    if (found == sequences_.end() || found->second.answers.empty()) {
        diverge(card, callText(key.first, key.second) + ": never recorded");
        return std::nullopt;
    }
    Sequence& sequence = found->second;
    if (sequence.next < sequence.answers.size()) {
        ++positionOf(card).callsAnswered;
        return sequence.answers.at(sequence.next++);
    }
    diverge(card, callText(key.first, key.second) + ": recorded " +
                      std::to_string(sequence.answers.size()) +
                      " times, answered as the last time");
    return sequence.answers.back();
}

CallOutcome ReplayRack::outcomeOf(const Answer& answer) {
    CallOutcome outcome{answer.result, std::nullopt};
    if (answer.setsError)
        outcome.error = answer.lastError;
    return outcome;
}

std::optional<std::chrono::steady_clock::time_point>
ReplayRack::dueAfter(uint64_t recordedUs) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (speed_.max)
        return now;
    // In doubles, which hold any scaled time: a tiny speed or a huge wait never wraps round.
    const double ticks = static_cast<double>(recordedUs) / speed_.factor *
                         (static_cast<double>(Clock::period::den) / Clock::period::num) / 1e6;
    const double room = static_cast<double>((Clock::time_point::max() - now).count());
    if (!(ticks < room / 2))
        return std::nullopt;
    return now + Clock::duration(static_cast<Clock::rep>(ticks));
}

CallOutcome ReplayRack::getNumCards() {
    const Lock lock(mutex_);
    if (const std::optional<Answer> answer = nextAnswer({Function::GetNumCards, 0}, std::nullopt))
        return outcomeOf(*answer);
    return {static_cast<uint32_t>(recordedRack().cards.size()), std::nullopt};
}

ReplayedQuery ReplayRack::queryCardInfo(uint32_t card, std::optional<uint32_t> bufferSize) {
    const Lock lock(mutex_);
    const std::optional<Answer> answer = nextAnswer({Function::QueryCardInfo, card}, card);
    if (!answer)
        return {{0, NORVAX_ERROR_DEVICE_NOT_CONNECTED}, std::nullopt, {}, 0};
    ReplayedQuery query{outcomeOf(*answer), recordOf(*answer), {}, 0};
    const CallRecord& recorded = *query.recorded;
    query.name = recorded.bytes;
    query.nameSize = recorded.nameSize;
    const uint32_t buffer = bufferSize.value_or(recorded.arguments[1]);
    if (query.name.size() <= buffer)
        return query;
    // A name the driver ended with its zero is cut to what fits with it, as the rack cuts one;
    // a name without one (a faulty driver) is cut to the buffer.
    const std::size_t zero = recorded.bytes.find('\0');
    const bool terminated = zero != std::string::npos && zero + 1 == recorded.nameSize;
    if (terminated && buffer != 0) {
        query.name = recorded.bytes.substr(0, buffer - 1) + std::string(1, '\0');
        query.nameSize = buffer;
    } else {
        query.name.resize(buffer);
    }
    diverge(card, callText(Function::QueryCardInfo, card) + ": a name buffer of " +
                      std::to_string(buffer) + " bytes, recorded with " +
                      std::to_string(recorded.arguments[1]) + ": the name cut");
    return query;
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
    const Answer answer = sequence.answers.at(sequence.next++);
    ++positionOf(card).waitsAnswered;
    const CallRecord recorded = recordOf(answer);
    if (recorded.function != function)
        diverge(card, callText(function, card) + ": recorded as " +
                          std::string(recording::functionName(recorded.function)));
    // A wait that an abort ended when recorded waits for the abort now.
    if (recorded.result == 0 && recorded.lastError == NORVAX_ERROR_ABORTED)
        return untilAborted();
    const auto due = dueAfter(recorded.endUs - recorded.startUs);
    const auto aborted = [&] {
        return pending.aborted;
    };
    if (due ? waitEnded_.wait_until(lock, *due, aborted) : (waitEnded_.wait(lock, aborted), true)) {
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
    // As the driver answers for the replayed state: whether a wait was there to end. The
    // recorded answer, when it agrees, brings its last-error code; it alone tells whether a
    // watchdog hand-over was still there to end.
    const bool handingOver = handingOver_.erase(card) != 0;
    const CallOutcome byState =
        ended ? CallOutcome{1, std::nullopt} : CallOutcome{0, NORVAX_ERROR_NOT_FOUND};
    const std::optional<Answer> answer = nextAnswer({Function::AbortRequest, card}, card);
    if (!answer)
        return byState;
    if ((answer->result != 0) == ended || (handingOver && !ended))
        return outcomeOf(*answer);
    diverge(card, callText(Function::AbortRequest, card) + ": " +
                      (ended ? "ended a wait" : "found no wait to end") + ", recorded as " +
                      (answer->result != 0 ? "ending one" : "finding none"));
    return byState;
}

CallOutcome ReplayRack::call(Function function, uint32_t cardOrPort) {
    const Lock lock(mutex_);
    if (const std::optional<Answer> answer =
            nextAnswer({function, cardOrPort}, groupOf(function, cardOrPort))) {
        // A hand-over that succeeded leaves the card's next watchdog interrupt to the driver
        // until it comes or an abort ends it: when, the replay cannot tell.
        if (function == Function::WDGHandleIRQ && answer->result != 0)
            handingOver_.insert(cardOrPort);
        return outcomeOf(*answer);
    }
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
    if (const std::optional<Answer> answer = nextAnswer({function, card}, card)) {
        const CallOutcome outcome = outcomeOf(*answer);
        return {recordOf(*answer).doubleResult, outcome.error};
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
    for (uint32_t card = 0; card < recordedCount_; ++card) {
        const auto found = firstQueries_.find(card);
        if (found == firstQueries_.end())
            break;
        rack.cards.push_back(found->second);
    }
    return rack;
}

} // namespace simrack

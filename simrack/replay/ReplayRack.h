#pragma once
// The rack as a recording saw it (NORVAX_SIM_REPLAY): each call answers what the recorded call
// of the same function, for the same card or port, answered, in the order they were recorded.
// Each card answers its waits with the recorded outcomes in order, each once the recorded time
// from the wait's start has passed (divided by the speed), and AbortRequest ends a wait as
// always. A call the recording has no answer for gets a fixed one (docs/simulated-rack.md,
// "Replaying a recording") and counts as a divergence of its card.

#include "RecordingReader.h"
#include "simrack/description/RackDescription.h"
#include "simrack/model/RackModel.h"
#include "simrack/replay/ReplayStatus.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simrack {

// What a replayed QueryCardInfo answers; the out-values are the recorded call's.
struct ReplayedQuery {
    CallOutcome call;
    const recording::CallRecord* recorded = nullptr; // none: nothing is written
};

// The one line a program prints, before it exits with status 2, when the recording that
// NORVAX_SIM_REPLAY names fails to load with error.
std::string replayFileRefusal(const std::string& path, const std::exception& error);

class ReplayRack {
public:
    ReplayRack(recording::Recording recording, std::string path, ReplaySpeed speed);
    ReplayRack(const ReplayRack&) = delete;
    ReplayRack& operator=(const ReplayRack&) = delete;

    CallOutcome getNumCards();
    ReplayedQuery queryCardInfo(uint32_t card);
    // WaitForIRQ and COSWaitForIRQ; on success data holds the recorded change-of-state bytes.
    CallOutcome wait(recording::Function function, uint32_t card, std::string& data);
    CallOutcome abortRequest(uint32_t card);
    // WDGHandleIRQ, WDGInit, WDGStart, WDGStop, WDGPet, WDGReadStatus, EmergencyReboot,
    // InPortB (by port) and OutPortB (by port).
    CallOutcome call(recording::Function function, uint32_t cardOrPort);
    // WDGSetTimeout, WDGSetResetDuration, WDGReadTemp.
    DoubleOutcome doubleCall(recording::Function function, uint32_t card);

    ReplayStatus status();
    // The cards as the recording's first query of each found them, for the control channel.
    RackDescription recordedRack() const;

private:
    struct Answer {
        const recording::CallRecord* recorded;
        bool setsError; // the call left a last-error code of its own
    };
    struct Sequence {
        std::vector<Answer> answers;
        std::size_t next = 0;
    };
    using Key = std::pair<recording::Function, uint32_t>;
    struct PendingWait {
        uint32_t card;
        bool aborted = false;
    };
    using Lock = std::unique_lock<std::mutex>;

    ReplayPosition& positionOf(std::optional<uint32_t> card);
    void diverge(std::optional<uint32_t> card, std::string what);
    // The next recorded answer of the key; the last one again, or none, past the end, which
    // is a divergence.
    const Answer* nextAnswer(const Key& key, std::optional<uint32_t> card);
    static CallOutcome outcomeOf(const Answer& answer);
    std::chrono::steady_clock::duration scaled(uint64_t recordedUs) const;

    const recording::Recording recording_;
    const std::string path_;
    const ReplaySpeed speed_;
    std::map<Key, Sequence> sequences_; // filled once, then read under mutex_
    std::map<uint32_t, Sequence> waits_;

    std::mutex mutex_; // protects the positions in sequences_ and waits_, and all below
    std::condition_variable waitEnded_;
    std::list<PendingWait*> pending_;
    std::map<std::optional<uint32_t>, ReplayPosition> positions_;
};

} // namespace simrack

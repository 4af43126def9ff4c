#pragma once
// The rack as a recording saw it (NORVAX_SIM_REPLAY): each call answers what the recorded call
// of the same function, for the same card or port, answered, in the order they were recorded.
// Each card answers its waits with the recorded outcomes in order, each once the recorded time
// from the wait's start has passed (divided by the speed), and AbortRequest ends a wait as
// always. A call the recording has no answer for gets a fixed one (docs/simulated-rack.md,
// "Replaying a recording") and counts as a divergence of its card.

#include "RecordingReader.h"
#include "protocol/FileAccess.h"
#include "simrack/description/RackDescription.h"
#include "simrack/model/RackModel.h"
#include "simrack/replay/AnswerList.h"
#include "simrack/replay/ReplayStatus.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace simrack {

// What a replayed QueryCardInfo answers; the out-values are the recorded call's, but for the
// name, which fits the caller's buffer.
struct ReplayedQuery {
    CallOutcome call;
    std::optional<recording::CallRecord> recorded; // none: nothing is written
    std::string name;      // the bytes for the caller's buffer, at most its size
    uint32_t nameSize = 0; // for the caller's size variable, when the recording has one
};

// The one line a program prints, before it exits with status 2, when the recording that
// NORVAX_SIM_REPLAY names fails to load with error.
std::string replayFileRefusal(const std::string& path, const std::exception& error);

class ReplayRack {
public:
    ReplayRack(recording::Recording recording, std::string path, ReplaySpeed speed);
    // The recording read line by line, every line checked: what stays in memory for each call
    // is its place in the file and its outcome; the rest is read again when it is answered.
    // A recording that does not hold throws RecordingError.
    static std::unique_ptr<ReplayRack> ofFile(const std::string& path, ReplaySpeed speed);
    ReplayRack(const ReplayRack&) = delete;
    ReplayRack& operator=(const ReplayRack&) = delete;

    CallOutcome getNumCards();
    // The name cut and terminated to fit a buffer smaller than the recorded one needs, as the
    // rack does; none for the recorded buffer's size.
    ReplayedQuery queryCardInfo(uint32_t card, std::optional<uint32_t> bufferSize = std::nullopt);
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
    using Answer = ReplayAnswer;
    struct Sequence {
        AnswerList answers;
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
    std::optional<Answer> nextAnswer(const Key& key, std::optional<uint32_t> card);
    static CallOutcome outcomeOf(const Answer& answer);
    ReplayRack(std::unique_ptr<protocol::FileReader> file, std::string path, ReplaySpeed speed);
    // Takes a call of the recording, in their order; finish once after the last.
    void add(const recording::CallRecord& call, uint64_t where, uint64_t lineNumber);
    Sequence& sequenceOf(std::map<Key, Sequence>& sequences, const Key& key);
    void finish();
    // The recorded call in full: held, or read again from the file.
    recording::CallRecord recordOf(const Answer& answer);
    // When a wait of so many recorded microseconds is due, from now; none when the scaled time
    // runs past any clock: the wait is pending until aborted.
    std::optional<std::chrono::steady_clock::time_point> dueAfter(uint64_t recordedUs) const;

    const recording::Recording recording_;
    const std::unique_ptr<protocol::FileReader> file_; // none: the recording is held
    const std::unique_ptr<SpillFile> spill_;           // with file_: where answers wait
    int version_ = recording::formatVersion;
    bool fileChangeTold_ = false;
    const std::string path_;
    const ReplaySpeed speed_;
    std::map<Key, Sequence> sequences_; // filled once, then read under mutex_
    std::map<uint32_t, Sequence> waits_;
    // What loading takes for the control channel's cards: the first GetNumCards that counted
    // some, and the first query of each card that reached it.
    uint32_t recordedCount_ = 0;
    std::map<uint32_t, CardDescription> firstQueries_;
    // While loading: the code each thread left, and each card's latest waits, put in the order
    // they began before they join the card's list.
    std::map<uint32_t, uint32_t> threadErrors_;
    std::map<uint32_t, std::vector<Answer>> waitsInOrder_;
    std::size_t ports_ = 0;

    std::mutex mutex_; // protects the positions in sequences_ and waits_, and all below
    std::condition_variable waitEnded_;
    std::list<PendingWait*> pending_;
    std::set<uint32_t> handingOver_; // cards whose watchdog hand-over no abort has ended yet
    std::map<std::optional<uint32_t>, ReplayPosition> positions_;
};

} // namespace simrack

#pragma once
// A replay's recorded answers for one function of one card (or port), in their order: a few in
// memory, the rest in a temporary file that the replay's lists share, so that what a long
// recording keeps in memory is bounded by the cards and ports it holds, not by its calls.

#include "RecordingFormat.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace simrack {

struct ReplayAnswer {
    uint64_t where;   // the call's index in the recording held, or its line's offset
    uint64_t startUs; // the order of a card's waits
    uint32_t result;
    uint32_t lastError;
    recording::Function function;
    bool setsError; // the call left a last-error code of its own
};

// A temporary file, gone with the process. When the system gives none, or a write fails, the
// answers stay in memory.
class SpillFile {
public:
    SpillFile();
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Where the answers went, or false when they could not be written.
    bool append(const std::vector<ReplayAnswer>& answers, uint64_t& offset);
    bool read(uint64_t offset, std::vector<ReplayAnswer>& answers, std::size_t count);

    // The answers every list holds in memory before it writes them: past the budget, a list
    // writes what it holds at its next answer.
    std::size_t held = 0;
    static constexpr std::size_t heldBudget = std::size_t{1} << 16;

private:
    std::FILE* file_;
    uint64_t size_ = 0;
    bool reading_ = false;
    bool failed_ = false;
};

class AnswerList {
public:
    static constexpr std::size_t chunkAnswers = 512;

    explicit AnswerList(SpillFile* spill = nullptr)
        : spill_(spill) {}
    void push_back(const ReplayAnswer& answer);
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // A copy: the list may read another piece of the file at its next call.
    ReplayAnswer at(std::size_t index);
    ReplayAnswer back() { return at(size_ - 1); }

private:
    struct Chunk {
        std::size_t first = 0; // the index of its first answer
        std::size_t count = 0;
        uint64_t offset = 0;
        std::vector<ReplayAnswer> held; // when the file could not take it
    };
    void writeTail();

    SpillFile* spill_;
    std::vector<Chunk> chunks_;
    std::vector<ReplayAnswer> tail_;
    std::vector<ReplayAnswer> cached_;
    std::size_t cachedChunk_ = static_cast<std::size_t>(-1);
    std::size_t size_ = 0;
};

} // namespace simrack

#include "simrack/replay/AnswerList.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace simrack {

SpillFile::SpillFile()
    : file_(std::tmpfile()) {}

SpillFile::~SpillFile() {
    if (file_)
        std::fclose(file_);
}

bool SpillFile::append(const std::vector<ReplayAnswer>& answers, uint64_t& offset) {
    const std::size_t bytes = answers.size() * sizeof(ReplayAnswer);
    // Offsets beyond what fseek takes everywhere (a long) stay in memory, as do the answers
    // after a write that failed: nothing is written at an unknown place.
    if (!file_ || reading_ || failed_ ||
        size_ + bytes > static_cast<uint64_t>(std::numeric_limits<long>::max()))
        return false;
    if (std::fwrite(answers.data(), 1, bytes, file_) != bytes) {
        failed_ = true;
        return false;
    }
    offset = size_;
    size_ += bytes;
    return true;
}

bool SpillFile::read(uint64_t offset, std::vector<ReplayAnswer>& answers, std::size_t count) {
    if (!file_)
        return false;
    reading_ = true;
    answers.resize(count);
    const std::size_t bytes = count * sizeof(ReplayAnswer);
    return std::fflush(file_) == 0 && std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(answers.data(), 1, bytes, file_) == bytes;
}

void AnswerList::push_back(const ReplayAnswer& answer) {
    tail_.push_back(answer);
    ++size_;
    if (!spill_)
        return;
    ++spill_->held;
    if (tail_.size() >= chunkAnswers || spill_->held > SpillFile::heldBudget)
        writeTail();
}

void AnswerList::writeTail() {
    Chunk chunk;
    chunk.first = size_ - tail_.size();
    chunk.count = tail_.size();
    spill_->held -= tail_.size();
    if (!spill_->append(tail_, chunk.offset))
        chunk.held = tail_;
    chunks_.push_back(std::move(chunk));
    tail_.clear();
}

ReplayAnswer AnswerList::at(std::size_t index) {
    const std::size_t tailFirst = size_ - tail_.size();
    if (index >= tailFirst)
        return tail_[index - tailFirst];
    const auto after = std::upper_bound(
        chunks_.begin(), chunks_.end(), index,
        [](std::size_t wanted, const Chunk& chunk) { return wanted < chunk.first; });
    const std::size_t number = static_cast<std::size_t>(after - chunks_.begin()) - 1;
    const Chunk& found = chunks_[number];
    if (!found.held.empty())
        return found.held[index - found.first];
    if (cachedChunk_ != number) {
        cachedChunk_ = static_cast<std::size_t>(-1);
        // Read back as it was written: should the system fail that, the call fails as one
        // whose rack failed inside.
        if (!spill_->read(found.offset, cached_, found.count))
            throw std::runtime_error("the replay's temporary file cannot be read back");
        cachedChunk_ = number;
    }
    return cached_[index - found.first];
}

} // namespace simrack

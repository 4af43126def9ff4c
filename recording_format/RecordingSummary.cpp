#include "RecordingSummary.h"

#include <algorithm>

namespace recording {

namespace {

// Longer first; of two as long, the earlier.
bool comesBefore(std::uint64_t lengthA, std::uint64_t orderA, std::uint64_t lengthB,
                 std::uint64_t orderB) {
    return lengthA != lengthB ? lengthA > lengthB : orderA < orderB;
}

} // namespace

SummaryBuilder::SummaryBuilder(std::size_t gapCount)
    : gapCount_(gapCount) {}

void SummaryBuilder::add(const CallRecord& call) {
    if (call.isBegin)
        return;
    const auto heapOrder = [](const KeptGap& a, const KeptGap& b) {
        return comesBefore(a.gap.lengthUs, a.order, b.gap.lengthUs, b.order);
    };
    const auto keepGap = [&](const InterruptGap& gap) {
        const KeptGap kept{gap, gapsSeen_++};
        if (gapCount_ == 0)
            return;
        if (gaps_.size() < gapCount_) {
            gaps_.push_back(kept);
            std::push_heap(gaps_.begin(), gaps_.end(), heapOrder);
        } else if (heapOrder(kept, gaps_.front())) {
            std::pop_heap(gaps_.begin(), gaps_.end(), heapOrder);
            gaps_.back() = kept;
            std::push_heap(gaps_.begin(), gaps_.end(), heapOrder);
        }
    };
    ++summary_.calls[static_cast<std::size_t>(call.function)];
    if (call.function == Function::GetNumCards)
        summary_.numCards = call.result;
    if (call.function == Function::QueryCardInfo) {
        RecordedCard& card = cards_[call.card()];
        card.card = call.card();
        card.queryError = call.result == 0 ? call.lastError : 0;
        if (call.result != 0) {
            card.answered = true;
            card.name = call.bytes.substr(0, call.bytes.find('\0'));
            card.base = call.base;
            card.deviceId.reset();
            if (call.hasDeviceId)
                card.deviceId = call.deviceId;
        }
    }
    if (isWait(call.function)) {
        RecordedCard& card = cards_[call.card()];
        card.card = call.card();
        const auto last = lastInterruptUs_.try_emplace(call.card(), call.startUs).first;
        if (call.result != 0) {
            ++card.interrupts;
            keepGap({call.card(), last->second, call.endUs - std::min(call.endUs, last->second)});
            last->second = call.endUs;
        } else if (call.lastError == 995) {
            ++card.aborted;
        } else {
            ++card.failed;
        }
    }
}

RecordingSummary SummaryBuilder::finish() {
    for (auto& [number, card] : cards_)
        summary_.cards.push_back(std::move(card));
    std::sort(gaps_.begin(), gaps_.end(), [](const KeptGap& a, const KeptGap& b) {
        return comesBefore(a.gap.lengthUs, a.order, b.gap.lengthUs, b.order);
    });
    for (const KeptGap& kept : gaps_)
        summary_.longestGaps.push_back(kept.gap);
    return std::move(summary_);
}

RecordingSummary summarise(const Recording& recording, std::size_t gapCount) {
    SummaryBuilder builder(gapCount);
    for (const CallRecord& call : recording.calls)
        builder.add(call);
    return builder.finish();
}

FileSummary summariseFile(const std::string& path, std::size_t gapCount) {
    RecordingStream stream = RecordingStream::ofFile(path);
    SummaryBuilder builder(gapCount);
    FileSummary summary;
    CallRecord call;
    while (stream.next(call)) {
        if (!call.isBegin) {
            ++summary.calls;
            builder.add(call);
        }
    }
    summary.header = stream.header();
    summary.end = stream.end();
    summary.summary = builder.finish();
    return summary;
}

} // namespace recording

#include "RecordingSummary.h"

#include <algorithm>

namespace recording {

RecordingSummary summarise(const Recording& recording, std::size_t gapCount) {
    RecordingSummary summary;
    std::map<std::uint32_t, RecordedCard> cards;
    // When each card's last interrupt came, or its first wait began.
    std::map<std::uint32_t, std::uint64_t> lastInterruptUs;
    std::vector<InterruptGap> gaps;
    for (const CallRecord& call : recording.calls) {
        ++summary.calls[static_cast<std::size_t>(call.function)];
        if (call.function == Function::GetNumCards)
            summary.numCards = call.result;
        if (call.function == Function::QueryCardInfo) {
            RecordedCard& card = cards[call.card()];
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
            RecordedCard& card = cards[call.card()];
            card.card = call.card();
            const auto last = lastInterruptUs.try_emplace(call.card(), call.startUs).first;
            if (call.result != 0) {
                ++card.interrupts;
                gaps.push_back(
                    {call.card(), last->second, call.endUs - std::min(call.endUs, last->second)});
                last->second = call.endUs;
            } else if (call.lastError == 995) {
                ++card.aborted;
            } else {
                ++card.failed;
            }
        }
    }
    for (auto& [number, card] : cards)
        summary.cards.push_back(std::move(card));
    std::stable_sort(gaps.begin(), gaps.end(), [](const InterruptGap& a, const InterruptGap& b) {
        return a.lengthUs > b.lengthUs;
    });
    gaps.resize(std::min(gaps.size(), gapCount));
    summary.longestGaps = std::move(gaps);
    return summary;
}

} // namespace recording

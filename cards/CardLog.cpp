// The only ways a card's log, change-of-state data and interrupt count change.

#include "app/MainUnit.h"

namespace {

// An index outside the table is a caller's fault; at() turns it into an error that the
// handler's guard shows, rather than a write past the table.
TCardData& cardAt(int32_t card) {
    return Cards.at(static_cast<std::size_t>(card));
}

} // namespace

void TMainForm::AddLog(int32_t card, const std::string& message) {
    std::string& log = cardAt(card).Log;
    log += message;
    log += "\r\n\r\n";
    if (card == CardCombo->currentIndex())
        CardComboChange(CardCombo);
}

void TMainForm::SetCOSData(int32_t card, const TCOSData& data) {
    // A copy of its own: the worker's buffer is written again by its next wait.
    cardAt(card).COSData = data;
    if (card == CardCombo->currentIndex())
        CardComboChange(CardCombo);
}

void TMainForm::CountIRQ(int32_t card) {
    // Unsigned, so the count wraps to 0 after 4294967295.
    ++cardAt(card).IRQCount;
    if (card == CardCombo->currentIndex())
        CardComboChange(CardCombo);
}

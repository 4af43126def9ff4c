/*
 * Plays the user by driving the window's own controls, one random action per act(). Clicks follow
 * whatever selection an earlier action left. Only actions that took effect are counted, since the
 * soak compares the detections started here with the starts found in the logs.
 */
#include "UserChaos.h"

#include "SoakRack.h"

#include "app/MainUnit.h"

namespace soak {

UserChaos::UserChaos(TMainForm& window, uint32_t seed)
    : window_(window)
    , random_(seed) {}

void UserChaos::select(int card) {
    if (window_.CardCombo->currentIndex() == card)
        return;
    // setCurrentIndex() alone does not emit activated, which Qt keeps for the user's own choice.
    window_.CardCombo->setCurrentIndex(card);
    // What the list does when the user picks an entry.
    emit window_.CardCombo->activated(card);
    ++figures_.selectionChanges;
}

bool UserChaos::click(QPushButton* button) {
    // isVisible() is also false while the window itself is not shown, so no click counts before
    // show().
    if (!button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

void UserChaos::act() {
    const int roll = std::uniform_int_distribution<int>(0, 99)(random_);
    if (roll < 20) {
        select(std::uniform_int_distribution<int>(0, cardCount - 1)(random_));
    } else if (roll < 42) {
        figures_.genericWorkersStarted += click(window_.GenIRQButton) ? 1 : 0;
    } else if (roll < 52) {
        figures_.cosWorkersStarted += click(window_.COSIRQButton) ? 1 : 0;
    } else if (roll < 75) {
        figures_.aborts += click(window_.AbortButton) ? 1 : 0;
    } else if (roll < 80) {
        figures_.watchdogTestsStarted += click(window_.GoWDGButton) ? 1 : 0;
    } else if (roll < 84) {
        figures_.watchdogTestsCancelled += click(window_.CancelWDGButton) ? 1 : 0;
    } else {
        // The remaining 16 rolls of 100 are shared evenly, about 4 for each button.
        QPushButton* const commands[] = {window_.WDGIRQButton, window_.TempButton,
                                         window_.StatusButton, window_.RebootButton};
        figures_.watchdogCommands +=
            click(commands[std::uniform_int_distribution<int>(0, 3)(random_)]) ? 1 : 0;
    }
}

} // namespace soak

#pragma once
// A window whose tests start interrupt workers: the user's clicks, interrupts raised while
// the window's events run, the card's log read back as messages, and the end of every worker
// a test started before its window goes, so that no report of one test reaches the window of
// the next.

#include "support/MainFormFixture.h"

#include <QPushButton>
#include <cstdint>
#include <string>
#include <vector>

class WorkerFixture : public MainFormFixture {
protected:
    void TearDown() override;

    // Clicks a button of the window with the selected card, as the user does.
    void click(QPushButton* button);
    // Selects card as the user does and clicks button.
    void clickFor(int card, QPushButton* button);
    // Runs events until card has a pending request; false after promptBound.
    bool awaitPending(int card);
    // Raises count interrupts on card, each once a wait takes it, while events run; returns
    // how many were taken.
    uint64_t raiseWhileRunningEvents(int card, uint64_t count);
    // Runs events until the card's log holds count messages after its introduction; false
    // after promptBound.
    bool awaitMessages(int card, std::size_t count);
    // The card's messages after its introduction text, oldest first; a log that breaks its
    // shape fails the test.
    std::vector<std::string> messages(int card) const;
};

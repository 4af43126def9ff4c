#pragma once
// A window over a rack with a generic card, a change-of-state card with one group and one with
// two, and a helper card for selection tests. Each test ends every worker it started before
// its window goes, so no report of one test reaches the window of the next.

#include "support/MainFormFixture.h"

#include <QPushButton>
#include <cstdint>
#include <string>
#include <vector>

class DetectionFixture : public MainFormFixture {
protected:
    static constexpr int generic = 0;
    static constexpr int cosOneGroup = 1;
    static constexpr int cosTwoGroups = 2;
    static constexpr int otherGeneric = 3;

    void SetUp() override;
    void TearDown() override;

    // Clicks a button of the window with the selected card, as the user does.
    void click(QPushButton* button);
    // Selects card and clicks button.
    void clickFor(int card, QPushButton* button);

    // Waits (running events) until card has a pending wait; false after a generous timeout.
    bool awaitWaiting(int card);
    // Raises count interrupts on card, each once the worker waits again, while the window's
    // events and the workers' reports run; returns how many a wait took.
    uint64_t raiseWhileRunningEvents(int card, uint64_t count);
    // Runs events until every worker started in this test has ended.
    bool awaitWorkersEnded();
    // Runs events until the card's log holds at least count messages since the test began.
    bool awaitMessages(int card, std::size_t count);

    // The messages appended to card's log since the test began, oldest first.
    std::vector<std::string> messages(int card) const;

    static std::string genericStart();
    static std::string cosStart();

private:
    std::vector<std::size_t> logStarts_;
    std::size_t threadsAtStart_ = 0;
};

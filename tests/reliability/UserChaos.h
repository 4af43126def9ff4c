#pragma once
// The user's side of the soak, on the main thread between the window's events: cards selected,
// detection started and aborted, watchdog commands and timing tests started and cancelled,
// each by the window's own controls, at random.

#include <cstdint>
#include <random>

class QPushButton;
class TMainForm;

namespace soak {

struct UserFigures {
    uint64_t selectionChanges = 0;
    uint64_t genericWorkersStarted = 0;
    uint64_t cosWorkersStarted = 0;
    uint64_t aborts = 0;
    uint64_t watchdogTestsStarted = 0;
    uint64_t watchdogTestsCancelled = 0;
    uint64_t watchdogCommands = 0;
};

class UserChaos {
public:
    UserChaos(TMainForm& window, uint32_t seed);

    // One action of the user.
    void act();
    // Selects card as the user does: the list's change event runs.
    void select(int card);
    // Clicks, if the user can see and use it; whether it did.
    bool click(QPushButton* button);

    const UserFigures& figures() const { return figures_; }

private:
    TMainForm& window_;
    std::mt19937 random_;
    UserFigures figures_;
};

} // namespace soak

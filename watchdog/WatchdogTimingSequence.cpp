// The timed watchdog test: start the selected card's watchdog, pet it three times a second
// apart, then poll until it times out. WDGTime holds the whole state: its Tag is the card
// under test, its handler and interval tell the phase.

#include "app/MainUnit.h"
#include "driver/NORVAX.h"
#include "driver/Ports.h"

#include <string>

namespace {

constexpr double watchdogTimeout = 2000.0;
constexpr double watchdogResetDuration = 1.0;
constexpr double timingFactor = 2.08333; // third argument of both settings
constexpr uint32_t petIntervalMs = 1000;
constexpr uint32_t pollIntervalMs = 100;
constexpr uint32_t pets = 3;

bool watchdogRunning(const TCardData& card) {
    return (InPortB(card.Base + NORVAX_WATCHDOG_STATUS_OFFSET) & NORVAX_WATCHDOG_RUNNING_BIT) != 0;
}

TCardData& cardUnderTest(int32_t tag) {
    return Cards.at(static_cast<std::size_t>(tag));
}

} // namespace

void TMainForm::GoWDGButtonClick(QObject*) {
    const int32_t card = CardCombo->currentIndex();
    const auto driverCard = static_cast<uint32_t>(card);
    WDGSetTimeout(driverCard, watchdogTimeout, timingFactor);
    WDGSetResetDuration(driverCard, watchdogResetDuration, timingFactor);
    WDGStart(driverCard);
    AddLog(card, "Watchdog timing started...");
    Cards.at(static_cast<std::size_t>(card)).PetCount = 0;
    // Together these leave a fresh countdown of one pet interval from now, whatever the timer
    // did before: a new handler restarts it, and so does a change of interval.
    WDGTime->Tag = card;
    WDGTime->SetOnTimer(BoundHandler(this, &TMainForm::WDGPetTimer));
    WDGTime->SetInterval(petIntervalMs);
    WDGTime->SetEnabled(true);
}

void TMainForm::WDGPetTimer(QObject*) {
    const int32_t tag = WDGTime->Tag;
    TCardData& card = cardUnderTest(tag);
    if (!watchdogRunning(card)) {
        AddLog(tag, "Watchdog timed out early!");
        WDGTime->SetEnabled(false);
        return;
    }
    ++card.PetCount;
    if (card.PetCount <= pets) {
        WDGPet(static_cast<uint32_t>(tag));
        AddLog(tag, "Petting watchdog, pet " + std::to_string(card.PetCount) + " of " +
                        std::to_string(pets) + "...");
    } else {
        AddLog(tag, "Waiting for timeout...");
        // The new handler restarts a pet interval, the new interval replaces it with a poll
        // interval: the first poll comes one poll interval after this tick.
        WDGTime->SetOnTimer(BoundHandler(this, &TMainForm::WDGWaitTimer));
        WDGTime->SetInterval(pollIntervalMs);
    }
}

void TMainForm::WDGWaitTimer(QObject*) {
    const int32_t tag = WDGTime->Tag;
    if (watchdogRunning(cardUnderTest(tag)))
        return;
    AddLog(tag, "Watchdog timed out.");
    WDGTime->SetEnabled(false);
}

void TMainForm::CancelWDGButtonClick(QObject*) {
    const int32_t card = CardCombo->currentIndex();
    WDGStop(static_cast<uint32_t>(card));
    WDGTime->SetEnabled(false);
    AddLog(card, "Watchdog timing cancelled.");
}

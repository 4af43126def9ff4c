/*
 * Drives the worker through the window's own button handlers and divides the interrupts taken by
 * the seconds that really passed. The calling thread runs the event loop throughout, in the
 * measurement as in the waits. Order matters: the inputs change and the flood is on before the
 * worker starts, and the flood is off before the worker is aborted.
 */
#include "WorkerFlood.h"

#include "CoreRoundTrip.h"
#include "EventLoopRun.h"
#include "ThreadPlacement.h"

#include "driver/NORVAX.h"

#include "simrack/control/RackControl.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace {

void select(TMainForm& window, uint32_t card) {
    window.CardCombo->setCurrentIndex(static_cast<int>(card));
    window.CardComboChange(window.CardCombo);
}

uint64_t taken(uint32_t card) {
    return simrack::cardState(card).taken;
}

// Changes a change-of-state card's inputs every fraction of a millisecond, so that the data
// the worker reports, and the view shows, keeps changing during the flood.
class InputChanger {
public:
    explicit InputChanger(uint32_t card)
        : thread_([this, card] {
            uint8_t value = 0;
            while (!stop_) {
                ++value;
                simrack::setInputs(card, {value, 0xFF, 0x3C, 0x01, value, 0x03});
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }) {}
    ~InputChanger() {
        stop_ = true;
        thread_.join();
    }

private:
    // Declared before the thread, so that it is initialised when the thread's loop first reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

double workerRate(TMainForm& window, uint32_t card, bool selected, uint32_t otherCard,
                  int durationMs, std::string* placement) {
    const bool isCos = Cards[card].COSGroups != 0;
    std::optional<InputChanger> changer;
    if (isCos)
        changer.emplace(card);
    simrack::setFlood(card, true);
    select(window, card);
    if (isCos)
        window.COSIRQButtonClick(nullptr);
    else
        window.GenIRQButtonClick(nullptr);
    if (!selected)
        select(window, otherCard);
    runEventsFor(50); // warm up
    std::optional<ThreadPlacement> seen;
    if (placement)
        seen.emplace();
    const uint64_t before = taken(card);
    const double seconds = runEventsFor(durationMs);
    const uint64_t done = taken(card) - before;
    if (placement)
        *placement = seen->stop();

    changer.reset();
    simrack::setFlood(card, false);
    // With the flood off, the worker uses up what is left and then waits; only then is there a
    // pending request for the abort to end.
    while (simrack::cardState(card).pending == simrack::PendingRequest::None)
        runEventsFor(1);
    // Read before the abort, so that the end report, whenever it comes, makes the log longer than
    // this and ends the loop below.
    const std::size_t logBefore = Cards[card].Log.size();
    AbortRequest(card);
    while (Cards[card].Log.size() == logBefore)
        runEventsFor(1); // the end report
    // The cores are known since stop() above. On one shared core there is no round trip to
    // measure, and the text stays without one.
    if (placement && seen->mainCore() != seen->workerCore()) {
        // Once the worker has ended, so that nothing else competes for the two cores.
        const std::optional<double> roundTrip =
            coreRoundTripNs(seen->mainCore(), seen->workerCore());
        *placement += roundTrip ? ", their cores' round trip " +
                                      std::to_string(std::lround(*roundTrip)) + " ns"
                                : std::string(", their cores' round trip not measured");
    }
    return static_cast<double>(done) / seconds;
}

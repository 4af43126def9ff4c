// The sample under the load of the memory benchmark: the program as norvax-sample runs it,
// with, before its window is first shown, a generic worker waiting on each of the first 64
// cards and every card's log grown to 1 MiB by the messages the commands write.
//
// The rack comes from NORVAX_SIM_RACK as for the program; it needs at least 64 cards.

#include "app/MainUnit.h"
#include "app/ProgramRun.h"
#include "harness/LogMessages.h"
#include "harness/MainFormTestAccess.h"
#include "platform/MainThreadHandover.h"
#include "simrack/control/RackControl.h"

#include <QApplication>
#include <cstdio>
#include <string>

namespace {

constexpr std::size_t waitingWorkers = 64;
constexpr std::size_t logBytes = std::size_t{1} << 20;

void select(TMainForm& window, std::size_t card) {
    window.CardCombo->setCurrentIndex(static_cast<int>(card));
    window.CardComboChange(window.CardCombo);
}

void growLog(TMainForm& window, std::size_t card) {
    const auto& messages = logmessages::typicalMessages();
    for (std::size_t m = 0; Cards[card].Log.size() < logBytes; ++m)
        MainFormTestAccess::AddLog(window, static_cast<int32_t>(card),
                                   messages[m % messages.size()]);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    MainThreadHandover::open();
    auto* window = new TMainForm;
    if (Cards.size() < waitingWorkers) {
        std::fprintf(stderr, "loaded_sample: the rack needs at least %zu cards\n", waitingWorkers);
        return 2;
    }

    for (std::size_t card = 0; card < waitingWorkers; ++card) {
        select(*window, card);
        window->GenIRQButtonClick(nullptr);
        if (!simrack::awaitPendingRequest(static_cast<uint32_t>(card), 10000)) {
            std::fprintf(stderr, "loaded_sample: no worker waits on card %zu\n", card);
            return 2;
        }
    }
    for (std::size_t card = 0; card < Cards.size(); ++card)
        growLog(*window, card);
    select(*window, 0);

    return runUntilClosed(application, window);
}

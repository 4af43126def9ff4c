// A bounded soak of the window over 16 cards: workers started and aborted at random, interrupt
// floods, input changes, driver faults, selection changes, watchdog tests started and
// cancelled, all at once. Once the load stops and every worker has ended, every card's count
// must equal the interrupts the rack handed to generic workers' waits and every log must keep
// its shape. Then the window is closed under full load as the program closes it, and the
// process must end with 0 within 2 s. Prints its figures; NORVAX_SOAK_SECONDS sets the time
// under load (20 s), NORVAX_SOAK_SEED the seed (else a random one, printed).

#include "RackChaos.h"
#include "SoakCheck.h"
#include "SoakRack.h"
#include "UserChaos.h"

#include "app/MainUnit.h"
#include "app/ProgramRun.h"
#include "platform/HandlerGuard.h"
#include "platform/MainThreadHandover.h"
#include "simrack/control/RackControl.h"
#include "support/Workers.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto userActionInterval = 2ms;
constexpr auto drainTimeout = 20s;
// The close of the real program must end it within this time, whatever runs.
constexpr auto closeDeadline = 2s;

uint32_t settingOr(const char* name, uint32_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : fallback;
}

// Runs the window's events for duration while step runs every interval; step may end it early
// by returning false.
template <typename Step>
void runEventsWhile(std::chrono::milliseconds duration, std::chrono::milliseconds interval,
                    Step step) {
    QEventLoop loop;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        if (!step())
            loop.quit();
    });
    ticks.start(interval);
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Ends what the load left running: floods and the watchdog test stop, and every pending
// request is aborted until every worker has reported its end.
bool drain(TMainForm& window, soak::UserChaos& user) {
    user.select(static_cast<int>(soak::watchdogCards().front()));
    user.click(window.CancelWDGButton);
    return workers::endEveryWorker(drainTimeout);
}

// The state the close meets: a worker on every card, half of them flooding, a watchdog test
// ticking.
void loadForTheClose(TMainForm& window, soak::UserChaos& user) {
    for (uint32_t card = 0; card < soak::cardCount; ++card) {
        user.select(static_cast<int>(card));
        user.click(window.GenIRQButton);
        if (card % 2 == 0)
            simrack::setFlood(card, true);
    }
    user.select(static_cast<int>(soak::watchdogCards().back()));
    user.click(window.GoWDGButton);
}

void startCloseDeadline() {
    std::thread([] {
        std::this_thread::sleep_for(closeDeadline);
        std::fputs("soak: FAULT: the process did not end within 2 s of the close request\n",
                   stderr);
        std::fflush(stderr);
        std::_Exit(3);
    }).detach();
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MainThreadHandover::open();
    const uint32_t seed = settingOr("NORVAX_SOAK_SEED", std::random_device()());
    const std::chrono::seconds loadTime(settingOr("NORVAX_SOAK_SECONDS", 20));
    std::printf("soak: seed %u, %lld s of load on %u cards\n", seed,
                static_cast<long long>(loadTime.count()), soak::cardCount);
    std::fflush(stdout);

    std::vector<std::string> faults;
    // No handler may fail; the standard error box would also stop the soak.
    HandlerGuard::setErrorBox([&faults](const QString& message) {
        faults.push_back("an error escaped a handler: " + message.toStdString());
    });
    simrack::installRack(soak::rack());
    auto* window = new TMainForm;
    window->show();
    soak::UserChaos user(*window, seed);

    soak::RackChaos rack(seed + 1);
    runEventsWhile(loadTime, userActionInterval, [&user] {
        user.act();
        return true;
    });
    rack.stop();
    if (!drain(*window, user))
        faults.push_back("workers still ran or requests were pending 20 s after the load");

    const soak::CheckOutcome outcome = soak::checkCards();
    faults.insert(faults.end(), outcome.faults.begin(), outcome.faults.end());
    const soak::UserFigures& users = user.figures();
    const uint64_t clicked = users.genericWorkersStarted + users.cosWorkersStarted;
    if (outcome.figures.workersStarted != clicked)
        faults.push_back(std::to_string(clicked) + " detections started, but the logs show " +
                         std::to_string(outcome.figures.workersStarted));

    const soak::CardFigures& cards = outcome.figures;
    const soak::RackChaosFigures& raised = rack.figures();
    std::printf("soak: interrupts delivered: %llu counted by generic workers, %llu "
                "change-of-state updates, %llu handled by watchdog requests\n",
                static_cast<unsigned long long>(cards.irqsCounted),
                static_cast<unsigned long long>(cards.cosUpdates),
                static_cast<unsigned long long>(cards.watchdogIrqs));
    std::printf("soak: workers started: %llu (%llu generic, %llu change-of-state), %llu ended\n",
                static_cast<unsigned long long>(cards.workersStarted),
                static_cast<unsigned long long>(users.genericWorkersStarted),
                static_cast<unsigned long long>(users.cosWorkersStarted),
                static_cast<unsigned long long>(cards.workersEnded));
    std::printf("soak: messages logged: %llu\n", static_cast<unsigned long long>(cards.messages));
    std::printf("soak: user: %llu selection changes, %llu aborts, %llu watchdog tests started, "
                "%llu cancelled, %llu other watchdog commands\n",
                static_cast<unsigned long long>(users.selectionChanges),
                static_cast<unsigned long long>(users.aborts),
                static_cast<unsigned long long>(users.watchdogTestsStarted),
                static_cast<unsigned long long>(users.watchdogTestsCancelled),
                static_cast<unsigned long long>(users.watchdogCommands));
    std::printf("soak: rack: %llu interrupts raised, %llu input changes, %llu floods, %llu "
                "failed waits, %llu watchdog expiries\n",
                static_cast<unsigned long long>(raised.interruptsRaised),
                static_cast<unsigned long long>(raised.inputChanges),
                static_cast<unsigned long long>(raised.floods),
                static_cast<unsigned long long>(raised.failedWaits),
                static_cast<unsigned long long>(raised.watchdogExpiries));
    for (const std::string& fault : faults)
        std::printf("soak: FAULT: %s\n", fault.c_str());

    loadForTheClose(*window, user);
    QTimer::singleShot(100ms, window, [window] {
        std::printf("soak: closing under load\n");
        std::fflush(stdout);
        startCloseDeadline();
        window->close();
    });
    application.exec();
    closeDown(window);
    std::printf("soak: %s\n", faults.empty() ? "passed" : "FAILED");
    std::fflush(stdout);
    return faults.empty() ? 0 : 1;
}

// Interrupts per second that one worker delivers into its card's record, with its card
// selected (every report refreshes the view) and not selected, for a generic and a
// change-of-state worker, against the yardstick measured in the same run: one thread doing Qt's
// blocking queued call of an empty operation, and beside it one doing the program's own bare
// hand-over of one. The card floods: every wait is satisfied at once, so the
// worker runs as fast as its reports let it; a change-of-state card's inputs keep changing.
// The cases with the card selected are measured once more with assistive technology active
// (a second run of this program on X with an accessibility bus and a listener).
//
// The window is on a private X display, as a user runs it, so that a selected card's refresh
// paints through an X server on the same cores. Runs once per placement on 1, 2, half and all
// of the cores (support/Placements.h), and ends with a table of every case's share of Qt's
// rate on each. The watched card (one generic worker, its card selected) has targets of its
// own: its rate at least Qt's on one core and 1.5 times Qt's on more, and its runs within 20%
// of one another; each of its runs is shown with where the scheduler put the main thread and
// the worker, and how long their two cores take to pass a cache line to and fro, which its
// rate follows on a machine whose cores are not all equally near (docs/performance.md).
//
//   irq_rate_bench [seconds per run, default 1] [runs per case, default 5] [--cores=1,2,all]

#include "app/MainUnit.h"
#include "driver/NORVAX.h"
#include "platform/MainThreadHandover.h"
#include "simrack/control/RackControl.h"
#include "support/AssistiveTechnology.h"
#include "support/BareHandovers.h"
#include "support/EventLoopRun.h"
#include "support/Placements.h"
#include "support/PrivateDisplay.h"
#include "support/Statistics.h"
#include "support/WorkerFlood.h"

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t genericCard = 0;
constexpr uint32_t cosCard = 1;
constexpr uint32_t idleCard = 2;

simrack::RackDescription benchRack() {
    simrack::RackDescription rack;
    simrack::CardDescription generic;
    generic.name = "Generic";
    generic.deviceId = 0x1234;
    generic.base = 0x300;
    simrack::CardDescription cos = generic;
    cos.name = "COS";
    cos.deviceId = 0x1A40; // two groups
    cos.base = 0x320;
    cos.inputs = {0x0A, 0xFF, 0x3C, 0x01, 0x02, 0x03};
    simrack::CardDescription idle = generic;
    idle.name = "Idle";
    idle.base = 0x340;
    rack.cards = {generic, cos, idle};
    return rack;
}

double bareRate(BareHandovers::Through through, int durationMs) {
    BareHandovers bare(1, through);
    runEventsFor(50); // warm up
    const uint64_t before = bare.handedOver();
    const double seconds = runEventsFor(durationMs);
    return static_cast<double>(bare.handedOver() - before) / seconds;
}

struct Case {
    const char* name;
    uint32_t card;
    bool selected;
    double target; // share of the rate of Qt's blocking queued call
};

// The watched card: targets of its own, without assistive technology, and a target for its
// runs' spread; each run is shown.
constexpr std::string_view watchedCase = "generic, card selected";
bool isWatched(const Case& c) {
    return c.name == watchedCase;
}

constexpr double watchedTargetOnOneCore = 1.00;
constexpr double watchedTargetOnCores = 1.50;

// The most the watched card's fastest run may be above its slowest.
constexpr double spreadTarget = 0.20;

double spreadOf(const std::vector<double>& rates) {
    const auto [lowest, highest] = std::minmax_element(rates.begin(), rates.end());
    return *lowest > 0 ? *highest / *lowest - 1 : 0;
}

// The cases with the card selected once more, with assistive technology active, as rows of
// the table against the yardstick of their own run; whether each met its target.
bool printAssistedCases(int argc, char* argv[], const Case* cases, std::size_t caseCount) {
    const std::vector<AssistedRate> assisted =
        measureThisProgramWithAssistiveTechnology(argc, argv);
    if (assisted.empty())
        return false;
    std::printf("with assistive technology active (X, accessibility bus, a listener of every "
                "change):\n");
    bool allMet = true;
    for (const AssistedRate& rate : assisted) {
        double target = 0;
        for (std::size_t c = 0; c < caseCount; ++c)
            if (rate.name == cases[c].name)
                target = cases[c].target;
        const double share = rate.perSecond / rate.yardstickPerSecond;
        const bool met = share >= target;
        allMet = allMet && met;
        std::printf("%-38s %14.0f %8.0f%% %7.0f%%%s   (Qt's %.0f/s; %llu announcements heard)\n",
                    rate.name.c_str(), rate.perSecond, 100 * share, 100 * target,
                    met ? "" : "  MISSED", rate.yardstickPerSecond,
                    static_cast<unsigned long long>(rate.announcementsHeard));
    }
    return allMet;
}

// The assisted run: the cases with the card selected, and the yardstick, interleaved; each
// case's rate is printed for the first run's table.
int runAssisted(TMainForm& window, const Case* cases, std::size_t caseCount, int durationMs,
                int runs) {
    if (!startListening()) {
        std::fprintf(stderr, "irq_rate_bench: Qt's accessibility did not become active\n");
        return 2;
    }
    std::vector<double> qt;
    std::vector<std::vector<double>> rates(caseCount);
    std::vector<std::uint64_t> heard(caseCount, 0);
    for (int run = 0; run < runs; ++run) {
        qt.push_back(bareRate(BareHandovers::Through::QtBlockingQueued, durationMs));
        for (std::size_t c = 0; c < caseCount; ++c) {
            if (!cases[c].selected)
                continue;
            const std::uint64_t before = announcementsHeard();
            rates[c].push_back(workerRate(window, cases[c].card, true, idleCard, durationMs));
            heard[c] += announcementsHeard() - before;
        }
    }
    for (std::size_t c = 0; c < caseCount; ++c)
        if (cases[c].selected)
            reportAssistedRate({cases[c].name, median(rates[c]), median(qt), heard[c]});
    return 0;
}

// The first run's closing table: a row per case, a column per placement, from the rows
// "share", case, share of Qt's, target that each placement's run reported.
void printPlacementsTable(const std::vector<PlacedRun>& runs) {
    std::printf("=== every placement: of Qt's blocking queued call on the same cores in the same "
                "run ===\n%-38s",
                "cores");
    for (const PlacedRun& run : runs)
        std::printf(" %10zu", run.placement.cpus.size());
    std::printf("   target\n");
    if (runs.empty())
        return;
    for (const std::vector<std::string>& caseRow : runs.front().rows) {
        if (caseRow.size() != 4 || caseRow[0] != "share")
            continue;
        std::printf("%-38s", caseRow[1].c_str());
        for (const PlacedRun& run : runs) {
            std::string share = "-";
            for (const std::vector<std::string>& row : run.rows)
                if (row.size() == 4 && row[0] == "share" && row[1] == caseRow[1])
                    share = row[2] + "%" +
                            (std::atof(row[2].c_str()) < std::atof(row[3].c_str()) ? "!" : " ");
            std::printf(" %10s", share.c_str());
        }
        // A target that differs by placement shows as the first run's.
        std::printf("   %s%s\n", caseRow[3].empty() ? "" : caseRow[3].c_str(),
                    caseRow[3].empty() ? "" : "%");
    }
    for (const std::vector<std::string>& spreadRow : runs.front().rows) {
        if (spreadRow.size() != 4 || spreadRow[0] != "spread")
            continue;
        std::printf("%-38s", ("spread of runs, " + spreadRow[1]).substr(0, 38).c_str());
        for (const PlacedRun& run : runs) {
            std::string spread = "-";
            for (const std::vector<std::string>& row : run.rows)
                if (row.size() == 4 && row[0] == "spread" && row[1] == spreadRow[1])
                    spread = row[2] + "%" +
                             (std::atof(row[2].c_str()) > std::atof(row[3].c_str()) ? "!" : " ");
            std::printf(" %10s", spread.c_str());
        }
        std::printf("   at most %s%%\n", spreadRow[3].c_str());
    }
    std::printf("(! marks a missed target)\n");
}

std::string percent(double share) {
    return std::to_string(static_cast<int>(std::lround(100 * share)));
}

} // namespace

int main(int argc, char* argv[]) try {
    const bool placed = pinIfPlaced();
    const PlacedCommand command = parsePlacedCommand(argc, argv);
    if (!placed && !isAssistedRun())
        return runEveryPlacement(argc, argv, command, printPlacementsTable);
    const auto [durationMs, runs] = runLengthOf(command.arguments, 5);
    // The assisted run has a display of its own already.
    std::unique_ptr<XvfbDisplay> display;
    if (!isAssistedRun())
        display = startPrivateDisplay(argc, argv);
    QApplication application(argc, argv);
    MainThreadHandover::open();
    simrack::installRack(benchRack());
    auto* window = new TMainForm;
    window->show();
    runEventsFor(100);

    const Case cases[] = {
        {"generic, card not selected", genericCard, false, 0.90},
        {"generic, card selected", genericCard, true, 0.80},
        {"change-of-state, card not selected", cosCard, false, 0.80},
        {"change-of-state, card selected", cosCard, true, 0.70},
    };
    const bool severalCores = placedCoreCount() > 1;
    if (isAssistedRun()) {
        const int result = runAssisted(*window, cases, std::size(cases), durationMs, runs);
        window->close();
        MainThreadHandover::close();
        delete window;
        Cards.clear();
        return result;
    }
    std::vector<double> qt;
    std::vector<double> bare;
    std::vector<std::vector<double>> rates(std::size(cases));
    std::vector<std::string> watchedPlacements;
    // Interleaved, so that the yardstick and each case see the same machine load.
    for (int run = 0; run < runs; ++run) {
        qt.push_back(bareRate(BareHandovers::Through::QtBlockingQueued, durationMs));
        bare.push_back(bareRate(BareHandovers::Through::ProgramHandover, durationMs));
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            std::string placement;
            rates[c].push_back(workerRate(*window, cases[c].card, cases[c].selected, idleCard,
                                          durationMs, isWatched(cases[c]) ? &placement : nullptr));
            if (isWatched(cases[c]))
                watchedPlacements.push_back(placement);
        }
    }

    const double qtMedian = median(qt);
    bool allMet = true;
    std::printf("%-38s %14s %9s %8s %8s\n", "case (median of runs)", "per second", "of Qt's",
                "target", "spread");
    std::printf("%-38s %14.0f %8.0f%% %8s\n", "Qt's blocking queued call, empty", qtMedian, 100.0,
                "");
    std::printf("%-38s %14.0f %8.0f%% %8s\n", "bare hand-over of an empty operation", median(bare),
                100 * median(bare) / qtMedian, "");
    reportPlacementRow({"share", "bare hand-over", percent(median(bare) / qtMedian), ""});
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const double rate = median(rates[c]);
        const double share = rate / qtMedian;
        const double target = !isWatched(cases[c]) ? cases[c].target
                              : severalCores       ? watchedTargetOnCores
                                                   : watchedTargetOnOneCore;
        const double spread = spreadOf(rates[c]);
        const bool met = share >= target && (!isWatched(cases[c]) || spread <= spreadTarget);
        allMet = allMet && met;
        std::printf("%-38s %14.0f %8.0f%% %7.0f%% %7.0f%%%s\n", cases[c].name, rate, 100 * share,
                    100 * target, 100 * spread, met ? "" : "  MISSED");
        reportPlacementRow({"share", cases[c].name, percent(share), percent(target)});
        if (!isWatched(cases[c]))
            continue;
        reportPlacementRow({"spread", cases[c].name, percent(spread), percent(spreadTarget)});
        std::printf("  its runs (at most %.0f%% apart), of Qt's in the same run:\n",
                    100 * spreadTarget);
        for (std::size_t run = 0; run < rates[c].size(); ++run)
            std::printf("    %10.0f/s %6.0f%%   %s\n", rates[c][run], 100 * rates[c][run] / qt[run],
                        watchedPlacements[run].c_str());
    }

    allMet = printAssistedCases(argc, argv, cases, std::size(cases)) && allMet;

    window->close();
    MainThreadHandover::close();
    delete window;
    Cards.clear();
    return allMet ? 0 : 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "irq_rate_bench: %s\n", error.what());
    return 2;
}

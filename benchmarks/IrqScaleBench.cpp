// Interrupt delivery at scale: 1, 16 and 64 generic workers on as many cards, every card
// raising its next interrupt as soon as its worker waits again (the rack's flood), and the
// interrupts per second delivered into the cards' IRQCount, against the yardstick of as many
// threads doing Qt's blocking queued call of an empty operation, and beside it as many doing
// the program's own bare hand-over of one, measured in the same run, interleaved. After each
// flood the count of every card must equal the interrupts the rack handed to its waits.
//
// During every measurement the window is clicked through the X server ("Abort IRQ Detect"
// on a card without a worker, which only logs that there is nothing to abort) and a timer
// ticks; their delays show whether the window still answers within one round of the
// workers' reports. Runs on a private X display of its own. The deliveries are measured
// once more with assistive technology active (a second run of this program with an
// accessibility bus and a listener of every change). Then 16 workers wait on cards that raise
// nothing, and the processor time the program takes meanwhile is read from /proc/self/stat.
//
// Runs once per placement on 1, 2, half and all of the cores (support/Placements.h), each
// with its own targets against Qt's call on the same cores, and ends with a table of them all.
//
//   irq_scale_bench [seconds per run, default 1] [rounds, default 3] [--cores=1,2,all]

#include "app/MainUnit.h"
#include "driver/NORVAX.h"
#include "platform/MainThreadHandover.h"
#include "simrack/control/RackControl.h"
#include "support/AssistiveTechnology.h"
#include "support/BareHandovers.h"
#include "support/BenchRacks.h"
#include "support/ClickProbe.h"
#include "support/EventLoopRun.h"
#include "support/Placements.h"
#include "support/PrivateDisplay.h"
#include "support/ProcessCpu.h"
#include "support/Statistics.h"
#include "support/TickProbe.h"

#include <QApplication>
#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int widths[] = {1, 16, 64};
// Interrupts into IRQCount, as a share of Qt's blocking queued calls, at each width: on one
// core the hand-over can only save switches, on more it can also save wake-ups.
constexpr double shareTargetsOnOneCore[] = {1.00, 1.00, 1.00};
constexpr double shareTargetsOnMoreCores[] = {3.00, 1.50, 1.50};
const double* shareTargetsOn(int cores) {
    return cores == 1 ? shareTargetsOnOneCore : shareTargetsOnMoreCores;
}
constexpr int maxWidth = 64;
constexpr int idleCard = maxWidth; // selected throughout; no worker waits on it
constexpr int clickGapMs = 40;
constexpr int tickIntervalMs = 10;
constexpr int warmUpMs = 50;
// A click is two window events, press and release, that arrive together; the press may wait
// for the round of reports already queued (one per worker) and the release for one more.
// Judged on 95% of the clicks: now and then the machine's load holds up the program's thread
// that reads the X connection, bare hand-overs alike.
constexpr double clickRoundsLimit = 2;
// No click later than one frame of a 60 Hz display.
constexpr double clickMsLimit = 16;
constexpr int idleWidth = 16;
constexpr int idleDurationMs = 5000;
// Of one core, while idleWidth workers wait for interrupts that do not come.
constexpr double idleShareLimit = 0.01;

// What one measurement gives.
struct Measurement {
    double perSecond = 0;
    std::vector<ClickProbe::Answer> clicks;
    std::vector<double> tickLatenessMs;
};

// The click and tick probes of one measurement, and the time it takes.
Measurement measure(ClickProbe& clicks, TickProbe& ticks,
                    const std::function<uint64_t()>& delivered, int durationMs) {
    runEventsFor(warmUpMs);
    clicks.start();
    ticks.start();
    const uint64_t before = delivered();
    const double seconds = runEventsFor(durationMs);
    const uint64_t after = delivered();
    clicks.stop();
    ticks.stop();
    return {static_cast<double>(after - before) / seconds, clicks.takeAnswers(),
            ticks.takeLatenessMs()};
}

uint64_t deliveredIntoCounts(int width) {
    uint64_t sum = 0;
    for (int card = 0; card < width; ++card)
        sum += Cards[static_cast<std::size_t>(card)].IRQCount;
    return sum;
}

void select(TMainForm& window, int card) {
    window.CardCombo->setCurrentIndex(card);
    window.CardComboChange(window.CardCombo);
}

// A generic worker on each of the first width cards, started the way the user starts it;
// then a card without a worker is selected.
void startWorkers(TMainForm& window, int width, bool flood) {
    for (int card = 0; card < width; ++card) {
        simrack::setFlood(static_cast<uint32_t>(card), flood);
        select(window, card);
        window.GenIRQButtonClick(nullptr);
    }
    select(window, idleCard);
}

// A worker waiting again has had its last report run.
bool allWaiting(int width) {
    for (int card = 0; card < width; ++card)
        if (simrack::cardState(static_cast<uint32_t>(card)).pending !=
            simrack::PendingRequest::Wait)
            return false;
    return true;
}

// Ends the workers of the first width cards the way the user does, and waits for their end
// reports.
void endWorkers(int width) {
    std::vector<std::size_t> logSizes;
    for (int card = 0; card < width; ++card) {
        logSizes.push_back(Cards[static_cast<std::size_t>(card)].Log.size());
        AbortRequest(static_cast<uint32_t>(card));
    }
    runEventsUntil(
        [&logSizes] {
            for (std::size_t card = 0; card < logSizes.size(); ++card)
                if (Cards[card].Log.size() == logSizes[card])
                    return false; // its end report has not run yet
            return true;
        },
        60000);
}

// Floods width cards, each with a generic worker, then stops the flood, checks that every
// interrupt taken reached its card's count, and ends the workers.
Measurement floodWorkers(TMainForm& window, ClickProbe& clicks, TickProbe& ticks, int width,
                         int durationMs, bool& noneMissing) {
    startWorkers(window, width, true);
    Measurement result = measure(
        clicks, ticks, [width] { return deliveredIntoCounts(width); }, durationMs);

    for (int card = 0; card < width; ++card)
        simrack::setFlood(static_cast<uint32_t>(card), false);
    noneMissing = runEventsUntil([width] { return allWaiting(width); }, 60000);
    for (int card = 0; card < width; ++card)
        noneMissing =
            noneMissing &&
            Cards[static_cast<std::size_t>(card)].IRQCount ==
                static_cast<uint32_t>(simrack::cardState(static_cast<uint32_t>(card)).takenByWaits);
    endWorkers(width);
    return result;
}

// The share of one core that the program takes while idleWidth workers wait on cards that
// raise nothing.
double idleShare(TMainForm& window) {
    startWorkers(window, idleWidth, false);
    runEventsUntil([] { return allWaiting(idleWidth); }, 60000);
    runEventsFor(200); // the view's repaints after the start messages
    const double before = processCpuSeconds();
    const double seconds = runEventsFor(idleDurationMs);
    const double share = (processCpuSeconds() - before) / seconds;
    endWorkers(idleWidth);
    return share;
}

struct Row {
    std::vector<double> perSecond;
    std::vector<double> clickMs;
    std::vector<double> clickRounds; // hand-overs between click and answer, per thread
    std::vector<double> tickLateMs;

    void add(const Measurement& m, int width) {
        perSecond.push_back(m.perSecond);
        for (const ClickProbe::Answer& answer : m.clicks) {
            clickMs.push_back(answer.latencyMs);
            clickRounds.push_back(static_cast<double>(answer.handoversBetween) / width);
        }
        tickLateMs.insert(tickLateMs.end(), m.tickLatenessMs.begin(), m.tickLatenessMs.end());
    }
};

// Median, 95th percentile and maximum, or dashes for no values.
std::string spread(const std::vector<double>& values) {
    char text[64] = " -      -      -";
    if (!values.empty())
        std::snprintf(text, sizeof text, "%6.2f %6.2f %6.2f", median(values),
                      quantile(values, 0.95), quantile(values, 1.0));
    return text;
}

void printResponse(const std::string& name, const Row& row) {
    std::printf("%-14s %5zu  %s   %s   %s\n", name.c_str(), row.clickMs.size(),
                spread(row.clickMs).c_str(), spread(row.clickRounds).c_str(),
                spread(row.tickLateMs).c_str());
}

// The deliveries once more with assistive technology active, as rows against the yardstick
// of their own run; whether each width met the target.
bool printAssistedWidths(int argc, char* argv[], const double* shareTargets) {
    std::printf("\n");
    const std::vector<AssistedRate> assisted =
        measureThisProgramWithAssistiveTechnology(argc, argv);
    if (assisted.empty())
        return false;
    std::printf("with assistive technology active (accessibility bus, a listener of every "
                "change; %llu announcements heard):\n",
                static_cast<unsigned long long>(assisted.back().announcementsHeard));
    std::printf("%-10s %16s %16s %9s %8s\n", "threads", "Qt's call/s", "IRQCount/s", "of Qt's",
                "target");
    bool allMet = true;
    for (std::size_t w = 0; w < assisted.size() && w < std::size(widths); ++w) {
        const AssistedRate& rate = assisted[w];
        const double shareTarget = shareTargets[w];
        const double share = rate.perSecond / rate.yardstickPerSecond;
        const bool met = share >= shareTarget;
        allMet = allMet && met;
        std::printf("%-10s %16.0f %16.0f %8.0f%% %7.0f%%%s\n", rate.name.c_str(),
                    rate.yardstickPerSecond, rate.perSecond, 100 * share, 100 * shareTarget,
                    met ? "" : "  MISSED");
    }
    return allMet;
}

std::string number(double value, int decimals = 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Rounds at the 95th percentile and at most, and the slowest click in milliseconds.
std::vector<std::string> clickFields(const Row& row) {
    if (row.clickRounds.empty())
        return {"-", "-", "-"};
    return {number(quantile(row.clickRounds, 0.95), 1), number(quantile(row.clickRounds, 1.0), 1),
            number(quantile(row.clickMs, 1.0), 1)};
}

// The first run's closing table, from the rows that the placements' runs reported: per width
// "rate", Qt's call/s, IRQCount/s, target; "clicks", Qt's and the workers' clickFields at 16
// workers; "idle", the share of a core.
void printPlacementsTable(const std::vector<PlacedRun>& runs) {
    std::printf("=== every placement: interrupts into IRQCount per second, as a share of Qt's "
                "blocking queued call on the same cores in the same run ===\n");
    std::printf("%-6s", "cores");
    for (const int width : widths)
        std::printf(" | %-27s", (std::to_string(width) + (width == 1 ? " worker" : " workers") +
                                 ": Qt's / IRQCount")
                                    .c_str());
    std::printf(" | %-30s | %-11s | %s\n", "clicks, 16: rounds p95 (max)", "slowest ms",
                "idle, 16 waiting");
    for (const PlacedRun& run : runs) {
        std::printf("%-6zu", run.placement.cpus.size());
        std::string clicks = "-";
        std::string slowest = "-";
        std::string idle = "-";
        if (run.rows.empty())
            for (std::size_t w = 0; w < std::size(widths); ++w)
                std::printf(" | %-27s", "-");
        for (const std::vector<std::string>& row : run.rows) {
            if (row[0] == "rate" && row.size() == 5) {
                const double share = std::atof(row[3].c_str()) / std::atof(row[2].c_str());
                const bool met = share >= std::atof(row[4].c_str());
                std::printf(" | %7s / %7s %4.0f%%%s", row[2].c_str(), row[3].c_str(), 100 * share,
                            met ? "     " : " MISS");
            } else if (row[0] == "clicks" && row.size() == 7) {
                clicks = row[4] + " (" + row[5] + "), Qt's call " + row[1] + " (" + row[2] + ")";
                slowest = row[6];
            } else if (row[0] == "idle" && row.size() == 2) {
                idle = row[1] + "% of a core";
            }
        }
        std::printf(" | %-30s | %-11s | %s%s\n", clicks.c_str(), slowest.c_str(), idle.c_str(),
                    run.exitCode == 0 ? "" : "   (a target MISSED)");
    }
}

// Measures on the cores this process has and prints the table; true when every target held.
bool measureHere(int argc, char* argv[], int durationMs, int rounds) {
    const int cores = placedCoreCount();
    const double* const shareTargets = shareTargetsOn(cores);

    const std::unique_ptr<XvfbDisplay> display = startPrivateDisplay(argc, argv);
    QApplication application(argc, argv);
    MainThreadHandover::open();
    simrack::installRack(genericRack(maxWidth + 1));
    auto window = std::make_unique<TMainForm>();
    window->show();
    runEventsUntil([&window] { return window->isVisible(); }, 10000);
    if (isAssistedRun() && !startListening()) {
        std::fprintf(stderr, "irq_scale_bench: Qt's accessibility did not become active\n");
        std::exit(2);
    }
    runEventsFor(200);
    select(*window, idleCard);

    uint64_t handoversSoFar = 0;
    std::function<uint64_t()> handoversRun = [&handoversSoFar] {
        return handoversSoFar;
    };
    ClickProbe clicks(
        window->AbortButton, [&handoversRun] { return handoversRun(); }, clickGapMs);
    TickProbe ticks(tickIntervalMs);
    // Once, so that the first measured click meets a window that has seen the pointer.
    measure(
        clicks, ticks, [] { return uint64_t{0}; }, 100);

    Row idleRow;
    std::vector<Row> qtRows(std::size(widths));
    std::vector<Row> bareRows(std::size(widths));
    std::vector<Row> workerRows(std::size(widths));
    bool noneMissing = true;
    for (int round = 0; round < rounds; ++round) {
        handoversRun = [] {
            return uint64_t{0};
        };
        idleRow.add(measure(clicks, ticks, handoversRun, durationMs), 1);
        for (std::size_t w = 0; w < std::size(widths); ++w) {
            const int width = widths[w];
            for (const auto& [through, row] :
                 {std::pair{BareHandovers::Through::QtBlockingQueued, &qtRows[w]},
                  std::pair{BareHandovers::Through::ProgramHandover, &bareRows[w]}}) {
                auto bare = std::make_unique<BareHandovers>(width, through);
                handoversRun = [&bare] {
                    return bare->handedOver();
                };
                row->add(measure(clicks, ticks, handoversRun, durationMs), width);
                handoversRun = [] {
                    return uint64_t{0};
                };
            }
            handoversRun = [width] {
                return deliveredIntoCounts(width);
            };
            bool roundComplete = true;
            workerRows[w].add(
                floodWorkers(*window, clicks, ticks, width, durationMs, roundComplete), width);
            noneMissing = noneMissing && roundComplete;
            handoversRun = [] {
                return uint64_t{0};
            };
        }
    }

    const auto closeDown = [&window] {
        window->close();
        MainThreadHandover::close();
        window.reset();
        Cards.clear();
    };
    if (isAssistedRun()) {
        for (std::size_t w = 0; w < std::size(widths); ++w)
            reportAssistedRate({std::to_string(widths[w]), median(workerRows[w].perSecond),
                                median(qtRows[w].perSecond), announcementsHeard()});
        closeDown();
        return noneMissing;
    }
    const double idle = idleShare(*window);

    bool allMet = noneMissing;
    std::printf("%-8s %14s %14s %8s %14s %8s %8s   %s\n", "threads", "Qt's call/s", "hand-over/s",
                "of Qt's", "IRQCount/s", "of Qt's", "target", "IRQCount of Qt's, per round");
    for (std::size_t w = 0; w < std::size(widths); ++w) {
        const double qt = median(qtRows[w].perSecond);
        const double bare = median(bareRows[w].perSecond);
        const double workers = median(workerRows[w].perSecond);
        const double share = workers / qt;
        const bool met = share >= shareTargets[w];
        allMet = allMet && met;
        std::string perRound;
        for (std::size_t r = 0; r < workerRows[w].perSecond.size(); ++r)
            perRound += std::to_string(static_cast<int>(std::lround(
                            100 * workerRows[w].perSecond[r] / qtRows[w].perSecond[r]))) +
                        "% ";
        std::printf("%-8d %14.0f %14.0f %7.0f%% %14.0f %7.0f%% %7.0f%%   %s%s\n", widths[w], qt,
                    bare, 100 * bare / qt, workers, 100 * share, 100 * shareTargets[w],
                    perRound.c_str(), met ? "" : " MISSED");
        reportPlacementRow({"rate", std::to_string(widths[w]), number(qt), number(workers),
                            number(shareTargets[w], 2)});
    }
    std::printf("every interrupt the rack handed to a wait is in IRQCount: %s\n",
                noneMissing ? "yes" : "NO");

    std::printf("\nanswers meanwhile: a click on \"Abort IRQ Detect\" through the X server, "
                "from its arrival to its handler;\nthe rounds of hand-overs run meanwhile "
                "(per thread; target: 95%% of clicks within %.0f, none later than %.0f ms); a "
                "%d ms timer's lateness\n",
                clickRoundsLimit, clickMsLimit, tickIntervalMs);
    std::printf("%-14s %5s  %-20s   %-20s   %-20s\n", "", "", "click ms", "rounds between",
                "tick late ms");
    std::printf("%-14s %5s  %-20s   %-20s   %-20s\n", "", "clicks", "median    p95    max",
                "median    p95    max", "median    p95    max");
    printResponse("idle", idleRow);
    for (std::size_t w = 0; w < std::size(widths); ++w) {
        const std::string width = std::to_string(widths[w]);
        printResponse(width + " Qt's call", qtRows[w]);
        printResponse(width + " bare", bareRows[w]);
        printResponse(width + " workers", workerRows[w]);
        const Row& workers = workerRows[w];
        const bool answered = !workers.clickRounds.empty() &&
                              quantile(workers.clickRounds, 0.95) <= clickRoundsLimit &&
                              quantile(workers.clickMs, 1.0) <= clickMsLimit;
        allMet = allMet && answered;
        if (!answered)
            std::printf("MISSED: the window's answer to a click waited too long\n");
        if (widths[w] == 16) {
            std::vector<std::string> fields = {"clicks"};
            for (const Row* row : {&qtRows[w], &workerRows[w]})
                for (const std::string& field : clickFields(*row))
                    fields.push_back(field);
            reportPlacementRow(fields);
        }
    }

    const bool idleMet = idle < idleShareLimit;
    allMet = allMet && idleMet;
    std::printf("\nidle: %d workers waiting on cards that raise nothing, %d s: %.2f%% of one core "
                "(/proc/self/stat; target under %.0f%%)%s\n",
                idleWidth, idleDurationMs / 1000, 100 * idle, 100 * idleShareLimit,
                idleMet ? "" : "  MISSED");
    reportPlacementRow({"idle", number(100 * idle, 2)});

    allMet = printAssistedWidths(argc, argv, shareTargets) && allMet;
    closeDown();
    return allMet;
}

} // namespace

int main(int argc, char* argv[]) try {
    const bool placed = pinIfPlaced();
    const PlacedCommand command = parsePlacedCommand(argc, argv);
    if (!placed && !isAssistedRun())
        return runEveryPlacement(argc, argv, command, printPlacementsTable);
    const auto [durationMs, rounds] = runLengthOf(command.arguments, 3);
    return measureHere(argc, argv, durationMs, rounds) ? 0 : 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "irq_scale_bench: %s\n", error.what());
    return 2;
}

// Start-up of the real program, from process start to its window being mapped (and to its
// first drawing showing), for racks of 1, 16 and 256 cards, against a bare Qt program with a window
// of the same size and controls, all on one private X display and interleaved round by round, so
// that each ratio is taken side by side under the same machine load. The rounds are split into
// runs; the verdict goes by the median of the runs' medians, so that one run that met a busy
// minute of the machine does not decide it, and every run's figure is shown beside it.
//
//   startup_bench [rounds per run, default 21] [runs, default 3]

#include "harness/XvfbDisplay.h"
#include "support/BenchRacks.h"
#include "support/Statistics.h"
#include "support/WindowProcess.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

// One run's medians of one contender.
struct RunFigures {
    double msToMapped = 0;
    double mappedOfBare = 0; // the median of the rounds' own ratios against that round's bare run
    double msToDrawn = 0;
    double drawnOfBare = 0;
};

struct Contender {
    std::string name;
    std::string program;
    std::vector<std::string> environment;
    std::size_t cards = 0; // 0 for the bare window
    std::vector<RunFigures> runs;

    Contender(std::string name, std::string program, std::vector<std::string> environment,
              std::size_t cards)
        : name(std::move(name))
        , program(std::move(program))
        , environment(std::move(environment))
        , cards(cards) {}

    double medianOfRuns(double RunFigures::*figure) const {
        std::vector<double> values;
        for (const RunFigures& run : runs)
            values.push_back(run.*figure);
        return median(values);
    }
};

constexpr double ratioTarget = 1.10;
constexpr double msPerCardLimit = 1.0;
constexpr int warmUpRounds = 2; // fills the file and font caches

std::string loadAverage() {
    double load[3] = {};
    if (getloadavg(load, 3) != 3)
        return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", load[0], load[1], load[2]);
    return text;
}

// Every contender once per round, a different one first each round, so that none always
// meets a cold cache; the per-card costs of the run (256 against 16 cards, per round) are
// added to perCardMapped and perCardDrawn.
bool measureRun(WindowProcessProbe& probe, std::vector<Contender>& contenders, int rounds,
                std::vector<double>& perCardMapped, std::vector<double>& perCardDrawn) {
    bool allExitedCleanly = true;
    const std::size_t count = contenders.size();
    std::vector<std::vector<WindowProcessRun>> byContender(count);
    for (int round = 0; round < warmUpRounds + rounds; ++round) {
        std::vector<WindowProcessRun> runs(count);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t c = (static_cast<std::size_t>(round) + k) % count;
            runs[c] = probe.run({contenders[c].program, contenders[c].environment, 0});
            allExitedCleanly = allExitedCleanly && runs[c].exitCode == 0;
        }
        if (round < warmUpRounds)
            continue;
        for (std::size_t c = 0; c < count; ++c)
            byContender[c].push_back(runs[c]);
    }
    const std::vector<WindowProcessRun>& bare = byContender[0];
    for (std::size_t c = 0; c < count; ++c) {
        std::vector<double> mapped, mappedRatio, drawn, drawnRatio;
        for (std::size_t r = 0; r < bare.size(); ++r) {
            const WindowProcessRun& run = byContender[c][r];
            mapped.push_back(run.msToWindowMapped);
            mappedRatio.push_back(run.msToWindowMapped / bare[r].msToWindowMapped);
            drawn.push_back(run.msToWindowDrawn);
            drawnRatio.push_back(run.msToWindowDrawn / bare[r].msToWindowDrawn);
        }
        contenders[c].runs.push_back(
            {median(mapped), median(mappedRatio), median(drawn), median(drawnRatio)});
    }
    const std::vector<WindowProcessRun>& at16 = byContender[2];
    const std::vector<WindowProcessRun>& at256 = byContender[3];
    for (std::size_t r = 0; r < bare.size(); ++r) {
        perCardMapped.push_back((at256[r].msToWindowMapped - at16[r].msToWindowMapped) / 240);
        perCardDrawn.push_back((at256[r].msToWindowDrawn - at16[r].msToWindowDrawn) / 240);
    }
    return allExitedCleanly;
}

std::string runsOf(const Contender& contender, double RunFigures::*figure) {
    std::string text;
    for (const RunFigures& run : contender.runs) {
        char value[16];
        std::snprintf(value, sizeof value, "%s%.2f", text.empty() ? "" : " ", run.*figure);
        text += value;
    }
    return text;
}

} // namespace

int main(int argc, char* argv[]) try {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const int runCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QCoreApplication application(argc, argv);
    XvfbDisplay display;
    QTemporaryDir files;
    const std::string directory = files.path().toStdString();

    std::vector<Contender> contenders;
    contenders.emplace_back("bare Qt window", BARE_WINDOW_PROGRAM, std::vector<std::string>{}, 0);
    for (const std::size_t cards : {1, 16, 256}) {
        const std::string rackFile = directory + "/rack" + std::to_string(cards) + ".json";
        writeRackFile(mixedRack(cards), rackFile);
        contenders.emplace_back(
            "sample, " + std::to_string(cards) + (cards == 1 ? " card" : " cards"),
            NORVAX_SAMPLE_PROGRAM, std::vector<std::string>{"NORVAX_SIM_RACK=" + rackFile}, cards);
    }
    for (Contender& contender : contenders)
        contender.environment.push_back("XDG_RUNTIME_DIR=" + directory);

    WindowProcessProbe probe(display.name().toStdString());
    bool allExitedCleanly = true;
    std::vector<double> perCardMapped;
    std::vector<double> perCardDrawn;
    std::vector<std::string> loads;
    for (int run = 0; run < runCount; ++run) {
        const std::string loadBefore = loadAverage();
        allExitedCleanly =
            measureRun(probe, contenders, rounds, perCardMapped, perCardDrawn) && allExitedCleanly;
        loads.push_back(loadBefore + " to " + loadAverage());
    }

    std::printf("%d runs of %d rounds; load average (1, 5, 15 min) in each run:\n", runCount,
                rounds);
    for (std::size_t run = 0; run < loads.size(); ++run)
        std::printf("  run %zu: %s\n", run + 1, loads[run].c_str());
    std::printf("%-20s %9s %8s %9s %8s %9s   %s\n", "median of the runs", "mapped ms", "of bare",
                "drawn ms", "of bare", "target", "each run's ratios, mapped; drawn");
    bool allMet = allExitedCleanly;
    for (const Contender& contender : contenders) {
        const double mapped = contender.medianOfRuns(&RunFigures::mappedOfBare);
        const double drawn = contender.medianOfRuns(&RunFigures::drawnOfBare);
        const bool targeted = contender.cards != 0;
        const bool met = !targeted || (mapped <= ratioTarget && drawn <= ratioTarget);
        allMet = allMet && met;
        std::printf("%-20s %9.1f %7.2fx %9.1f %7.2fx %9s   %s; %s%s\n", contender.name.c_str(),
                    contender.medianOfRuns(&RunFigures::msToMapped), mapped,
                    contender.medianOfRuns(&RunFigures::msToDrawn), drawn,
                    targeted ? "<= 1.10x" : "",
                    runsOf(contender, &RunFigures::mappedOfBare).c_str(),
                    runsOf(contender, &RunFigures::drawnOfBare).c_str(), met ? "" : "  MISSED");
    }
    const double msPerCard = median(perCardMapped);
    const bool perCardMet = msPerCard < msPerCardLimit;
    allMet = allMet && perCardMet;
    std::printf("%-20s %9.3f %8s %9.3f %8s %9s%s\n", "each card beyond 16", msPerCard, "",
                median(perCardDrawn), "", "< 1 ms", perCardMet ? "" : "  MISSED");
    if (!allExitedCleanly)
        std::printf("a program did not exit with code 0 after the close request\n");
    return allMet ? 0 : 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "startup_bench: %s\n", error.what());
    return 2;
}

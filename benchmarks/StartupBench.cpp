// Start-up of the real program, from process start to its window being mapped (and to its
// first drawing showing), for racks of 1, 16 and 256 cards, against a bare Qt program with a window
// of the same size and controls, all on one private X display and interleaved round by round, so
// that each ratio is taken side by side under the same machine load.
//
//   startup_bench [rounds, default 31]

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

struct Contender {
    std::string name;
    std::string program;
    std::vector<std::string> environment;
    std::vector<double> msToMapped;
    std::vector<double> mappedOfBare; // per round, against that round's bare run
    std::vector<double> msToDrawn;
    std::vector<double> drawnOfBare;

    Contender(std::string name, std::string program, std::vector<std::string> environment)
        : name(std::move(name))
        , program(std::move(program))
        , environment(std::move(environment)) {}
};

constexpr double ratioTargetAt16Cards = 1.15;
constexpr double msPerCardLimit = 1.0;

} // namespace

int main(int argc, char* argv[]) try {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    constexpr int warmUpRounds = 2; // fills the file and font caches
    QCoreApplication application(argc, argv);
    XvfbDisplay display;
    QTemporaryDir files;
    const std::string directory = files.path().toStdString();

    std::vector<Contender> contenders;
    contenders.emplace_back("bare Qt window", BARE_WINDOW_PROGRAM, std::vector<std::string>{});
    for (const std::size_t cards : {1, 16, 256}) {
        const std::string rackFile = directory + "/rack" + std::to_string(cards) + ".json";
        writeRackFile(mixedRack(cards), rackFile);
        contenders.emplace_back(
            "sample, " + std::to_string(cards) + (cards == 1 ? " card" : " cards"),
            NORVAX_SAMPLE_PROGRAM, std::vector<std::string>{"NORVAX_SIM_RACK=" + rackFile});
    }
    for (Contender& contender : contenders)
        contender.environment.push_back("XDG_RUNTIME_DIR=" + directory);

    WindowProcessProbe probe(display.name().toStdString());
    bool allExitedCleanly = true;
    for (int round = 0; round < warmUpRounds + rounds; ++round) {
        std::vector<WindowProcessRun> runs(contenders.size());
        // A different one goes first each round, so no contender always meets a cold cache.
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            const std::size_t c = (static_cast<std::size_t>(round) + k) % contenders.size();
            runs[c] = probe.run({contenders[c].program, contenders[c].environment, 0});
            allExitedCleanly = allExitedCleanly && runs[c].exitCode == 0;
        }
        if (round < warmUpRounds)
            continue;
        for (std::size_t c = 0; c < contenders.size(); ++c) {
            Contender& contender = contenders[c];
            contender.msToMapped.push_back(runs[c].msToWindowMapped);
            contender.mappedOfBare.push_back(runs[c].msToWindowMapped / runs[0].msToWindowMapped);
            contender.msToDrawn.push_back(runs[c].msToWindowDrawn);
            contender.drawnOfBare.push_back(runs[c].msToWindowDrawn / runs[0].msToWindowDrawn);
        }
    }

    std::printf("%-28s %10s %8s %10s %8s %9s\n", "program (median of rounds)", "mapped ms",
                "of bare", "drawn ms", "of bare", "target");
    bool allMet = allExitedCleanly;
    for (const Contender& contender : contenders) {
        const double ratio = median(contender.mappedOfBare);
        const bool targeted = contender.name == "sample, 16 cards";
        const bool met = !targeted || ratio <= ratioTargetAt16Cards;
        allMet = allMet && met;
        std::printf("%-28s %10.1f %7.2fx %10.1f %7.2fx %9s%s\n", contender.name.c_str(),
                    median(contender.msToMapped), ratio, median(contender.msToDrawn),
                    median(contender.drawnOfBare), targeted ? "<= 1.15x" : "",
                    met ? "" : "  MISSED");
    }
    // Paired per round, like the ratios.
    std::vector<double> perCardMapped;
    std::vector<double> perCardDrawn;
    for (int r = 0; r < rounds; ++r) {
        perCardMapped.push_back((contenders[3].msToMapped[r] - contenders[2].msToMapped[r]) / 240);
        perCardDrawn.push_back((contenders[3].msToDrawn[r] - contenders[2].msToDrawn[r]) / 240);
    }
    const double msPerCard = median(perCardMapped);
    const bool perCardMet = msPerCard < msPerCardLimit;
    allMet = allMet && perCardMet;
    std::printf("%-28s %10.3f %8s %10.3f %8s %9s%s\n", "each card beyond 16, ms", msPerCard, "",
                median(perCardDrawn), "", "< 1 ms", perCardMet ? "" : "  MISSED");
    if (!allExitedCleanly)
        std::printf("a program did not exit with code 0 after the close request\n");
    return allMet ? 0 : 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "startup_bench: %s\n", error.what());
    return 2;
}

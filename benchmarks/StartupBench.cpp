// Start-up of the real program, from process start to its window being mapped, for racks of
// 1, 16 and 256 cards, against a bare Qt program with a window of the same size and controls,
// all on one private X display and interleaved round by round, so that each ratio is taken
// side by side under the same machine load.
//
//   startup_bench [rounds, default 15]

#include "XvfbDisplay.h"
#include "support/BenchRacks.h"
#include "support/Statistics.h"
#include "support/WindowProcess.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

struct Contender {
    std::string name;
    std::string program;
    std::vector<std::string> environment;
    std::vector<double> msToWindow;
    std::vector<double> ofBare; // per round, against that round's bare run
};

constexpr double ratioTargetAt16Cards = 1.15;
constexpr double msPerCardLimit = 1.0;

} // namespace

int main(int argc, char* argv[]) try {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    constexpr int warmUpRounds = 2; // fills the file and font caches
    QCoreApplication application(argc, argv);
    XvfbDisplay display;
    QTemporaryDir files;
    const std::string directory = files.path().toStdString();

    std::vector<Contender> contenders;
    contenders.push_back({"bare Qt window", BARE_WINDOW_PROGRAM, {}, {}, {}});
    for (const std::size_t cards : {1, 16, 256}) {
        const std::string rackFile = directory + "/rack" + std::to_string(cards) + ".json";
        writeRackFile(mixedRack(cards), rackFile);
        contenders.push_back(
            {"sample, " + std::to_string(cards) + (cards == 1 ? " card" : " cards"),
             NORVAX_SAMPLE_PROGRAM,
             {"NORVAX_SIM_RACK=" + rackFile},
             {},
             {}});
    }
    for (Contender& contender : contenders)
        contender.environment.push_back("XDG_RUNTIME_DIR=" + directory);

    WindowProcessProbe probe(display.name().toStdString());
    bool allExitedCleanly = true;
    for (int round = 0; round < warmUpRounds + rounds; ++round) {
        std::vector<double> times(contenders.size());
        // A different one goes first each round, so no contender always meets a cold cache.
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            const std::size_t c = (static_cast<std::size_t>(round) + k) % contenders.size();
            const WindowProcessRun run =
                probe.run({contenders[c].program, contenders[c].environment, 0});
            allExitedCleanly = allExitedCleanly && run.exitCode == 0;
            times[c] = run.msToWindowMapped;
        }
        if (round < warmUpRounds)
            continue;
        for (std::size_t c = 0; c < contenders.size(); ++c) {
            contenders[c].msToWindow.push_back(times[c]);
            contenders[c].ofBare.push_back(times[c] / times[0]);
        }
    }

    std::printf("%-28s %14s %9s %8s\n", "program (median of rounds)", "ms to window", "of bare",
                "target");
    bool allMet = allExitedCleanly;
    for (const Contender& contender : contenders) {
        const double ratio = median(contender.ofBare);
        const bool targeted = contender.name == "sample, 16 cards";
        const bool met = !targeted || ratio <= ratioTargetAt16Cards;
        allMet = allMet && met;
        std::printf("%-28s %14.1f %8.2fx %8s%s\n", contender.name.c_str(),
                    median(contender.msToWindow), ratio, targeted ? "<= 1.15x" : "",
                    met ? "" : "  MISSED");
    }
    // Paired per round, like the ratios.
    std::vector<double> perCard;
    for (int r = 0; r < rounds; ++r)
        perCard.push_back((contenders[3].msToWindow[r] - contenders[2].msToWindow[r]) / 240.0);
    const double msPerCard = median(perCard);
    const bool perCardMet = msPerCard < msPerCardLimit;
    allMet = allMet && perCardMet;
    std::printf("%-28s %11.3f ms %18s%s\n", "each card beyond 16", msPerCard, "< 1 ms",
                perCardMet ? "" : "  MISSED");
    if (!allExitedCleanly)
        std::printf("a program did not exit with code 0 after the close request\n");
    return allMet ? 0 : 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "startup_bench: %s\n", error.what());
    return 2;
}

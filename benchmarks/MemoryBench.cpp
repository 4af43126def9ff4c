// Peak resident memory of the sample with 256 cards, 64 waiting workers and logs of 1 MiB
// each, against the bare Qt program with the same window, both on one private X display,
// interleaved, each closed half a second after its window appeared.
//
//   memory_bench [rounds, default 3]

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
#include <vector>

namespace {

constexpr std::size_t cardCount = 256;
constexpr double logsMiB = cardCount * 1.0; // 1 MiB each
constexpr double allowanceMiB = 16;
constexpr int shownMs = 500;

double mebibytes(long kibibytes) {
    return static_cast<double>(kibibytes) / 1024.0;
}

} // namespace

int main(int argc, char* argv[]) try {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QCoreApplication application(argc, argv);
    XvfbDisplay display;
    QTemporaryDir files;
    const std::string directory = files.path().toStdString();
    const std::string rackFile = directory + "/rack.json";
    writeRackFile(mixedRack(cardCount), rackFile);
    const std::string runtimeDirectory = "XDG_RUNTIME_DIR=" + directory;

    WindowProcessProbe probe(display.name().toStdString());
    std::vector<double> bare;
    std::vector<double> loaded;
    std::vector<double> above; // per round, the loaded sample above that round's bare program
    bool exitedCleanly = true;
    for (int round = 0; round < rounds; ++round) {
        const WindowProcessRun bareRun =
            probe.run({BARE_WINDOW_PROGRAM, {runtimeDirectory}, shownMs});
        const WindowProcessRun loadedRun = probe.run(
            {LOADED_SAMPLE_PROGRAM, {runtimeDirectory, "NORVAX_SIM_RACK=" + rackFile}, shownMs});
        exitedCleanly = exitedCleanly && bareRun.exitCode == 0 && loadedRun.exitCode == 0;
        bare.push_back(mebibytes(bareRun.peakResidentKb));
        loaded.push_back(mebibytes(loadedRun.peakResidentKb));
        above.push_back(loaded.back() - bare.back());
    }

    const double aboveBare = median(above);
    const double overLogs = aboveBare - logsMiB;
    const bool met = exitedCleanly && overLogs <= allowanceMiB;
    std::printf("%-44s %12s\n", "program (median of rounds)", "peak RSS MiB");
    std::printf("%-44s %12.1f\n", "bare Qt window", median(bare));
    std::printf("%-44s %12.1f\n", "sample, 256 cards, 64 workers, 1 MiB logs", median(loaded));
    std::printf("%-44s %12.1f\n", "above the bare program", aboveBare);
    std::printf("%-44s %12.1f   target <= %.0f%s\n", "above the bare program and the logs",
                overLogs, allowanceMiB, met ? "" : "  MISSED");
    if (!exitedCleanly)
        std::printf("a program did not exit with code 0 after the close request\n");
    return met ? 0 : 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "memory_bench: %s\n", error.what());
    return 2;
}

// The view refresh CardComboChange for a card whose log is 1 KiB, 64 KiB and 1 MiB: with the
// log unchanged since the last refresh (what every interrupt report of the selected card
// costs), and after one AddLog (which runs the refresh itself). Timed: the call alone; the
// repaint it causes runs afterwards, untimed, as the event loop would run it. The "painted"
// cases time the repaint too, for a view of what a user waits for.
//
// After the benchmarks a table gives each case against its 1 KiB case, with the targets.
//
//   view_refresh_bench [Google Benchmark flags]
// Default flags: 5 repetitions, randomly interleaved, medians reported.

#include "app/MainUnit.h"
#include "harness/LogMessages.h"
#include "harness/MainFormTestAccess.h"
#include "platform/MainThreadHandover.h"
#include "simrack/control/RackControl.h"
#include "support/BenchRacks.h"

#include <QApplication>
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t card = 0;
// A log that grew past its nominal size by this share is set back, so each case keeps the
// size it is named for.
constexpr double allowedGrowth = 0.10;

TMainForm* window = nullptr;
std::map<std::size_t, std::string> logsBySize; // the card's log at each nominal size

void runPendingEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

constexpr std::size_t logSizes[] = {std::size_t{1} << 10, std::size_t{64} << 10,
                                    std::size_t{1} << 20};

// Grows the card's log by the messages the commands write, keeping a copy at each size.
void growLogs() {
    const auto& messages = logmessages::typicalMessages();
    std::size_t m = 0;
    for (const std::size_t bytes : logSizes) {
        while (Cards[card].Log.size() < bytes)
            MainFormTestAccess::AddLog(*window, card, messages[m++ % messages.size()]);
        logsBySize.emplace(bytes, Cards[card].Log);
    }
}

// Gives the card its log of the nominal size and shows it whole, untimed. Only the
// benchmark sets a log back; the view then takes it whole, as for another card.
void setLogOfSize(std::size_t bytes) {
    Cards[card].Log = logsBySize.at(bytes);
    window->CardComboChange(window->CardCombo);
    runPendingEvents();
}

enum class Change { none, oneAddLog };

template <Change change, bool painted> void refresh(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    setLogOfSize(bytes);
    const auto& messages = logmessages::typicalMessages();
    std::size_t m = 0;
    for (auto _ : state) {
        if (Cards[card].Log.size() > bytes * (1 + allowedGrowth)) {
            state.PauseTiming();
            setLogOfSize(bytes);
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        if constexpr (change == Change::none)
            window->CardComboChange(window->CardCombo);
        else
            MainFormTestAccess::AddLog(*window, card, messages[m++ % messages.size()]);
        if constexpr (painted)
            runPendingEvents();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // An unchanged refresh leaves nothing to repaint.
        if constexpr (!painted && change != Change::none)
            runPendingEvents();
    }
    state.counters["log_bytes"] = static_cast<double>(bytes);
}

void sized(benchmark::internal::Benchmark* benchmark) {
    for (const std::size_t bytes : logSizes)
        benchmark->Arg(static_cast<int64_t>(bytes));
    benchmark->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(refresh<Change::none, false>)->Name("unchanged")->Apply(sized);
BENCHMARK(refresh<Change::oneAddLog, false>)->Name("after_one_AddLog")->Apply(sized);
BENCHMARK(refresh<Change::none, true>)->Name("unchanged_painted")->Apply(sized);
BENCHMARK(refresh<Change::oneAddLog, true>)->Name("after_one_AddLog_painted")->Apply(sized);

// Keeps the console output and takes the medians (or the single runs) for the table.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool medianOfRepetitions =
                run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || medianOfRepetitions)
                microseconds[run.run_name.function_name][run.run_name.args] =
                    run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, std::map<std::string, double>> microseconds;
};

struct Target {
    const char* name;
    double ofSmallest; // the 1 MiB case against the 1 KiB case, at most
};

bool printTable(const MedianCollector& results) {
    const Target targets[] = {{"unchanged", 1.5},
                              {"after_one_AddLog", 3.0},
                              {"unchanged_painted", 0},
                              {"after_one_AddLog_painted", 0}};
    const std::string sizes[] = {"1024", "65536", "1048576"};
    bool allMet = true;
    std::printf("\n%-26s %10s %10s %10s %12s %8s\n", "refresh (median, us)", "1 KiB", "64 KiB",
                "1 MiB", "1 MiB/1 KiB", "target");
    for (const Target& target : targets) {
        const auto found = results.microseconds.find(target.name);
        if (found == results.microseconds.end())
            continue; // filtered out
        const auto& bySize = found->second;
        const auto at = [&bySize](const std::string& size) {
            const auto it = bySize.find(size);
            return it == bySize.end() ? 0.0 : it->second;
        };
        const double ratio = at(sizes[0]) > 0 ? at(sizes[2]) / at(sizes[0]) : 0;
        const bool met = target.ofSmallest == 0 || ratio <= target.ofSmallest;
        allMet = allMet && met;
        char targetText[16] = "";
        if (target.ofSmallest > 0)
            std::snprintf(targetText, sizeof targetText, "<= %.1fx", target.ofSmallest);
        std::printf("%-26s %10.2f %10.2f %10.2f %11.2fx %8s%s\n", target.name, at(sizes[0]),
                    at(sizes[1]), at(sizes[2]), ratio, targetText, met ? "" : "  MISSED");
    }
    return allMet;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MainThreadHandover::open();
    simrack::installRack(genericRack(1));
    auto form = std::make_unique<TMainForm>();
    window = form.get();
    window->show();
    runPendingEvents();
    growLogs();

    // Defaults first, so that flags given on the command line win.
    std::vector<char*> arguments = {argv[0]};
    std::string defaults[] = {"--benchmark_repetitions=5",
                              "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"};
    for (std::string& flag : defaults)
        arguments.push_back(flag.data());
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 2;
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    const bool met = printTable(collector);

    MainThreadHandover::close();
    form.reset();
    Cards.clear();
    return met ? 0 : 1;
}

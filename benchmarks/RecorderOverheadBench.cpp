// What the recording library costs a program, against the same program unrecorded, measured
// in the same run: the median added cost of a non-blocking driver call, and the interrupts per
// second that a detection worker takes through a flooding card, on one core. Each measurement
// runs in a child process of its own, with and without the recorder preloaded, rounds
// interleaved so that both see the same machine load; the added cost and the share are the
// medians of the rounds' own. Also shown, for information: a bare driver flood without the
// window, where the recorder's cost is all there is.
//
//   recorder_overhead_bench [seconds per flood run, default 1] [rounds, default 9]

#include "app/MainUnit.h"
#include "driver/NORVAX.h"
#include "platform/MainThreadHandover.h"
#include "support/BenchRacks.h"
#include "support/EventLoopRun.h"
#include "support/Placements.h"
#include "support/Statistics.h"
#include "support/WorkerFlood.h"

#include "simrack/control/RackControl.h"

#include <QApplication>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// mixedRack's: generic, change-of-state with one group, with two, watchdog.
constexpr std::size_t rackCards = 4;
constexpr uint32_t floodCard = 0;
constexpr uint32_t otherCard = 1;
constexpr uint32_t watchdogCard = 3;
constexpr double maxAddedCallNs = 2000;
constexpr double minFloodShare = 0.80;

// Nanoseconds per WDGReadStatus call, each sample the mean of a batch (a clock read costs
// about as much as the call).
double callNs() {
    simrack::installRack(mixedRack(rackCards));
    constexpr int batch = 1000;
    std::vector<double> samples;
    for (int sample = 0; sample < 400; ++sample) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i)
            WDGReadStatus(watchdogCard);
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        samples.push_back(took.count() / batch);
    }
    samples.erase(samples.begin(), samples.begin() + 40); // warm-up
    return median(samples);
}

double driverFloodRate(int durationMs) {
    simrack::installRack(mixedRack(rackCards));
    simrack::setFlood(floodCard, true);
    uint64_t interrupts = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(durationMs);
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 100; ++i)
            interrupts += WaitForIRQ(floodCard) != 0;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    simrack::setFlood(floodCard, false);
    return static_cast<double>(interrupts) / took.count();
}

double workerFloodRate(int argc, char** argv, int durationMs) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MainThreadHandover::open();
    simrack::installRack(mixedRack(rackCards));
    auto* window = new TMainForm;
    window->show();
    runEventsFor(100);
    const double rate = workerRate(*window, floodCard, false, otherCard, durationMs);
    window->close();
    MainThreadHandover::close();
    delete window;
    Cards.clear();
    return rate;
}

int runChild(const std::string& what, int argc, char** argv, int durationMs) {
    double figure = 0;
    if (what == "call")
        figure = callNs();
    else if (what == "driver-flood")
        figure = driverFloodRate(durationMs);
    else if (what == "worker-flood") {
        // On one core: across cores the worker's rate swings threefold from one process to the
        // next with where the scheduler puts its thread and the main thread, far more than
        // the recorder costs. On one core it is steady, and the recorder's whole cost, its
        // writer's formatting included, is paid on the worker's own core.
        pinToFirstCores(1); // before any thread: the recorder's writer inherits it
        figure = workerFloodRate(argc, argv, durationMs);
    } else
        return 2;
    std::printf("%.3f\n", figure);
    return 0;
}

// The recording's closing line, read from its end: a flood's recording runs to hundreds of
// megabytes a second.
std::optional<nlohmann::json> closingLine(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = file.tellg();
    const std::streamoff tail = std::min<std::streamoff>(size, 256);
    std::string text(static_cast<std::size_t>(tail), '\0');
    file.seekg(size - tail);
    file.read(text.data(), tail);
    if (text.size() < 2 || text.back() != '\n')
        return std::nullopt;
    const std::size_t start = text.rfind('\n', text.size() - 2);
    const nlohmann::json line = nlohmann::json::parse(
        text.substr(start == std::string::npos ? 0 : start + 1), nullptr, false);
    if (!line.is_object() || line.value("event", "") != "end")
        return std::nullopt;
    return line;
}

struct ChildRun {
    double figure = 0;
    uint64_t lost = 0;
    uint64_t lines = 0;
};

// Runs this program for one measurement, recorded into recordingFile when one is given.
std::optional<ChildRun> measure(const char* self, const std::string& what, int durationMs,
                                const std::string& recorder, const std::string& recordingFile) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("LD_PRELOAD=", 0) != 0 && variable.rfind("NORVAX_", 0) != 0)
            environment.push_back(variable);
    }
    if (!recordingFile.empty()) {
        environment.push_back("LD_PRELOAD=" + recorder);
        environment.push_back("NORVAX_RECORD_FILE=" + recordingFile);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string duration = std::to_string(durationMs);
    std::vector<std::string> arguments = {self, "--child", what, duration};
    std::vector<char*> argvOfChild;
    for (std::string& argument : arguments)
        argvOfChild.push_back(argument.data());
    argvOfChild.push_back(nullptr);

    int output[2];
    if (::pipe(output) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argvOfChild.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        return std::nullopt;
    }
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(output[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty())
        return std::nullopt;
    ChildRun run;
    run.figure = std::atof(text.c_str());
    if (!recordingFile.empty()) {
        const std::optional<nlohmann::json> closing = closingLine(recordingFile);
        std::filesystem::remove(recordingFile);
        if (!closing) {
            std::fprintf(stderr,
                         "recorder_overhead_bench: the recording of %s has no closing line\n",
                         what.c_str());
            return std::nullopt;
        }
        run.lost = (*closing)["lost"].get<uint64_t>();
        run.lines = (*closing)["lines"].get<uint64_t>();
    }
    return run;
}

struct Figures {
    std::vector<double> plain;
    std::vector<double> recorded;
    uint64_t lost = 0;
    uint64_t lines = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argv[2], argc, argv, std::atoi(argv[3]));
    const int durationMs = argc > 1 ? static_cast<int>(std::atof(argv[1]) * 1000) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::string recorder = NORVAX_RECORDER_LIBRARY;
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("recorder-bench-" + std::to_string(::getpid()) + ".jsonl"))
                                 .string();

    const char* measurements[] = {"call", "worker-flood", "driver-flood"};
    Figures figures[3];
    for (int round = 0; round < rounds; ++round) {
        for (int m = 0; m < 3; ++m) {
            // A recorded driver flood writes some 500 MB a second.
            const int runMs = m == 2 ? std::max(1, durationMs / 4) : durationMs;
            const auto plain = measure(argv[0], measurements[m], runMs, recorder, "");
            const auto recorded = measure(argv[0], measurements[m], runMs, recorder, file);
            if (!plain || !recorded) {
                std::fprintf(stderr, "recorder_overhead_bench: the %s run failed\n",
                             measurements[m]);
                return 2;
            }
            figures[m].plain.push_back(plain->figure);
            figures[m].recorded.push_back(recorded->figure);
            figures[m].lost += recorded->lost;
            figures[m].lines += recorded->lines;
        }
    }

    // Compared round by round, each recorded run with the unrecorded one just before it, as
    // the load of a shared machine changes from minute to minute.
    const auto perRound = [&](int m, auto compare) {
        std::vector<double> values;
        for (int round = 0; round < rounds; ++round)
            values.push_back(compare(figures[m].recorded[round], figures[m].plain[round]));
        return median(values);
    };
    const auto difference = [](double recorded, double plain) {
        return recorded - plain;
    };
    const auto share = [](double recorded, double plain) {
        return recorded / plain;
    };
    const double callPlain = median(figures[0].plain);
    const double callRecorded = median(figures[0].recorded);
    const double added = perRound(0, difference);
    const double workerShare = perRound(1, share);
    const double driverShare = perRound(2, share);
    const bool callMet = added <= maxAddedCallNs;
    const bool floodMet = workerShare >= minFloodShare;
    std::printf("median of %d rounds          %14s %14s %12s %10s\n", rounds, "unrecorded",
                "recorded", "added/share", "target");
    std::printf("%-28s %14.1f %14.1f %+9.1f ns %7s ns%s\n", "WDGReadStatus, ns per call", callPlain,
                callRecorded, added, "<= 2000", callMet ? "" : "  MISSED");
    std::printf("%-28s %14.0f %14.0f %11.0f%% %9s%%%s\n", "worker flood, interrupts/s",
                median(figures[1].plain), median(figures[1].recorded), 100 * workerShare, ">= 80",
                floodMet ? "" : "  MISSED");
    std::printf("%-28s %14.0f %14.0f %11.0f%% %10s\n", "driver flood, interrupts/s",
                median(figures[2].plain), median(figures[2].recorded), 100 * driverShare, "(none)");
    for (int m = 0; m < 3; ++m)
        std::printf("recorded %s runs: %llu lines written, %llu lost\n", measurements[m],
                    static_cast<unsigned long long>(figures[m].lines),
                    static_cast<unsigned long long>(figures[m].lost));
    return callMet && floodMet ? 0 : 1;
}

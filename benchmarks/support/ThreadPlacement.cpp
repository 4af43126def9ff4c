/*
 * A sampler thread notes on which core each thread of the process last ran, and the worker is
 * picked only afterwards, as the thread that used the most processor time in between. The sampler
 * reads the tick counts once before its first sample and once after its last. stop() joins it
 * before touching the map they share, so the map needs no lock; the summary and the two cores are
 * filled in only then.
 */
#include "support/ThreadPlacement.h"

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Each look reads every thread's stat file, some 10 us a thread: a hundred looks a second take
// under 1% of a core from the run they watch.
constexpr auto samplePeriod = std::chrono::milliseconds(10);

// The defaults stand for a thread whose file could not be read, for instance because it has ended
// since the directory was listed.
struct TaskStat {
    bool read = false;
    int core = -1;
    uint64_t cpuTicks = 0; // user and system
};

// Of /proc/self/task/TID/stat: the fields after the command name, in parentheses, counted
// from the last closing one.
TaskStat statOf(long thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(file), {}};
    const std::size_t nameEnd = stat.rfind(')');
    TaskStat result;
    if (nameEnd == std::string::npos)
        return result;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    uint64_t user = 0;
    uint64_t system = 0;
    // The state letter right after the parenthesis is field 3; user and system ticks are 14 and
    // 15, the core last run on is 39. A text that ends before 39 leaves the core at -1, and read
    // stays false.
    for (int number = 3; number <= 39 && fields >> field; ++number) {
        if (number == 14)
            user = std::stoull(field);
        else if (number == 15)
            system = std::stoull(field);
        else if (number == 39)
            result.core = std::stoi(field);
    }
    result.read = result.core >= 0;
    result.cpuTicks = user + system;
    return result;
}

std::vector<long> threadsOfThisProcess() {
    std::vector<long> threads;
    if (DIR* directory = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(directory))
            if (entry->d_name[0] != '.')
                threads.push_back(std::atol(entry->d_name));
        closedir(directory);
    }
    return threads;
}

// The kernel's thread id, the number that names the entries under /proc/self/task; pthread_self()
// gives a different kind of value.
long thisThread() {
    return static_cast<long>(syscall(SYS_gettid));
}

// A tie goes to the lowest core, as the map is in ascending order and only a greater count
// replaces: {8: 3, 9: 3} gives 8. An empty map gives -1.
int mostSeen(const std::map<int, int>& onCore) {
    std::pair<int, int> most{-1, 0};
    for (const auto& [core, count] : onCore)
        if (count > most.second)
            most = {core, count};
    return most.first;
}

std::string coreOf(const std::map<int, int>& onCore) {
    int total = 0;
    for (const auto& [core, count] : onCore)
        total += count;
    if (total == 0)
        return "?";
    const int core = mostSeen(onCore);
    const int count = onCore.at(core);
    std::string text = std::to_string(core);
    // Whole-number form of "under 90%": 89 of 100 samples compares 890 with 900 and adds " (89%)",
    // while 90 of 100 adds nothing.
    if (count * 10 < total * 9)
        text += " (" + std::to_string(count * 100 / total) + "%)";
    return text;
}

} // namespace

ThreadPlacement::ThreadPlacement()
    : mainThread_(thisThread())
    , sampler_([this] {
        samplerThread_ = thisThread();
        // A thread that starts later gets its entry in sample() with a start count of 0, so all
        // its time counts.
        for (const long thread : threadsOfThisProcess())
            threads_[thread].cpuTicksAtStart = statOf(thread).cpuTicks;
        while (!stop_.load(std::memory_order_relaxed)) {
            sample();
            std::this_thread::sleep_for(samplePeriod);
        }
        for (auto& [thread, seen] : threads_)
            seen.cpuTicks = statOf(thread).cpuTicks;
    }) {}

ThreadPlacement::~ThreadPlacement() {
    stop();
}

void ThreadPlacement::sample() {
    const int mainCore = statOf(mainThread_).core;
    threads_[mainThread_].onCore[mainCore]++;
    for (const long thread : threadsOfThisProcess()) {
        // The main thread was counted above and would count twice; the sampler is no candidate for
        // the worker.
        if (thread == samplerThread_ || thread == mainThread_)
            continue;
        const TaskStat stat = statOf(thread);
        if (!stat.read)
            continue;
        Seen& seen = threads_[thread];
        seen.onCore[stat.core]++;
        seen.withMain += stat.core == mainCore ? 1 : 0;
    }
}

std::string ThreadPlacement::stop() {
    // Already joined by an earlier call: the destructor after an explicit stop() ends here.
    if (!sampler_.joinable())
        return summary_;
    stop_ = true;
    sampler_.join();
    long busiest = 0;
    uint64_t busiestTicks = 0;
    for (const auto& [thread, seen] : threads_) {
        const uint64_t used = seen.cpuTicks - seen.cpuTicksAtStart;
        // With >= a thread that used no whole tick can still be picked, and of equals the highest
        // id wins. When there is no other thread, busiest stays 0 and its new, empty entry gives
        // "?", core -1 and 0%.
        if (thread != mainThread_ && thread != samplerThread_ && used >= busiestTicks) {
            busiest = thread;
            busiestTicks = used;
        }
    }
    const Seen& worker = threads_[busiest];
    int workerSamples = 0;
    for (const auto& [core, count] : worker.onCore)
        workerSamples += count;
    mainCore_ = mostSeen(threads_[mainThread_].onCore);
    workerCore_ = mostSeen(worker.onCore);
    summary_ = "main " + coreOf(threads_[mainThread_].onCore) + ", worker " +
               coreOf(worker.onCore) + ", together " +
               std::to_string(workerSamples ? worker.withMain * 100 / workerSamples : 0) + "%";
    return summary_;
}

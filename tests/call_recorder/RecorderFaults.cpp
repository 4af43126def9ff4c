// Calls through the recording library while the process does what a careless or unlucky
// program does: forks, starts other programs, runs out of threads, memory or disk. This
// program's own pthread_create and operator new (support/ThreadStartFaults,
// support/AllocationFaults) stand in front of the system's, for the recorder too. Prints what the
// test compares, one line each:
//
//   recorder_faults calls         GetNumCards, the recorder's first call in the process
//   recorder_faults fork N        N children forked while 4 threads call; each child makes one
//                                 call, InPortB(0xC41D), and exits; prints "children N hung H"
//   recorder_faults system CMD    InPortB(1), the command run with system(), InPortB(2)
//   recorder_faults nothreads N   N calls of InPortB(port i) while no thread can start
//   recorder_faults nomemory      GetNumCards with the first allocation failing, then again
//   recorder_faults nomemorycall  QueryCardInfo with a buffer of 777 bytes while allocations of
//                                 778 bytes (a copy of the name it answers) fail; prints the
//                                 result, the size answered and the name's length
//   recorder_faults refilled N    N calls of InPortB(i) on a file that may grow no more, then,
//                                 once the recorder has said it cannot write, N more with room
//   recorder_faults tracefull     InPortB(0), then InPortB(1) to (3) with room for 5 bytes more
//                                 in the trace (NORVAX_SIM_TRACE), then (4) to (9) with room

#include "driver/NORVAX.h"

#include "support/AllocationFaults.h"
#include "support/TestRacks.h"
#include "support/ThreadStartFaults.h"

#include "simrack/control/RackControl.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t childPort = 0xC41D;

void installRack() {
    simrack::installRack(testracks::rackOf({testracks::genericCard("Counter card", 0x300)}));
}

// A child that has not ended within a few seconds has hung: it is killed and counted.
bool endsInTime(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return false;
}

int runForks(int children) {
    installRack();
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&stop] {
            while (!stop.load())
                InPortB(0x300);
        });
    int hung = 0;
    for (int i = 0; i < children; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            InPortB(childPort);
            std::exit(0);
        }
        hung += child < 0 || !endsInTime(child);
    }
    stop.store(true);
    for (std::thread& caller : callers)
        caller.join();
    std::printf("children %d hung %d\n", children, hung);
    return 0;
}

int runSystem(const char* command) {
    installRack();
    InPortB(1);
    const int status = std::system(command);
    InPortB(2);
    std::printf("status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}

int runWithoutThreads(unsigned long calls) {
    installRack();
    threadstartfaults::failThreadStarts(true);
    for (unsigned long i = 0; i < calls; ++i)
        InPortB(static_cast<uint32_t>(i));
    std::printf("%lu\n", calls);
    return 0;
}

int runWithoutMemory() {
    installRack();
    allocationfaults::failNextOnThisThread();
    const uint32_t first = GetNumCards();
    const uint32_t second = GetNumCards();
    std::printf("%u %u\n", first, second);
    return 0;
}

int runWithoutMemoryForACall() {
    simrack::installRack(
        testracks::rackOf({testracks::genericCard(std::string(1000, 'N'), 0x300)}));
    GetNumCards();
    uint32_t deviceId = 0;
    uint32_t base = 0;
    uint32_t nameSize = 777;
    std::vector<char> name(nameSize);
    allocationfaults::failOfSize(778, allocationfaults::Times::each);
    const uint32_t result = QueryCardInfo(0, &deviceId, &base, &nameSize, name.data());
    allocationfaults::failOfSize(0);
    std::printf("%u %u %zu\n", result, nameSize, std::strlen(name.data()));
    return 0;
}

// Waits until the recorder's first line on standard error, which then goes on to the real one.
bool awaitErrorLine(int pipeRead, int realErrors) {
    std::string told;
    while (told.find('\n') == std::string::npos) {
        pollfd ready{pipeRead, POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0)
            return false;
        char buffer[512];
        const ssize_t got = ::read(pipeRead, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        told.append(buffer, static_cast<std::size_t>(got));
    }
    return ::write(realErrors, told.data(), told.size()) == static_cast<ssize_t>(told.size());
}

int runRefilled(unsigned long calls) {
    installRack();
    std::signal(SIGXFSZ, SIG_IGN);
    int errorPipe[2];
    const int realErrors = ::dup(2);
    if (::pipe(errorPipe) != 0 || realErrors < 0 || ::dup2(errorPipe[1], 2) < 0)
        return 1;
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    // The first calls start the recording, whose header fits; what follows does not.
    InPortB(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    limit.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    for (unsigned long i = 1; i < calls; ++i)
        InPortB(static_cast<uint32_t>(i));
    if (!awaitErrorLine(errorPipe[0], realErrors))
        return 1;
    ::dup2(realErrors, 2);
    limit.rlim_cur = unlimited;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    for (unsigned long i = calls; i < 2 * calls; ++i)
        InPortB(static_cast<uint32_t>(i));
    std::printf("%lu\n", 2 * calls);
    return 0;
}

int runTraceFull(const char* trace) {
    installRack();
    std::signal(SIGXFSZ, SIG_IGN);
    InPortB(0);
    struct stat status {};
    if (::stat(trace, &status) != 0)
        return 1;
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(status.st_size) + 5;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    for (uint32_t port = 1; port <= 3; ++port)
        InPortB(port);
    limit.rlim_cur = unlimited;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    for (uint32_t port = 4; port <= 9; ++port)
        InPortB(port);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "calls")
        return std::printf("%u\n", GetNumCards()) < 0;
    if (mode == "fork" && argc > 2)
        return runForks(std::atoi(argv[2]));
    if (mode == "system" && argc > 2)
        return runSystem(argv[2]);
    if (mode == "nothreads" && argc > 2)
        return runWithoutThreads(std::strtoul(argv[2], nullptr, 10));
    if (mode == "nomemory")
        return runWithoutMemory();
    if (mode == "nomemorycall")
        return runWithoutMemoryForACall();
    if (mode == "refilled" && argc > 2)
        return runRefilled(std::strtoul(argv[2], nullptr, 10));
    if (mode == "tracefull" && argc > 2)
        return runTraceFull(argv[2]);
    std::fprintf(
        stderr,
        "usage: recorder_faults calls | fork N | system CMD | nothreads N | nomemory[call] | "
        "refilled N | tracefull TRACE\n");
    return 2;
}

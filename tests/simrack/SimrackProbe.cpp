// A program over the simulated rack, as the real program starts it: its environment names
// the rack file, the trace and the control channel. The tests run it to see what happens at
// start-up and at exit.
//
//   simrack_probe count        prints the number of cards
//   simrack_probe serve        prints "ready" once the rack is up, runs until standard input
//                              closes, then returns from main
//   simrack_probe exit-waiting leaves a thread blocked in a wait on card 0, prints "waiting"
//                              and returns from main
//   simrack_probe trace-counts makes three driver calls and prints the trace command's reply
//   simrack_probe bad-arguments makes two driver calls, the first of the process among them,
//                              that fail their argument check before they reach the rack
//   simrack_probe fork-exit    as serve, with a child forked once the rack is up that calls
//                              exit at once; "child exited N" once it has
//   simrack_probe fork-exec    the same with a child that runs "simrack_probe inherited"
//   simrack_probe fork-call    the same with a child that calls WaitForIRQ(0) and GetNumCards
//                              and prints "child", their results and last-error codes
//   simrack_probe serve-when-open FIFO
//                              as serve, once a writer has opened FIFO: programs started
//                              so make their first call together
//   simrack_probe inherited    calls nothing; prints the descriptors it has of the rack's
//                              (sockets, the trace file), or "inherited: none"

#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include "simrack/control/ControlCommands.h"
#include "simrack/control/RackControl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

bool inForkedChild = false;

} // namespace

// Asked by LeakSanitizer, in the builds that have it, before its check at exit. In a forked
// child the check cannot stop the threads the child does not have, and reports what they hold
// as leaks: the child's exit is what the tests look at there, not its memory.
extern "C" int __lsan_is_turned_off() {
    return inForkedChild ? 1 : 0;
}

namespace {

void serveUntilInputCloses() {
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
}

// Forks a child that runs child and then exits, waits for it and says how it ended.
int forkAndServe(const std::function<void()>& child) {
    std::printf("ready %u\n", GetNumCards());
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0)
        return 67;
    if (pid == 0) {
        inForkedChild = true;
        child();
        std::fflush(stdout);
        std::exit(0); // atexit handlers and static destructors run, as in a child that ends
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return 68;
    std::printf("child exited %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::fflush(stdout);
    serveUntilInputCloses();
    return 0;
}

int printInherited() {
    const char* trace = std::getenv("NORVAX_SIM_TRACE");
    std::string found;
    DIR* directory = ::opendir("/proc/self/fd");
    if (!directory)
        return 69;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(directory))
            continue;
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(link.c_str(), target, sizeof target - 1) < 0)
            continue;
        if (std::strncmp(target, "socket:", 7) == 0 || (trace && std::strcmp(target, trace) == 0))
            found += std::string(" ") + entry->d_name + "=" + target;
    }
    ::closedir(directory);
    std::printf("inherited:%s\n", found.empty() ? " none" : found.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "serve-when-open") == 0) {
        const int fifo = ::open(argv[2], O_RDONLY | O_CLOEXEC);
        if (fifo < 0)
            return 70;
        ::close(fifo);
        std::printf("ready %u\n", GetNumCards());
        std::fflush(stdout);
        serveUntilInputCloses();
        return 0;
    }
    if (argc != 2)
        return 64;
    if (std::strcmp(argv[1], "count") == 0) {
        std::printf("%u\n", GetNumCards());
        return 0;
    }
    if (std::strcmp(argv[1], "serve") == 0) {
        std::printf("ready %u\n", GetNumCards());
        std::fflush(stdout);
        serveUntilInputCloses();
        return 0;
    }
    if (std::strcmp(argv[1], "trace-counts") == 0) {
        for (int i = 0; i < 3; ++i)
            GetNumCards();
        std::printf("%s\n", simrack::executeCommand("trace").c_str());
        return 0;
    }
    if (std::strcmp(argv[1], "bad-arguments") == 0) {
        const uint32_t queried = QueryCardInfo(0, nullptr, nullptr, nullptr, nullptr);
        const uint32_t waited = COSWaitForIRQ(1, 1, nullptr);
        std::printf("%u %u\n", queried, waited);
        return 0;
    }
    if (std::strcmp(argv[1], "fork-exit") == 0)
        return forkAndServe([] {});
    if (std::strcmp(argv[1], "fork-exec") == 0) {
        return forkAndServe([program = argv[0]] {
            ::execl(program, program, "inherited", static_cast<char*>(nullptr));
            std::printf("cannot exec %s\n", program);
        });
    }
    if (std::strcmp(argv[1], "fork-call") == 0) {
        return forkAndServe([] {
            const uint32_t waited = WaitForIRQ(0);
            const uint32_t waitError = GetLastError();
            const uint32_t cards = GetNumCards();
            std::printf("child %u %u %u %u\n", waited, waitError, cards, GetLastError());
        });
    }
    if (std::strcmp(argv[1], "inherited") == 0)
        return printInherited();
    if (std::strcmp(argv[1], "exit-waiting") == 0) {
        if (GetNumCards() == 0)
            return 65;
        std::thread([] { WaitForIRQ(0); }).detach();
        if (!simrack::awaitPendingRequest(0, 20000))
            return 66;
        std::printf("waiting\n");
        std::fflush(stdout);
        return 0;
    }
    return 64;
}

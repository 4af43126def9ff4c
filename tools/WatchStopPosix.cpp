#include "WatchStop.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Set, and written to the pipe, by the SIGINT and SIGTERM handler; the pipe wakes the wait
// between refreshes, so a signal that comes just before it cannot be slept through.
volatile std::sig_atomic_t stopFlag = 0;
int stopPipe[2] = {-1, -1};

void requestStop(int) {
    const int savedErrno = errno;
    stopFlag = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], "x", 1);
    errno = savedErrno;
}

} // namespace

// The handler is reset after it (SA_RESETHAND): the second signal ends the program.
bool installStopHandlers() {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
}

bool stopRequested() {
    return stopFlag != 0;
}

bool sleepUnlessStopped(std::chrono::milliseconds interval) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + interval;
    for (;;) {
        if (stopFlag)
            return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched{stopPipe[0], POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>(left.count()));
    }
}

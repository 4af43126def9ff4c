#include "WatchStop.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> stopFlag{false};
// Set with the flag: wakes the wait between refreshes, so a Ctrl+C that comes just before it
// cannot be slept through.
HANDLE stopEvent = nullptr;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI requestStop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (stopFlag.exchange(true))
        return FALSE; // the second one: the default handler ends the program
    ::SetEvent(stopEvent);
    return TRUE;
}

} // namespace

bool installStopHandlers() {
    stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return stopEvent && ::SetConsoleCtrlHandler(requestStop, TRUE);
}

bool stopRequested() {
    return stopFlag.load();
}

bool sleepUnlessStopped(std::chrono::milliseconds interval) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + interval;
    for (;;) {
        if (stopFlag.load())
            return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return false;
        ::WaitForSingleObject(stopEvent, static_cast<DWORD>(left.count()));
    }
}

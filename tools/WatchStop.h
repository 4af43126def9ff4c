#pragma once
// How a watch is stopped from outside: SIGINT or SIGTERM on POSIX (WatchStopPosix.cpp), Ctrl+C,
// Ctrl+Break or closing the console on Windows (WatchStopWindows.cpp). The first one ends the
// watch once the refresh under way is shown; a second one ends the program at once, so that a
// watch held up by a channel that stopped answering can still be ended.

#include <chrono>

// False, and errno or the last-error code set, when the handlers cannot be installed.
bool installStopHandlers();

// A stop was asked for.
bool stopRequested();

// True when a stop was requested before the interval was over.
bool sleepUnlessStopped(std::chrono::milliseconds interval);

#pragma once
// Waiting on the main thread for something that other threads or timers bring about, while
// the window's events, timer ticks and workers' reports keep running.

#include <chrono>
#include <functional>

// How long a test waits for what follows at once from a call, a click or an interrupt: a
// worker's report, a request the rack registers, a worker's end once aborted, a window's
// resize. Far beyond what a loaded machine under a sanitizer takes, and short enough that a
// fault which keeps it from happening costs seconds. Waits for timers name their own bound.
inline constexpr std::chrono::seconds promptBound{10};

// Runs events until condition holds or timeout has passed; returns whether it holds.
bool pumpEventsUntil(const std::function<bool()>& condition,
                     std::chrono::milliseconds timeout = promptBound);

// Runs the events that are due now, the reports of workers already queued included.
void pumpPendingEvents();

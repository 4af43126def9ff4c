#pragma once
// Waiting on the main thread for something that other threads or timers bring about, while
// the window's events, timer ticks and workers' reports keep running.

#include <chrono>
#include <functional>

// Runs events until condition holds or timeout has passed; returns whether it holds. The
// default timeout is generous so that a loaded machine does not fail a test.
bool pumpEventsUntil(const std::function<bool()>& condition,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs the events that are due now, the reports of workers already queued included.
void pumpPendingEvents();

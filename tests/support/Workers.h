#pragma once
// Interrupt workers seen from the main thread while the window's events and the workers'
// reports run: for the widget tests and for the soak, which has a main of its own.

#include "support/EventPump.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace workers {

// Whether no report of a worker can come any more: no request is pending in the rack, and
// every worker started on a card has logged its end there or, when threadsWithoutWorkers
// (the process's thread count with no worker alive) is known, the threads are back to that
// count. A worker whose report failed ends without logging it.
bool everyWorkerEnded(std::optional<std::size_t> threadsWithoutWorkers = std::nullopt);

// Stops every flood and aborts every pending request, again and again while events run,
// until every worker has ended; whether they all did within timeout.
bool endEveryWorker(std::chrono::milliseconds timeout = promptBound,
                    std::optional<std::size_t> threadsWithoutWorkers = std::nullopt);

// Runs events until card has a pending request; false after promptBound.
bool awaitPending(int card);

// Raises count interrupts on card, each once a wait takes it, while events run; returns how
// many were taken.
uint64_t raiseWhileRunningEvents(int card, uint64_t count);

} // namespace workers

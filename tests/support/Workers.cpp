/*
 * Tells from the main thread when interrupt workers have ended, and brings them to an end. The
 * rack's pending requests are looked at first, then the process's thread count if a baseline is
 * given, then the start and end messages in the cards' logs. Waits pump events, because a worker's
 * reports run on this thread.
 */
#include "support/Workers.h"

#include "cards/CardTable.h"
#include "driver/NORVAX.h"
#include "harness/LogMessages.h"
#include "simrack/control/RackControl.h"
#include "support/EventPump.h"
#include "support/LogShape.h"
#include "support/ThreadCount.h"

#include <algorithm>
#include <future>

namespace workers {

namespace {

bool anyRequestPending() {
    for (std::size_t card = 0; card < simrack::cardCount(); ++card)
        if (simrack::cardState(static_cast<uint32_t>(card)).pending !=
            simrack::PendingRequest::None)
            return true;
    return false;
}

// Every worker logs its start on its card when clicked and its end from its last report.
bool everyStartedWorkerLoggedItsEnd(const TCardData& card) {
    const logshape::WorkerTally tally =
        logshape::tallyWorkers(logmessages::splitLog(card.Log).messages);
    return tally.starts == tally.ends;
}

} // namespace

bool everyWorkerEnded(std::optional<std::size_t> threadsWithoutWorkers) {
    if (anyRequestPending())
        return false;
    // A count at or below the baseline is enough by itself; above it, or without a baseline, the
    // logs decide.
    if (threadsWithoutWorkers && processThreadCount() <= *threadsWithoutWorkers)
        return true;
    return std::ranges::all_of(Cards, everyStartedWorkerLoggedItsEnd);
}

bool endEveryWorker(std::chrono::milliseconds timeout,
                    std::optional<std::size_t> threadsWithoutWorkers) {
    for (std::size_t card = 0; card < simrack::cardCount(); ++card)
        simrack::setFlood(static_cast<uint32_t>(card), false);
    // A worker ends once its wait fails and its end report has run here.
    return pumpEventsUntil(
        [threadsWithoutWorkers] {
            // Aborted anew at each check, since one round would miss a worker that makes its
            // request only later.
            for (std::size_t card = 0; card < simrack::cardCount(); ++card)
                AbortRequest(static_cast<uint32_t>(card));
            return everyWorkerEnded(threadsWithoutWorkers);
        },
        timeout);
}

bool awaitPending(int card) {
    return pumpEventsUntil([card] {
        return simrack::cardState(static_cast<uint32_t>(card)).pending !=
               simrack::PendingRequest::None;
    });
}

uint64_t raiseWhileRunningEvents(int card, uint64_t count) {
    // Raised from a thread of its own, so that this one stays free to run events.
    auto delivery = std::async(std::launch::async, [card, count] {
        return simrack::raiseInterrupts(static_cast<uint32_t>(card), count, 10000);
    });
    // A zero wait only asks whether the result is there. If the pump gives up first, get() below
    // still blocks until the raising returns.
    pumpEventsUntil([&delivery] {
        return delivery.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    return delivery.get().taken;
}

} // namespace workers

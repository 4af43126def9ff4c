/*
 * Compares the card table with the simulated rack once the load is over, and sums the figures that
 * the soak prints. For each card it sets the record against the rack's state, then has the log
 * read and its worker starts and ends tallied. A mismatch adds a line to the faults without ending
 * the pass, so one run reports the problems of all cards. Nothing is locked here, so the workers
 * must have ended before the call.
 */
#include "SoakCheck.h"

#include "SoakRack.h"

#include "cards/CardTable.h"
#include "cards/IntroductionTexts.h"
#include "support/LogShape.h"

#include "simrack/control/RackControl.h"

namespace soak {

namespace {

struct LogCount {
    std::size_t starts = 0;
    std::size_t ends = 0;
    std::size_t messages = 0;
    std::optional<std::string> fault;
};

LogCount countLog(const TCardData& record) {
    const logshape::LogReading reading = logshape::readLog(record.Log, introductionText(record));
    LogCount count;
    count.fault = reading.fault;
    count.messages = reading.messages.size();
    const logshape::WorkerTally tally = logshape::tallyWorkers(reading.messages);
    count.starts = tally.starts;
    count.ends = tally.ends;
    return count;
}

} // namespace

CheckOutcome checkCards() {
    CheckOutcome outcome;
    auto fault = [&outcome](uint32_t card, const std::string& what) {
        outcome.faults.push_back("card " + std::to_string(card) + ": " + what);
    };
    // The loop below indexes the table up to cardCount, so a table of another size ends the check
    // here, with all figures still zero.
    if (Cards.size() != cardCount) {
        outcome.faults.push_back("the card table has " + std::to_string(Cards.size()) +
                                 " records, not " + std::to_string(cardCount));
        return outcome;
    }
    for (uint32_t card = 0; card < cardCount; ++card) {
        const TCardData& record = Cards[card];
        const simrack::CardState state = simrack::cardState(card);
        // Counting is modulo 2^32, like IRQCount.
        if (record.IRQCount != static_cast<uint32_t>(state.takenByWaits))
            fault(card, "IRQCount " + std::to_string(record.IRQCount) + ", but generic workers' " +
                            "waits took " + std::to_string(state.takenByWaits) + " interrupts");
        const LogCount count = countLog(record);
        if (count.fault)
            fault(card, "log " + *count.fault);
        // Ends that outnumber the starts so far are already a fault of the log's shape; this also
        // catches a worker that started and never reported its end.
        if (count.starts != count.ends)
            fault(card, std::to_string(count.starts) + " workers started, " +
                            std::to_string(count.ends) + " ended");
        if (record.COSData.size() != static_cast<std::size_t>(record.COSGroups))
            fault(card, "change-of-state data of " + std::to_string(record.COSData.size()) +
                            " groups, not " + std::to_string(record.COSGroups));
        if (state.pending != simrack::PendingRequest::None)
            fault(card, "a request is still pending");

        CardFigures& figures = outcome.figures;
        figures.irqsCounted += record.IRQCount;
        // What generic waits did not take went to the card's other kind of request: with 50 taken
        // and 30 of them by waits, 20 count as watchdog interrupts on a watchdog card and as
        // change-of-state updates on any other.
        const uint64_t otherTakes = state.taken - state.takenByWaits;
        (state.isWatchdog ? figures.watchdogIrqs : figures.cosUpdates) += otherTakes;
        figures.workersStarted += count.starts;
        figures.workersEnded += count.ends;
        figures.messages += count.messages;
    }
    return outcome;
}

} // namespace soak

/*
 * Checks a card's log against the messages the program can write. readLog strips the introduction,
 * splits the rest and walks the messages in order, stopping at the first one that is unknown or
 * out of place; tallyWorkers only counts starts and ends and judges nothing.
 */
#include "support/LogShape.h"

#include "harness/LogMessages.h"

#include <algorithm>
#include <iterator>

namespace logshape {

namespace {

// Pet messages are matched by their own test, apart from the list of fixed texts.
bool isProgramMessage(std::string_view message) {
    return std::ranges::find(logmessages::fixedMessages, message) !=
               std::end(logmessages::fixedMessages) ||
           logmessages::isPetMessage(message);
}

// Makes line breaks visible and keeps fault texts short: at most 80 characters of the source, then
// "..." if more followed.
std::string shown(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text.substr(0, 80)) {
        if (c == '\r')
            quoted += "\\r";
        else if (c == '\n')
            quoted += "\\n";
        else
            quoted.push_back(c);
    }
    return quoted + (text.size() > 80 ? "...\"" : "\"");
}

} // namespace

bool isWorkerStart(std::string_view message) {
    return message == logmessages::genericStart || message == logmessages::cosStart;
}

bool isWorkerEnd(std::string_view message) {
    return message == logmessages::abortedEnd || message == logmessages::pendingEnd ||
           message == logmessages::driverFailureEnd;
}

WorkerTally tallyWorkers(const std::vector<std::string>& messages) {
    WorkerTally tally;
    for (const std::string& message : messages) {
        tally.starts += isWorkerStart(message) ? 1 : 0;
        tally.ends += isWorkerEnd(message) ? 1 : 0;
    }
    return tally;
}

LogReading readLog(std::string_view log, std::string_view introduction) {
    LogReading reading;
    if (!log.starts_with(introduction)) {
        reading.fault = "does not begin with its introduction text: " + shown(log);
        return reading;
    }
    const logmessages::SplitLog split = logmessages::splitLog(log.substr(introduction.size()));
    std::size_t starts = 0;
    std::size_t ends = 0;
    for (const std::string& message : split.messages) {
        if (!isProgramMessage(message)) {
            // The failing message is not stored, so the stored count plus one is its position,
            // counted from 1.
            reading.fault = "message " + std::to_string(reading.messages.size() + 1) +
                            " is not one the program writes: " + shown(message);
            return reading;
        }
        starts += isWorkerStart(message) ? 1 : 0;
        ends += isWorkerEnd(message) ? 1 : 0;
        // Tested after each message, not on the totals: start, end, end fails at the third message
        // with 2 ends against 1 start, and an end before its start fails even if the totals match.
        if (ends > starts) {
            reading.fault = "message " + std::to_string(reading.messages.size() + 1) +
                            " ends a worker that was never started on this card";
            return reading;
        }
        reading.messages.push_back(message);
    }
    // Whole messages before the cut stay in the reading even though a fault is reported.
    if (!split.unterminated.empty())
        reading.fault = "ends inside a message: " + shown(split.unterminated);
    return reading;
}

} // namespace logshape

/*
 * Splits a card's log into its messages and checks it on the way. Each message must match a known
 * text as a whole, and no worker may end before it was started. Reading stops at the first
 * deviation, which is described in the fault, and the messages accepted up to then are kept.
 */
#include "LogShape.h"

#include <algorithm>
#include <iterator>

namespace logshape {

namespace {

constexpr std::string_view separator = "\r\n\r\n";

// Every message of the program but the numbered pet message.
constexpr std::string_view fixedMessages[] = {
    genericStart,
    cosStart,
    abortedEnd,
    pendingEnd,
    driverFailureEnd,
    "Aborting IRQ detection...",
    "No IRQ request to abort.",
    "Watchdog IRQ handler started, press \"Abort IRQ Detect\" to cancel.",
    "Rebooting...",
    "Reboot failed.",
    "Watchdog timing started...",
    "Watchdog timed out early!",
    "Waiting for timeout...",
    "Watchdog timed out.",
    "Watchdog timing cancelled.",
};

// The exact length leaves room for one character between the two texts, which makes the index
// below valid. Pets 1 to 3 pass; 0, 4 and 12 do not.
bool isPetMessage(std::string_view message) {
    constexpr std::string_view before = "Petting watchdog, pet ";
    constexpr std::string_view after = " of 3...";
    if (message.size() != before.size() + 1 + after.size() || !message.starts_with(before) ||
        !message.ends_with(after))
        return false;
    const char count = message[before.size()];
    return count >= '1' && count <= '3';
}

bool isProgramMessage(std::string_view message) {
    return std::ranges::find(fixedMessages, message) != std::end(fixedMessages) ||
           isPetMessage(message);
}

// Makes line breaks visible and keeps a failure short. The cut counts characters before escaping:
// 80 are shown whole, 81 lose the last one and gain dots.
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
    return message == genericStart || message == cosStart;
}

bool isWorkerEnd(std::string_view message) {
    return message == abortedEnd || message == pendingEnd || message == driverFailureEnd;
}

// An empty introduction fits any log, and a log with nothing after its introduction gives no
// messages and no fault.
LogReading readLog(std::string_view log, std::string_view introduction) {
    LogReading reading;
    if (!log.starts_with(introduction)) {
        reading.fault = "does not begin with its introduction text: " + shown(log);
        return reading;
    }
    std::string_view rest = log.substr(introduction.size());
    std::size_t starts = 0;
    std::size_t ends = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find(separator);
        // The last message needs its separator too, so text left without one is a fault.
        if (end == std::string_view::npos) {
            reading.fault = "ends inside a message: " + shown(rest);
            return reading;
        }
        const std::string_view message = rest.substr(0, end);
        if (!isProgramMessage(message)) {
            reading.fault = "message " + std::to_string(reading.messages.size() + 1) +
                            " is not one the program writes: " + shown(message);
            return reading;
        }
        starts += isWorkerStart(message) ? 1 : 0;
        ends += isWorkerEnd(message) ? 1 : 0;
        // Checked after every message, not just at the end: start, end, end fails at the third.
        // More starts than ends is allowed, as a worker may still be running.
        if (ends > starts) {
            reading.fault = "message " + std::to_string(reading.messages.size() + 1) +
                            " ends a worker that was never started on this card";
            return reading;
        }
        reading.messages.emplace_back(message);
        rest.remove_prefix(end + separator.size());
    }
    return reading;
}

} // namespace logshape

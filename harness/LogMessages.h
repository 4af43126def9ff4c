#pragma once
// The messages the program writes into a card's log, each stored followed by an empty line,
// and the log read back as messages: a copy of the program's texts of its own, so that a wrong
// text in the program is caught. Free of Qt, for the tests that read a log and the benchmarks
// that grow one.

#include <string>
#include <string_view>
#include <vector>

namespace logmessages {

inline constexpr std::string_view separator = "\r\n\r\n";

// Detection.
inline constexpr std::string_view genericStart =
    "Detecting generic IRQs; generate IRQs to see this sample count them. Press \"Abort IRQ "
    "Detect\" to cancel when done.";
inline constexpr std::string_view cosStart =
    "Detecting COS IRQs; change the input data to see the COS data update. Press \"Abort IRQ "
    "Detect\" to cancel when done.";
inline constexpr std::string_view abortedEnd = "IRQ request aborted.";
inline constexpr std::string_view pendingEnd =
    "Error: this card already has a pending IRQ request. IRQ request aborted.";
inline constexpr std::string_view driverFailureEnd =
    "Some error occurred in the driver. IRQ request aborted.";
inline constexpr std::string_view aborting = "Aborting IRQ detection...";
inline constexpr std::string_view nothingToAbort = "No IRQ request to abort.";

// Watchdog commands.
inline constexpr std::string_view handlerStarted =
    "Watchdog IRQ handler started, press \"Abort IRQ Detect\" to cancel.";
inline constexpr std::string_view rebooting = "Rebooting...";
inline constexpr std::string_view rebootFailed = "Reboot failed.";

// The watchdog timing test.
inline constexpr std::string_view timingStarted = "Watchdog timing started...";
inline constexpr std::string_view timedOutEarly = "Watchdog timed out early!";
inline constexpr std::string_view waitingForTimeout = "Waiting for timeout...";
inline constexpr std::string_view timedOut = "Watchdog timed out.";
inline constexpr std::string_view timingCancelled = "Watchdog timing cancelled.";
// "Petting watchdog, pet 1 of 3..." and so on.
std::string petMessage(int pet);
bool isPetMessage(std::string_view message);

// Every message of the program but the numbered pet message.
inline constexpr std::string_view fixedMessages[] = {
    genericStart,  cosStart,       abortedEnd,        pendingEnd, driverFailureEnd,
    aborting,      nothingToAbort, handlerStarted,    rebooting,  rebootFailed,
    timingStarted, timedOutEarly,  waitingForTimeout, timedOut,   timingCancelled,
};

// Messages of the lengths the commands write, as one detection started, aborted and aborted
// again writes them, for growing a log to a size.
const std::vector<std::string>& typicalMessages();

struct SplitLog {
    std::vector<std::string> messages; // oldest first
    std::string_view unterminated;     // what follows the last separator, if anything
};

// The whole messages of a log, and what follows them.
SplitLog splitLog(std::string_view log);

// The messages of a log, oldest first; an unterminated rest comes last, so that a test that
// expects whole messages fails on it.
std::vector<std::string> messagesOf(std::string_view log);

} // namespace logmessages

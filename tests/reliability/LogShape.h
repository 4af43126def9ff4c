#pragma once
// The shape every card log must keep: its introduction text, then whole messages, each one
// the program writes and each followed by one empty line ("\r\n\r\n").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logshape {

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

bool isWorkerStart(std::string_view message);
bool isWorkerEnd(std::string_view message);

struct LogReading {
    std::vector<std::string> messages; // after the introduction, oldest first
    std::optional<std::string> fault;  // the first way the log breaks its shape
};

// Reads a log that should begin with introduction. Besides the shape it checks that every
// worker's end follows a start on the same card: never more ends than starts so far.
LogReading readLog(std::string_view log, std::string_view introduction);

} // namespace logshape

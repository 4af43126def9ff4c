#pragma once
// The recording of a driver library's calls: JSON Lines, one header line, one line per call
// (and one more at the start of each wait), one closing line. The recorder writes it, the
// reader checks and loads it. docs/simulated-rack.md ("Recording a rack") describes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace recording {

constexpr std::string_view formatName = "norvax-recording";
// Version 2 adds each call's error_before; this build reads versions 1 and 2.
constexpr int formatVersion = 2;
constexpr int oldestFormatVersion = 1;

// Recordings larger than this are refused before anything is read: replay keeps every answer
// in memory, and a recording of a day of interrupts at 1 kHz fits well below it.
constexpr std::uint64_t maxRecordingBytes = 256ull << 20;
// No line the recorder writes comes near it: the longest holds an out-value of at most
// maxRecordedBytes bytes, twice as many hexadecimal digits.
constexpr std::size_t maxLineBytes = 256u << 10;
// An out-value (a name or change-of-state data) larger than this is not recorded: the line is
// counted as lost, which keeps the queue's memory bounded whatever buffer a caller passes.
constexpr std::size_t maxRecordedBytes = 64u << 10;

// The most cards GetNumCards may answer in a recording: as many as the largest rack file holds,
// so that a replayed recording asks no more of the program than a rack does.
constexpr std::uint32_t maxCards = 65536;

// Every function of the driver ABI but GetLastError, whose code each line carries.
enum class Function : std::uint8_t {
    GetNumCards,
    QueryCardInfo,
    WaitForIRQ,
    COSWaitForIRQ,
    AbortRequest,
    WDGHandleIRQ,
    WDGInit,
    WDGStart,
    WDGStop,
    WDGPet,
    WDGSetTimeout,
    WDGSetResetDuration,
    WDGReadTemp,
    WDGReadStatus,
    EmergencyReboot,
    InPortB,
    OutPortB,
};
constexpr std::size_t functionCount = 17;

constexpr std::array<std::string_view, functionCount> functionNames = {
    "GetNumCards",  "QueryCardInfo", "WaitForIRQ",      "COSWaitForIRQ",
    "AbortRequest", "WDGHandleIRQ",  "WDGInit",         "WDGStart",
    "WDGStop",      "WDGPet",        "WDGSetTimeout",   "WDGSetResetDuration",
    "WDGReadTemp",  "WDGReadStatus", "EmergencyReboot", "InPortB",
    "OutPortB",
};

constexpr std::string_view functionName(Function function) {
    return functionNames[static_cast<std::size_t>(function)];
}
std::optional<Function> functionNamed(std::string_view name);

// The calls that block until the card answers: they get a "begin" line when they start.
constexpr bool isWait(Function function) {
    return function == Function::WaitForIRQ || function == Function::COSWaitForIRQ;
}
// The calls whose first argument is a card number.
constexpr bool takesCard(Function function) {
    return function != Function::GetNumCards && function != Function::EmergencyReboot &&
           function != Function::InPortB && function != Function::OutPortB;
}
// The calls that answer a double.
constexpr bool answersDouble(Function function) {
    return function == Function::WDGSetTimeout || function == Function::WDGSetResetDuration ||
           function == Function::WDGReadTemp;
}
constexpr bool takesDoubles(Function function) {
    return function == Function::WDGSetTimeout || function == Function::WDGSetResetDuration;
}

// Doubles travel as C99 hexadecimal floating point ("0x1.f4p+10"), which reads back exactly.
std::string doubleText(double value);
std::optional<double> parseDoubleText(std::string_view text);

// Bytes written as two hexadecimal digits each, no separator (protocol::hexBytesText).
std::optional<std::string> parseHexText(std::string_view text);

} // namespace recording

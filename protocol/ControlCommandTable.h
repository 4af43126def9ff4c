#pragma once
// The control channel's commands, once: their names, their arguments and what each may be, the
// limits the rack keeps, and their help. The rack runs a command line by this table
// (simrack/control/ControlCommands.cpp holds only what each command does); norvax-bench checks
// a command line, makes its help and completes words from it (tools/); the command fuzzer
// checks the rack's replies against it.
//
// Reading it: controlCommands() in the order help lists them; per command its arguments in
// order, each required, optional (after the required ones) or repeated (the last, once or
// more); usageOf() and argumentsText() spell them as the usage line does; argumentsFault()
// says, in the rack's words, why the words after a command's name do not fit it.
//
// Adding a command: its entry in ControlCommandTable.cpp and what it does in
// simrack/control/ControlCommands.cpp (a test fails while either lacks the other), and
// controlProtocolVersion one up when a client can see the change.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// Goes up by one with every change that clients can see in the commands, their arguments or
// their replies' fields (docs/simulated-rack.md says which), so a client can tell what to expect.
constexpr unsigned controlProtocolVersion = 3;

// How long irq waits, by the rack's clock, for a wait to take its next interrupt before it gives
// up; counted anew after each one taken.
constexpr std::chrono::milliseconds irqIdleLimit{5000};

enum class ArgumentKind {
    card,         // a card number, 0 to 4294967295
    number,       // a whole number from 0 to the argument's maximum (decimal, or 0x and hex)
    count,        // a whole number from 1 to the argument's maximum
    numberOrReal, // a number as above, or the word real
    hexByte,      // one or two hexadecimal digits
    finiteNumber, // a finite decimal number
    onOff,        // on or off
};

enum class Presence { required, optional, repeated };

struct CommandArgument {
    std::string_view name; // as the usage line shows it: "CARD", "COUNT|real"
    std::string_view noun; // as a fault names it: "bad count ..."
    ArgumentKind kind;
    uint64_t maximum = 0; // of a number, count or numberOrReal
    Presence presence = Presence::required;
};

struct ControlCommand {
    std::string_view name;
    std::vector<CommandArgument> arguments;
    // Refused while a recording is replayed in the rack's place, which has no simulated cards.
    bool actsOnSimulatedCards = false;
    // For a command that may keep its caller waiting (irq): how long it waits, at most, for
    // each thing it waits for; zero for one that answers at once.
    std::chrono::milliseconds waitLimit{0};
    std::string summary; // one line
    std::string details; // what it replies, and what else to know
};

const std::vector<ControlCommand>& controlCommands();
const ControlCommand* findControlCommand(std::string_view name);

std::size_t minimumArguments(const ControlCommand& command);
// SIZE_MAX when the last argument repeats.
std::size_t maximumArguments(const ControlCommand& command);
bool mayWait(const ControlCommand& command);

// "CARD [COUNT]", "CARD HEXBYTES...", "" for none.
std::string argumentsText(const ControlCommand& command);
// "irq CARD [COUNT]"
std::string usageOf(const ControlCommand& command);

// The argument that the word at index (0: the first after the name) fills; null past the last.
const CommandArgument* argumentAt(const ControlCommand& command, std::size_t index);
// The words an argument takes besides numbers: {"on", "off"}, {"real"}, or none.
std::vector<std::string_view> wordsOf(const CommandArgument& argument);

// Why the word does not fit the argument, in the words of the rack's reply after "error: ":
// "bad card \"x\": expected a number from 0 to 4294967295". Nothing when it fits.
std::optional<std::string> argumentFault(const CommandArgument& argument, std::string_view word);
// "usage: irq CARD [COUNT]" for too few or too many words, else the first word's fault.
std::optional<std::string> argumentsFault(const ControlCommand& command,
                                          const std::vector<std::string_view>& words);

} // namespace protocol

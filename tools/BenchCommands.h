#pragma once
// The rack's control commands as norvax-bench knows them, but for help, which norvax-bench
// answers itself: what they take, what they do, and
// how long their reply may take. The help, the checks of a command line before it is sent and
// the shell completion come from this one table.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct BenchCommand {
    std::string_view name;
    std::string_view arguments; // as the usage line shows them, after the name
    std::size_t minimumArguments;
    std::size_t maximumArguments; // SIZE_MAX: any number
    bool firstIsCard;             // the first argument is a card number
    std::string_view summary;     // one line
    std::string_view details;     // what it replies, and what else to know
};

const std::vector<BenchCommand>& benchCommands();
const BenchCommand* findBenchCommand(std::string_view name);

// "irq CARD [COUNT]"
std::string usageOf(const BenchCommand& command);

// What norvax-bench COMMAND --help prints.
std::string commandHelp(const BenchCommand& command);

// The fault of a command line, fit to follow "norvax-bench: "; nothing when it may be sent.
std::optional<std::string> commandLineFault(const BenchCommand& command,
                                            const std::vector<std::string>& arguments);

// How long to wait for the reply to the command: timeout, and for irq, which waits for a
// program to take each interrupt, as long as the rack may wait for count of them besides;
// nothing for no limit.
std::optional<std::chrono::milliseconds> replyTimeoutOf(const BenchCommand& command,
                                                        const std::vector<std::string>& arguments,
                                                        std::chrono::milliseconds timeout);

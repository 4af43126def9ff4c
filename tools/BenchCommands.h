#pragma once
// The rack's control commands as norvax-bench sends them: the rack's table
// (protocol/ControlCommandTable.h, where each command's arguments, limits and help are), less
// the commands norvax-bench answers itself (LocalCommands.h: help). The help, the checks of a
// command line before it is sent and the shell completion come from it.

#include "protocol/ControlCommandTable.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using BenchCommand = protocol::ControlCommand;

// In the order of the rack's help.
const std::vector<BenchCommand>& benchCommands();
const BenchCommand* findBenchCommand(std::string_view name);

// What norvax-bench COMMAND --help prints.
std::string commandHelp(const BenchCommand& command);

// The fault of a command line, fit to follow "norvax-bench: "; nothing when it may be sent.
// Checked here: the number of arguments, and a card number; the rack checks the rest.
std::optional<std::string> commandLineFault(const BenchCommand& command,
                                            const std::vector<std::string>& arguments);

// How long to wait for the reply to the command: timeout, and for a command that may wait
// (irq, for a program to take each interrupt), as long as the rack may wait for each of COUNT
// besides; nothing for no limit.
std::optional<std::chrono::milliseconds> replyTimeoutOf(const BenchCommand& command,
                                                        const std::vector<std::string>& arguments,
                                                        std::chrono::milliseconds timeout);

#include "BenchCommands.h"

#include "ControlReply.h"
#include "LocalCommands.h"

#include "protocol/NumberText.h"

#include <cstdint>

const std::vector<BenchCommand>& benchCommands() {
    static const std::vector<BenchCommand> commands = [] {
        std::vector<BenchCommand> sent;
        for (const protocol::ControlCommand& command : protocol::controlCommands()) {
            if (!findLocalCommand(command.name))
                sent.push_back(command);
        }
        return sent;
    }();
    return commands;
}

// Compares whole names, case included, so "stat" finds neither state nor status. The result points
// into the static table and is not the caller's to delete; null means the name has no row, as for
// help.
const BenchCommand* findBenchCommand(std::string_view name) {
    for (const BenchCommand& command : benchCommands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

std::string commandHelp(const BenchCommand& command) {
    return "Usage: norvax-bench [OPTIONS] " + usageOf(command) + "\n\n" + command.summary + "\n" +
           command.details +
           "\n\nCards are numbered from 0; numbers are decimal, or hexadecimal with 0x.\n"
           "norvax-bench --help lists the options and the other commands.\n";
}

std::optional<std::string> commandLineFault(const BenchCommand& command,
                                            const std::vector<std::string>& arguments) {
    if (arguments.size() < minimumArguments(command) ||
        arguments.size() > maximumArguments(command))
        return "usage: norvax-bench " + usageOf(command);
    const protocol::CommandArgument* first = argumentAt(command, 0);
    if (first && first->kind == protocol::ArgumentKind::card && !parseCardNumber(arguments.front()))
        return "bad card \"" + arguments.front() + "\": expected a number from 0 to " +
               std::to_string(first->maximum);
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> replyTimeoutOf(const BenchCommand& command,
                                                        const std::vector<std::string>& arguments,
                                                        std::chrono::milliseconds timeout) {
    if (!mayWait(command))
        return timeout;
    uint64_t count = 1;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const protocol::CommandArgument* argument = argumentAt(command, i);
        if (argument && argument->kind == protocol::ArgumentKind::count)
            count = protocol::parseUnsignedNumber(arguments[i]).value_or(1);
    }
    // Past a year, which no clock overflows at, is as good as no limit.
    constexpr auto longest = std::chrono::hours(24 * 365);
    if (timeout >= longest ||
        count >= static_cast<uint64_t>((longest - timeout) / command.waitLimit))
        return std::nullopt;
    return timeout + command.waitLimit * static_cast<int64_t>(count);
}

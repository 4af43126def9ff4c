#include "BenchCommands.h"

#include "ControlReply.h"

#include "protocol/NumberText.h"

#include <cstdint>

namespace {

// The rack ends an irq that no program takes an interrupt of for this long.
constexpr std::chrono::milliseconds irqIdleLimit{5000};

constexpr std::size_t any = SIZE_MAX;

} // namespace

const std::vector<BenchCommand>& benchCommands() {
    static const std::vector<BenchCommand> commands = {
        {"cards", "", 0, 0, false, "List the rack's cards.",
         "Replies ok cards=N, then per card | INDEX \"NAME\" device_id=ID base=BASE and its kind:\n"
         "cos_groups=N, watchdog or generic, with query_fails for a card whose query fails."},
        {"irq", "CARD [COUNT]", 1, 2, true,
         "Raise COUNT interrupts (default 1), each once a wait has taken the one before.",
         "Start a detection on the card first (\"Detect Generic IRQs\" in norvax-sample).\n"
         "Replies ok taken=N once all were taken; when no wait takes one for 5 s,\n"
         "error: timeout: ..., taken=N. Its reply may take that long for each interrupt."},
        {"inputs", "CARD HEXBYTES...", 2, any, true,
         "Set a change-of-state card's inputs, three bytes per group, and raise an interrupt.",
         "Replies ok."},
        {"fail", "CARD CODE", 2, 2, true,
         "End the card's pending request, or else its next wait, with last-error CODE.",
         "Replies ok ended the pending request, or ok the next wait fails."},
        {"expire", "CARD", 1, 1, true, "Let the card's watchdog time out now.", "Replies ok."},
        {"temp", "CARD VALUE", 2, 2, true,
         "Set what the card's temperature reads from now on (a finite number).", "Replies ok."},
        {"status", "CARD VALUE", 2, 2, true, "Set what the card's status byte reads from now on.",
         "Replies ok."},
        {"port", "PORT VALUE", 2, 2, false,
         "Set what a read of the I/O port answers from now on (16 bits), until the next rack.",
         "Replies ok."},
        {"state", "CARD", 1, 1, true, "Show the card's state.",
         "Replies ok pending=none|wait|cos_wait|watchdog_handling latched=0|1 missed=N taken=N\n"
         "raised=N, then flood=on and fail_next=CODE when set, inputs=HEXBYTES for a\n"
         "change-of-state card, and for a watchdog card armed= running= timeout_ms=\n"
         "reset_duration= pets= inits= last_action=CODE|none time_left_ms=MS|none."},
        {"flood", "CARD on|off", 2, 2, true,
         "While on, every request of the card is satisfied at once.", "Replies ok."},
        {"numcards", "COUNT|real", 1, 1, false,
         "Make the driver answer COUNT cards from now on, as a faulty driver would, or the real "
         "count again.",
         "Replies ok."},
        {"trace", "", 0, 0, false, "Show how the trace of driver calls fares.",
         "Replies ok tracing=off, or ok tracing=on lines=N lost=N and, once a line could not\n"
         "be written, failure=\"REASON\"."},
        {"replay", "", 0, 0, false,
         "Show where a replayed recording stands, card by card (NORVAX_SIM_REPLAY).",
         "Replies ok replay=off, or ok replay=on file=\"PATH\" speed=max|FACTOR divergences=N,\n"
         "then | rack calls=ANSWERED/RECORDED divergences=N for the calls of no card, and per\n"
         "card | CARD waits=ANSWERED/RECORDED calls=ANSWERED/RECORDED divergences=N, with\n"
         "first=\"WHAT\" once the card diverged from its recording."},
        {"version", "", 0, 0, false,
         "Show the version of the channel's commands and replies, which goes up with every "
         "change a client can see.",
         "Replies ok version=N."},
    };
    return commands;
}

const BenchCommand* findBenchCommand(std::string_view name) {
    for (const BenchCommand& command : benchCommands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

std::string usageOf(const BenchCommand& command) {
    std::string usage(command.name);
    if (!command.arguments.empty())
        usage += " " + std::string(command.arguments);
    return usage;
}

std::string commandHelp(const BenchCommand& command) {
    return "Usage: norvax-bench [OPTIONS] " + usageOf(command) + "\n\n" +
           std::string(command.summary) + "\n" + std::string(command.details) +
           "\n\nCards are numbered from 0; numbers are decimal, or hexadecimal with 0x.\n"
           "norvax-bench --help lists the options and the other commands.\n";
}

std::optional<std::string> commandLineFault(const BenchCommand& command,
                                            const std::vector<std::string>& arguments) {
    if (arguments.size() < command.minimumArguments || arguments.size() > command.maximumArguments)
        return "usage: norvax-bench " + usageOf(command);
    if (command.firstIsCard && !parseCardNumber(arguments.front()))
        return "bad card \"" + arguments.front() + "\": expected a number from 0 to " +
               std::to_string(UINT32_MAX);
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> replyTimeoutOf(const BenchCommand& command,
                                                        const std::vector<std::string>& arguments,
                                                        std::chrono::milliseconds timeout) {
    if (command.name != "irq")
        return timeout;
    uint64_t count = 1;
    if (arguments.size() > 1)
        count = protocol::parseUnsignedNumber(arguments[1]).value_or(1);
    // Past a year, which no clock overflows at, is as good as no limit.
    constexpr auto longest = std::chrono::hours(24 * 365);
    if (timeout >= longest || count >= static_cast<uint64_t>((longest - timeout) / irqIdleLimit))
        return std::nullopt;
    return timeout + irqIdleLimit * static_cast<int64_t>(count);
}

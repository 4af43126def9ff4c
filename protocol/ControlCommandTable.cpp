#include "protocol/ControlCommandTable.h"

#include "protocol/NumberText.h"

namespace protocol {

namespace {

constexpr uint64_t anyCard = UINT32_MAX;

CommandArgument cardArgument() {
    return {"CARD", "card", ArgumentKind::card, anyCard};
}

std::string seconds(std::chrono::milliseconds duration) {
    return std::to_string(duration.count() / 1000) + " s";
}

std::vector<ControlCommand> makeTable() {
    const CommandArgument card = cardArgument();
    return {
        {"cards",
         {},
         false,
         {},
         "List the rack's cards.",
         "Replies ok cards=N, then per card | INDEX \"NAME\" device_id=ID base=BASE and its kind:\n"
         "cos_groups=N, watchdog or generic, with query_fails for a card whose query fails."},
        {"irq",
         {card, {"COUNT", "count", ArgumentKind::count, UINT64_MAX, Presence::optional}},
         true,
         irqIdleLimit,
         "Raise COUNT interrupts (default 1), each once a wait has taken the one before.",
         "Start a detection on the card first (\"Detect Generic IRQs\" in norvax-sample).\n"
         "Replies ok taken=N once all were taken; when no wait takes one for " +
             seconds(irqIdleLimit) +
             ",\n"
             "error: timeout: ..., taken=N. Its reply may take that long for each interrupt."},
        {"inputs",
         {card, {"HEXBYTES", "byte", ArgumentKind::hexByte, 0, Presence::repeated}},
         true,
         {},
         "Set a change-of-state card's inputs, three bytes per group, and raise an interrupt.",
         "Replies ok."},
        {"fail",
         {card, {"CODE", "code", ArgumentKind::number, UINT32_MAX}},
         true,
         {},
         "End the card's pending request, or else its next wait, with last-error CODE.",
         "Replies ok ended the pending request, or ok the next wait fails."},
        {"expire", {card}, true, {}, "Let the card's watchdog time out now.", "Replies ok."},
        {"temp",
         {card, {"VALUE", "temperature", ArgumentKind::finiteNumber}},
         true,
         {},
         "Set what the card's temperature reads from now on (a finite number).",
         "Replies ok."},
        {"status",
         {card, {"VALUE", "status", ArgumentKind::number, UINT32_MAX}},
         true,
         {},
         "Set what the card's status byte reads from now on.",
         "Replies ok."},
        {"port",
         {{"PORT", "port", ArgumentKind::number, UINT32_MAX},
          {"VALUE", "value", ArgumentKind::number, UINT16_MAX}},
         true,
         {},
         "Set what a read of the I/O port answers from now on (16 bits), until the next rack.",
         "Replies ok."},
        {"state",
         {card},
         true,
         {},
         "Show the card's state.",
         "Replies ok pending=none|wait|cos_wait|watchdog_handling latched=0|1 missed=N taken=N\n"
         "raised=N, then flood=on and fail_next=CODE when set, inputs=HEXBYTES for a\n"
         "change-of-state card, and for a watchdog card armed= running= timeout_ms=\n"
         "reset_duration= pets= inits= last_action=CODE|none time_left_ms=MS|none."},
        {"flood",
         {card, {"on|off", "switch", ArgumentKind::onOff}},
         true,
         {},
         "While on, every request of the card is satisfied at once.",
         "Replies ok."},
        {"numcards",
         {{"COUNT|real", "count", ArgumentKind::numberOrReal, UINT32_MAX}},
         true,
         {},
         "Make the driver answer COUNT cards from now on, as a faulty driver would, or the real "
         "count again.",
         "Replies ok."},
        {"trace",
         {},
         false,
         {},
         "Show how the trace of driver calls fares.",
         "Replies ok tracing=off, or ok tracing=on lines=N lost=N and, once a line could not\n"
         "be written, failure=\"REASON\"."},
        {"replay",
         {},
         false,
         {},
         "Show where a replayed recording stands, card by card (NORVAX_SIM_REPLAY).",
         "Replies ok replay=off, or ok replay=on file=\"PATH\" speed=max|FACTOR divergences=N,\n"
         "then | rack calls=ANSWERED/RECORDED divergences=N for the calls of no card, and per\n"
         "card | CARD waits=ANSWERED/RECORDED calls=ANSWERED/RECORDED divergences=N, with\n"
         "first=\"WHAT\" once the card diverged from its recording."},
        {"version",
         {},
         false,
         {},
         "Show the version of the channel's commands and replies, which goes up with every "
         "change a client can see.",
         "Replies ok version=N."},
        {"help",
         {},
         false,
         {},
         "List the rack's commands.",
         "Replies ok commands: and each command's usage, separated by semicolons."},
    };
}

std::string numberFault(const CommandArgument& argument, std::string_view word) {
    return "bad " + std::string(argument.noun) + " " + quotedToken(word) +
           ": expected a number from 0 to " + std::to_string(argument.maximum);
}

} // namespace

const std::vector<ControlCommand>& controlCommands() {
    // Never destroyed: a client's thread of the rack may still run a command while the process
    // exits.
    static const auto* table = new std::vector<ControlCommand>(makeTable());
    return *table;
}

const ControlCommand* findControlCommand(std::string_view name) {
    for (const ControlCommand& command : controlCommands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

std::size_t minimumArguments(const ControlCommand& command) {
    std::size_t required = 0;
    for (const CommandArgument& argument : command.arguments)
        required += argument.presence == Presence::optional ? 0 : 1;
    return required;
}

std::size_t maximumArguments(const ControlCommand& command) {
    if (!command.arguments.empty() && command.arguments.back().presence == Presence::repeated)
        return SIZE_MAX;
    return command.arguments.size();
}

bool mayWait(const ControlCommand& command) {
    return command.waitLimit.count() != 0;
}

std::string argumentsText(const ControlCommand& command) {
    std::string text;
    for (const CommandArgument& argument : command.arguments) {
        if (!text.empty())
            text += " ";
        if (argument.presence == Presence::optional)
            text += "[" + std::string(argument.name) + "]";
        else
            text +=
                std::string(argument.name) + (argument.presence == Presence::repeated ? "..." : "");
    }
    return text;
}

std::string usageOf(const ControlCommand& command) {
    const std::string arguments = argumentsText(command);
    return std::string(command.name) + (arguments.empty() ? "" : " " + arguments);
}

const CommandArgument* argumentAt(const ControlCommand& command, std::size_t index) {
    if (index < command.arguments.size())
        return &command.arguments[index];
    if (!command.arguments.empty() && command.arguments.back().presence == Presence::repeated)
        return &command.arguments.back();
    return nullptr;
}

std::vector<std::string_view> wordsOf(const CommandArgument& argument) {
    switch (argument.kind) {
    case ArgumentKind::onOff:
        return {"on", "off"};
    case ArgumentKind::numberOrReal:
        return {"real"};
    default:
        return {};
    }
}

std::optional<std::string> argumentFault(const CommandArgument& argument, std::string_view word) {
    const std::string bad = "bad " + std::string(argument.noun) + " " + quotedToken(word) + ": ";
    switch (argument.kind) {
    case ArgumentKind::numberOrReal:
        if (word == "real")
            return std::nullopt;
        [[fallthrough]];
    case ArgumentKind::card:
    case ArgumentKind::number:
    case ArgumentKind::count: {
        const std::optional<uint64_t> value = parseUnsignedNumber(word);
        if (!value || *value > argument.maximum)
            return numberFault(argument, word);
        if (argument.kind == ArgumentKind::count && *value == 0)
            return "bad " + std::string(argument.noun) + " \"0\": expected at least 1";
        return std::nullopt;
    }
    case ArgumentKind::hexByte: {
        const std::optional<std::vector<uint8_t>> byte = parseHexBytes(word);
        if (!byte || byte->size() != 1)
            return bad + "expected one or two hexadecimal digits";
        return std::nullopt;
    }
    case ArgumentKind::finiteNumber:
        if (!parseFiniteNumber(word))
            return bad + finiteNumberFault(word);
        return std::nullopt;
    case ArgumentKind::onOff:
        if (word != "on" && word != "off")
            return bad + "expected on or off";
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> argumentsFault(const ControlCommand& command,
                                          const std::vector<std::string_view>& words) {
    if (words.size() < minimumArguments(command) || words.size() > maximumArguments(command))
        return "usage: " + usageOf(command);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (std::optional<std::string> fault = argumentFault(*argumentAt(command, i), words[i]))
            return fault;
    }
    return std::nullopt;
}

} // namespace protocol

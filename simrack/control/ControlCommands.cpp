// The control channel's commands: one line in, one reply line out. Built only on the rack's
// control API, so that it can be driven (and fuzzed) without a socket.

#include "simrack/control/ControlCommands.h"

#include "driver/DeviceKinds.h"
#include "protocol/NumberText.h"
#include "simrack/abi/TraceCounts.h"
#include "simrack/control/RackControl.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace simrack {

using protocol::finiteNumberFault;
using protocol::hexBytesText;
using protocol::hexNumberText;
using protocol::parseFiniteNumber;
using protocol::parseHexBytes;
using protocol::parseUnsignedNumber;
using protocol::quotedText;
using protocol::quotedToken;
using protocol::shortestDoubleText;

namespace {

// What the issue of a control command allows a waiting program before it gives up.
constexpr uint32_t irqIdleTimeoutMs = 5000;

// Goes up by one with every change that clients can see in the commands, their arguments or
// their replies' fields (docs/simulated-rack.md says which), so a client can tell what to expect.
constexpr unsigned controlProtocolVersion = 3;

using Words = std::vector<std::string_view>;

// A reply of "error: ..." raised by a command's handler.
struct CommandError {
    std::string reason;
};

[[noreturn]] void reject(std::string reason) {
    throw CommandError{std::move(reason)};
}

Words splitWords(std::string_view line) {
    Words words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

uint64_t unsignedArgument(std::string_view word, std::string_view what, uint64_t maximum) {
    const std::optional<uint64_t> value = parseUnsignedNumber(word);
    if (!value || *value > maximum)
        reject(std::string("bad ") + std::string(what) + " " + quotedToken(word) + ": expected " +
               "a number from 0 to " + std::to_string(maximum));
    return *value;
}

uint32_t cardArgument(std::string_view word) {
    return static_cast<uint32_t>(unsignedArgument(word, "card", UINT32_MAX));
}

const char* pendingName(PendingRequest pending) {
    switch (pending) {
    case PendingRequest::None:
        return "none";
    case PendingRequest::Wait:
        return "wait";
    case PendingRequest::COSWait:
        return "cos_wait";
    case PendingRequest::WatchdogHandling:
        return "watchdog_handling";
    }
    return "none";
}

std::string describeCards() {
    const RackDescription rack = replayedRack().value_or(currentRack());
    std::string reply = "ok cards=" + std::to_string(rack.cards.size());
    for (std::size_t i = 0; i < rack.cards.size(); ++i) {
        const CardDescription& card = rack.cards[i];
        reply += " | " + std::to_string(i) + " " + quotedText(card.name) +
                 " device_id=" + hexNumberText(card.deviceId) + " base=" + hexNumberText(card.base);
        if (const auto groups = static_cast<uint32_t>(norvax::cosGroupsOfDevice(card.deviceId));
            groups != 0)
            reply += " cos_groups=" + std::to_string(groups);
        else if (norvax::isWatchdogDevice(card.deviceId))
            reply += " watchdog";
        else
            reply += " generic";
        if (card.queryFails)
            reply += " query_fails";
    }
    return reply;
}

std::string describeState(uint32_t card) {
    const CardState state = cardState(card);
    std::string reply =
        std::string("ok pending=") + pendingName(state.pending) +
        " latched=" + (state.latched ? "1" : "0") + " missed=" + std::to_string(state.missed) +
        " taken=" + std::to_string(state.taken) + " raised=" + std::to_string(state.raised);
    if (state.flood)
        reply += " flood=on";
    if (state.failNext)
        reply += " fail_next=" + std::to_string(*state.failNext);
    if (state.cosGroups != 0)
        reply += " inputs=" + hexBytesText(state.inputs);
    if (state.isWatchdog) {
        reply += std::string(" armed=") + (state.watchdogArmed ? "1" : "0") +
                 " running=" + (state.watchdogRunning ? "1" : "0") +
                 " timeout_ms=" + shortestDoubleText(state.timeoutMs) +
                 " reset_duration=" + shortestDoubleText(state.resetDuration) +
                 " pets=" + std::to_string(state.pets) +
                 " inits=" + std::to_string(state.watchdogInits) + " last_action=" +
                 (state.lastActionHandled ? std::to_string(*state.lastActionHandled) : "none") +
                 " time_left_ms=" +
                 (state.watchdogTimeLeftMs ? std::to_string(*state.watchdogTimeLeftMs) : "none");
    }
    return reply;
}

std::string describeTrace() {
    const TraceCounts counts = traceCounts();
    if (!counts.tracing)
        return "ok tracing=off";
    std::string reply = "ok tracing=on lines=" + std::to_string(counts.written) +
                        " lost=" + std::to_string(counts.lost);
    if (counts.lost != 0)
        reply += " failure=" + quotedText(counts.firstFailure);
    return reply;
}

std::string describeReplay() {
    const std::optional<ReplayStatus> status = replayStatus();
    if (!status)
        return "ok replay=off";
    uint64_t divergences = 0;
    for (const ReplayPosition& position : status->positions)
        divergences += position.divergences;
    std::string reply = "ok replay=on file=" + quotedText(status->path) +
                        " speed=" + replaySpeedText(status->speed) +
                        " divergences=" + std::to_string(divergences);
    for (const ReplayPosition& position : status->positions) {
        reply += " | " + (position.card ? std::to_string(*position.card) : std::string("rack"));
        if (position.card)
            reply += " waits=" + std::to_string(position.waitsAnswered) + "/" +
                     std::to_string(position.waitsRecorded);
        reply += " calls=" + std::to_string(position.callsAnswered) + "/" +
                 std::to_string(position.callsRecorded) +
                 " divergences=" + std::to_string(position.divergences);
        if (position.divergences != 0)
            reply += " first=" + quotedText(position.firstDivergence);
    }
    return reply;
}

// The commands that act on the simulated cards, which a replayed recording has not.
bool actsOnSimulatedCards(std::string_view name) {
    for (const std::string_view command : {"irq", "inputs", "fail", "expire", "temp", "status",
                                           "port", "state", "flood", "numcards"}) {
        if (name == command)
            return true;
    }
    return false;
}

struct Command {
    std::string_view name;
    std::string_view usage;
    std::size_t minimumArguments;
    std::size_t maximumArguments; // SIZE_MAX: any number
    std::function<std::string(const Words& arguments)> run;
    // Set in place of run for a command that may wait: it stops waiting once asked to.
    std::function<std::string(const Words& arguments, const std::stop_token& stop)>
        runUntilStopped = nullptr;
};

std::string helpReply();

const std::vector<Command>& commands() {
    // Never destroyed: a client's thread may still run a command while the process exits.
    static const auto* table = new std::vector<Command>{
        {"cards", "cards", 0, 0,
         [](const Words&) {
             return describeCards();
         }},
        {"irq", "irq CARD [COUNT]", 1, 2, nullptr,
         [](const Words& arguments, const std::stop_token& stop) {
             const uint32_t card = cardArgument(arguments[0]);
             const uint64_t count =
                 arguments.size() > 1 ? unsignedArgument(arguments[1], "count", UINT64_MAX) : 1;
             if (count == 0)
                 reject("bad count \"0\": expected at least 1");
             const IrqDelivery delivery = raiseInterrupts(card, count, irqIdleTimeoutMs, stop);
             const std::string taken = "taken=" + std::to_string(delivery.taken);
             if (!delivery.complete && stop.stop_requested())
                 reject("stopped: the client has gone, " + taken);
             if (!delivery.complete)
                 reject("timeout: no wait took an interrupt of card " + std::to_string(card) +
                        " for " + std::to_string(irqIdleTimeoutMs / 1000) + " s, " + taken);
             return "ok " + taken;
         }},
        {"inputs", "inputs CARD HEXBYTES...", 2, SIZE_MAX,
         [](const Words& arguments) {
             const uint32_t card = cardArgument(arguments[0]);
             std::vector<uint8_t> bytes;
             for (std::size_t i = 1; i < arguments.size(); ++i) {
                 const std::optional<std::vector<uint8_t>> byte = parseHexBytes(arguments[i]);
                 if (!byte || byte->size() != 1)
                     reject("bad byte " + quotedToken(arguments[i]) +
                            ": expected one or two hexadecimal digits");
                 bytes.push_back(byte->front());
             }
             setInputs(card, bytes);
             return std::string("ok");
         }},
        {"fail", "fail CARD CODE", 2, 2,
         [](const Words& arguments) {
             const uint32_t card = cardArgument(arguments[0]);
             const auto code =
                 static_cast<uint32_t>(unsignedArgument(arguments[1], "code", UINT32_MAX));
             return std::string(failWait(card, code) ? "ok ended the pending request"
                                                     : "ok the next wait fails");
         }},
        {"expire", "expire CARD", 1, 1,
         [](const Words& arguments) {
             expireWatchdog(cardArgument(arguments[0]));
             return std::string("ok");
         }},
        {"temp", "temp CARD VALUE", 2, 2,
         [](const Words& arguments) {
             const uint32_t card = cardArgument(arguments[0]);
             const std::optional<double> value = parseFiniteNumber(arguments[1]);
             if (!value)
                 reject("bad temperature " + quotedToken(arguments[1]) + ": " +
                        finiteNumberFault(arguments[1]));
             setTemperature(card, *value);
             return std::string("ok");
         }},
        {"status", "status CARD VALUE", 2, 2,
         [](const Words& arguments) {
             const uint32_t card = cardArgument(arguments[0]);
             setStatus(card,
                       static_cast<uint32_t>(unsignedArgument(arguments[1], "status", UINT32_MAX)));
             return std::string("ok");
         }},
        {"port", "port PORT VALUE", 2, 2,
         [](const Words& arguments) {
             const auto port =
                 static_cast<uint32_t>(unsignedArgument(arguments[0], "port", UINT32_MAX));
             const auto value =
                 static_cast<uint16_t>(unsignedArgument(arguments[1], "value", UINT16_MAX));
             setPort(port, value);
             return std::string("ok");
         }},
        {"state", "state CARD", 1, 1,
         [](const Words& arguments) {
             return describeState(cardArgument(arguments[0]));
         }},
        {"flood", "flood CARD on|off", 2, 2,
         [](const Words& arguments) {
             const uint32_t card = cardArgument(arguments[0]);
             if (arguments[1] != "on" && arguments[1] != "off")
                 reject("bad switch " + quotedToken(arguments[1]) + ": expected on or off");
             setFlood(card, arguments[1] == "on");
             return std::string("ok");
         }},
        {"numcards", "numcards COUNT|real", 1, 1,
         [](const Words& arguments) {
             // A faulty driver: GetNumCards answers COUNT from now on.
             if (arguments[0] == "real")
                 setReportedCardCount(std::nullopt);
             else
                 setReportedCardCount(
                     static_cast<uint32_t>(unsignedArgument(arguments[0], "count", UINT32_MAX)));
             return std::string("ok");
         }},
        {"replay", "replay", 0, 0,
         [](const Words&) {
             return describeReplay();
         }},
        {"version", "version", 0, 0,
         [](const Words&) {
             return "ok version=" + std::to_string(controlProtocolVersion);
         }},
        {"trace", "trace", 0, 0,
         [](const Words&) {
             return describeTrace();
         }},
        {"help", "help", 0, 0,
         [](const Words&) {
             return helpReply();
         }},
    };
    return *table;
}

std::string helpReply() {
    std::string reply = "ok commands:";
    for (const Command& command : commands())
        reply += std::string(" ") + std::string(command.usage) + ";";
    reply.pop_back();
    return reply;
}

const Command* commandOf(std::string_view name) {
    for (const Command& command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

// The words of a command line, which may end in the carriage return a terminal sends.
Words wordsOf(std::string_view text) {
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return splitWords(text);
}

} // namespace

bool commandMayWait(std::string_view line) {
    const Words words = wordsOf(line);
    const Command* command = words.empty() ? nullptr : commandOf(words[0]);
    return command && command->runUntilStopped;
}

std::string executeCommand(const std::string& line, std::stop_token stop) {
    const Words words = wordsOf(line);
    if (words.empty())
        return "error: empty command";
    const Command* command = commandOf(words[0]);
    if (!command)
        return "error: unknown command " + quotedToken(words[0]) + " (help lists the commands)";
    if (actsOnSimulatedCards(command->name) && replayStatus())
        return "error: a recording is replayed in the rack's place; replay tells where it stands";
    const Words arguments(words.begin() + 1, words.end());
    if (arguments.size() < command->minimumArguments ||
        arguments.size() > command->maximumArguments)
        return "error: usage: " + std::string(command->usage);
    try {
        return command->runUntilStopped ? command->runUntilStopped(arguments, stop)
                                        : command->run(arguments);
    } catch (const CommandError& error) {
        return "error: " + error.reason;
    } catch (const std::invalid_argument& error) {
        return std::string("error: ") + error.what();
    }
}

std::string executeCommand(const std::string& line) {
    return executeCommand(line, std::stop_token());
}

} // namespace simrack

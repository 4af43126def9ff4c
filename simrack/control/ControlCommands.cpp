// The control channel's commands: one line in, one reply line out. Which commands there are and
// what their arguments may be is protocol/ControlCommandTable.h's; here is what each does, built
// only on the rack's control API, so that it can be driven (and fuzzed) without a socket.

#include "simrack/control/ControlCommands.h"

#include "driver/DeviceKinds.h"
#include "protocol/ControlCommandTable.h"
#include "protocol/NumberText.h"
#include "simrack/abi/TraceCounts.h"
#include "simrack/control/RackControl.h"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace simrack {

using protocol::argumentsFault;
using protocol::ControlCommand;
using protocol::controlCommands;
using protocol::controlProtocolVersion;
using protocol::findControlCommand;
using protocol::hexBytesText;
using protocol::hexNumberText;
using protocol::irqIdleLimit;
using protocol::mayWait;
using protocol::parseFiniteNumber;
using protocol::parseHexBytes;
using protocol::parseUnsignedNumber;
using protocol::quotedText;
using protocol::quotedToken;
using protocol::shortestDoubleText;
using protocol::usageOf;

namespace {

using Words = std::vector<std::string_view>;

// A reply of "error: ..." raised by a command's handler.
struct CommandError {
    std::string reason;
};

// Leaves the handler by throwing; executeCommand() turns the reason into the "error: ..." reply.
// Being [[noreturn]], it lets callers use a checked value right after the test.
[[noreturn]] void reject(std::string reason) {
    throw CommandError{std::move(reason)};
}

// Runs of spaces and tabs count as one separator, and those at either end yield no empty words:
// "irq 0   3" gives "irq", "0" and "3". The words are views into the line, so they must not
// outlive it.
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

// These names are part of the reply that clients read. The switch has no default, so a compiler
// can warn when an enumerator is added without a name; the return after it serves a value outside
// the enumeration.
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

// Lists the cards in one line, separated by " | ", each led by its position counted from 0. During
// a replay these are the recording's cards, otherwise the current rack's.
std::string describeCards() {
    // The argument of value_or is evaluated in either case, so currentRack() is called during a
    // replay too.
    const RackDescription rack = replayedRack().value_or(currentRack());
    std::string reply = "ok cards=" + std::to_string(rack.cards.size());
    for (std::size_t i = 0; i < rack.cards.size(); ++i) {
        const CardDescription& card = rack.cards[i];
        reply += " | " + std::to_string(i) + " " + quotedText(card.name) +
                 " device_id=" + hexNumberText(card.deviceId) + " base=" + hexNumberText(card.base);
        // The kinds are tested in this order: a device with change-of-state groups is reported by
        // their number, and only one without them can be reported as a watchdog or as generic.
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

// Builds the whole reply from one CardState, fetched once. The fields up to raised are in every
// reply; the later ones appear only where they apply, so a client should look fields up by name
// and not by position.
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
    // A card without groups has no inputs field at all, rather than an empty one.
    if (state.cosGroups != 0)
        reply += " inputs=" + hexBytesText(state.inputs);
    // Within this block the fields are always present; a last action or a time left that does not
    // exist reads "none", which differs from a real 0.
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
    // The reason is added only once a line has been lost, so a trace without losses has no failure
    // field.
    if (counts.lost != 0)
        reply += " failure=" + quotedText(counts.firstFailure);
    return reply;
}

// Gives the total first, then one part for each position, separated by " | ".
std::string describeReplay() {
    const std::optional<ReplayStatus> status = replayStatus();
    if (!status)
        return "ok replay=off";
    // The total stands ahead of the parts in the reply, so it needs a pass of its own: positions
    // with 0, 2 and 1 divergences give divergences=3.
    uint64_t divergences = 0;
    for (const ReplayPosition& position : status->positions)
        divergences += position.divergences;
    std::string reply = "ok replay=on file=" + quotedText(status->path) +
                        " speed=" + replaySpeedText(status->speed) +
                        " divergences=" + std::to_string(divergences);
    for (const ReplayPosition& position : status->positions) {
        // A position without a card is shown as "rack" and has no waits field. For a card,
        // waits=2/5 means that 2 of 5 recorded waits have been answered.
        reply += " | " + (position.card ? std::to_string(*position.card) : std::string("rack"));
        if (position.card)
            reply += " waits=" + std::to_string(position.waitsAnswered) + "/" +
                     std::to_string(position.waitsRecorded);
        reply += " calls=" + std::to_string(position.callsAnswered) + "/" +
                 std::to_string(position.callsRecorded) +
                 " divergences=" + std::to_string(position.divergences);
        // The text of the first divergence is there only if this position has one, whatever the
        // total says.
        if (position.divergences != 0)
            reply += " first=" + quotedText(position.firstDivergence);
    }
    return reply;
}

// A word that argumentsFault accepted for a number.
uint64_t numberOf(std::string_view word) {
    return parseUnsignedNumber(word).value_or(0);
}

uint32_t cardOf(std::string_view word) {
    return static_cast<uint32_t>(numberOf(word));
}

// What each command of the table does, with its arguments checked against the table.
struct Handler {
    std::function<std::string(const Words& arguments)> run;
    // Set in place of run for a command that may wait: it stops waiting once asked to.
    std::function<std::string(const Words& arguments, const std::stop_token& stop)>
        runUntilStopped = nullptr;
};

// Declared ahead of the table because the help handler calls it, while its body walks that same
// table.
std::string helpReply();

const std::map<std::string_view, Handler>& handlers() {
    // Never destroyed: a client's thread may still run a command while the process exits.
    static const auto* table = new std::map<std::string_view, Handler>{
        {"cards", {[](const Words&) {
             return describeCards();
         }}},
        {"irq",
         {nullptr,
          [](const Words& arguments, const std::stop_token& stop) {
              const uint32_t card = cardOf(arguments[0]);
              const uint64_t count = arguments.size() > 1 ? numberOf(arguments[1]) : 1;
              const auto limitMs = static_cast<uint32_t>(irqIdleLimit.count());
              const IrqDelivery delivery = raiseInterrupts(card, count, limitMs, stop);
              const std::string taken = "taken=" + std::to_string(delivery.taken);
              if (!delivery.complete && stop.stop_requested())
                  reject("stopped: the client has gone, " + taken);
              if (!delivery.complete)
                  reject("timeout: no wait took an interrupt of card " + std::to_string(card) +
                         " for " + std::to_string(limitMs / 1000) + " s, " + taken);
              return "ok " + taken;
          }}},
        {"inputs", {[](const Words& arguments) {
             std::vector<uint8_t> bytes;
             for (std::size_t i = 1; i < arguments.size(); ++i)
                 bytes.push_back(parseHexBytes(arguments[i]).value_or(std::vector<uint8_t>{0})[0]);
             setInputs(cardOf(arguments[0]), bytes);
             return std::string("ok");
         }}},
        {"fail", {[](const Words& arguments) {
             const auto code = static_cast<uint32_t>(numberOf(arguments[1]));
             return std::string(failWait(cardOf(arguments[0]), code)
                                    ? "ok ended the pending request"
                                    : "ok the next wait fails");
         }}},
        {"expire", {[](const Words& arguments) {
             expireWatchdog(cardOf(arguments[0]));
             return std::string("ok");
         }}},
        {"temp", {[](const Words& arguments) {
             setTemperature(cardOf(arguments[0]), parseFiniteNumber(arguments[1]).value_or(0));
             return std::string("ok");
         }}},
        {"status", {[](const Words& arguments) {
             setStatus(cardOf(arguments[0]), static_cast<uint32_t>(numberOf(arguments[1])));
             return std::string("ok");
         }}},
        {"port", {[](const Words& arguments) {
             setPort(static_cast<uint32_t>(numberOf(arguments[0])),
                     static_cast<uint16_t>(numberOf(arguments[1])));
             return std::string("ok");
         }}},
        {"state", {[](const Words& arguments) {
             return describeState(cardOf(arguments[0]));
         }}},
        {"flood", {[](const Words& arguments) {
             setFlood(cardOf(arguments[0]), arguments[1] == "on");
             return std::string("ok");
         }}},
        {"numcards", {[](const Words& arguments) {
             // A faulty driver: GetNumCards answers COUNT from now on.
             if (arguments[0] == "real")
                 setReportedCardCount(std::nullopt);
             else
                 setReportedCardCount(static_cast<uint32_t>(numberOf(arguments[0])));
             return std::string("ok");
         }}},
        {"trace", {[](const Words&) {
             return describeTrace();
         }}},
        {"replay", {[](const Words&) {
             return describeReplay();
         }}},
        {"version", {[](const Words&) {
             return "ok version=" + std::to_string(controlProtocolVersion);
         }}},
        {"help", {[](const Words&) {
             return helpReply();
         }}},
    };
    return *table;
}

std::string helpReply() {
    std::string reply = "ok commands:";
    for (const ControlCommand& command : controlCommands())
        reply += " " + usageOf(command) + ";";
    reply.pop_back();
    return reply;
}

// The words of a command line, which may end in the carriage return a terminal sends.
Words wordsOf(std::string_view text) {
    // splitWords() does not split at a carriage return, so it would stick to the last word:
    // "help\r" would be an unknown command. A line of nothing else becomes empty.
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return splitWords(text);
}

} // namespace

bool commandMayWait(std::string_view line) {
    const Words words = wordsOf(line);
    const ControlCommand* command = words.empty() ? nullptr : findControlCommand(words[0]);
    return command && mayWait(*command);
}

std::string executeCommand(const std::string& line, std::stop_token stop) {
    const Words words = wordsOf(line);
    if (words.empty())
        return "error: empty command";
    const ControlCommand* command = findControlCommand(words[0]);
    const auto handler = command ? handlers().find(command->name) : handlers().end();
    if (handler == handlers().end())
        return "error: unknown command " + quotedToken(words[0]) + " (help lists the commands)";
    if (command->actsOnSimulatedCards && replayStatus())
        return "error: a recording is replayed in the rack's place; replay tells where it stands";
    const Words arguments(words.begin() + 1, words.end());
    if (const std::optional<std::string> fault = argumentsFault(*command, arguments))
        return "error: " + *fault;
    try {
        return handler->second.runUntilStopped ? handler->second.runUntilStopped(arguments, stop)
                                               : handler->second.run(arguments);
    } catch (const CommandError& error) {
        return "error: " + error.reason;
    } catch (const std::invalid_argument& error) {
        return std::string("error: ") + error.what();
    }
}

// A default-made token can never be asked to stop, so a waiting command run this way cannot end
// with the "stopped" reply.
std::string executeCommand(const std::string& line) {
    return executeCommand(line, std::stop_token());
}

} // namespace simrack

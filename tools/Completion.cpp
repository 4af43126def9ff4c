/*
 * Works out what could complete the last word of a command line. completionOf walks the words
 * before it to find the command, the argument position and a --socket value, then either leaves
 * the word to the shell as a file name or filters a candidate list by what is typed.
 * argumentCandidates picks that list, and for card numbers rackCards asks the running rack over a
 * short-lived connection. A rack that fails to answer leaves the list empty instead of raising an
 * error.
 */
#include "Completion.h"

#include "BenchCommands.h"
#include "ControlClient.h"
#include "ControlReply.h"

#include <chrono>
#include <optional>
#include <stdexcept>

namespace {

// A shell waits on every Tab: the rack gets little time to answer.
constexpr std::chrono::milliseconds rackPatience{1000};

const std::vector<std::string> globalOptions = {"--socket", "--timeout", "--json", "--help",
                                                "--version"};
const std::vector<std::string> watchOptions = {"--interval", "--count", "--help"};

// An empty socket path gives no cards without trying to connect.
std::vector<std::string> rackCards(const BenchSettings& settings) {
    std::vector<std::string> cards;
    if (settings.socketPath.empty())
        return cards;
    try {
        // With no wait for a server, an absent socket fails at once. Connecting and the reply have
        // rackPatience each, so one Tab can take about two seconds at worst. ControlTimeout is a
        // std::runtime_error, so the handler below takes it too.
        ControlClient client(settings.socketPath, std::chrono::milliseconds(0), rackPatience);
        if (const auto list = parseCardList(client.send("cards", rackPatience))) {
            for (const RackCard& card : *list)
                cards.push_back(std::to_string(card.index));
        }
    } catch (const std::runtime_error&) {
        // No rack: no card numbers to offer.
    }
    return cards;
}

std::vector<std::string> commandNames() {
    std::vector<std::string> names;
    for (const BenchCommand& command : benchCommands())
        names.emplace_back(command.name);
    // These three have no row in the command table and must be added by hand.
    names.emplace_back("watch");
    names.emplace_back("recording");
    names.emplace_back("help");
    return names;
}

// What may stand at position (0: the first argument) after the command.
std::vector<std::string> argumentCandidates(const std::string& command, std::size_t position,
                                            bool option, const BenchSettings& settings) {
    if (command == "help")
        return position == 0 && !option ? commandNames() : std::vector<std::string>{};
    if (command == "watch")
        return option ? watchOptions : rackCards(settings);
    if (command == "recording")
        return {"--help"};
    const BenchCommand* known = findBenchCommand(command);
    // A word that names no command gets no candidates, not even --help.
    if (!known || option)
        return known ? std::vector<std::string>{"--help"} : std::vector<std::string>{};
    if (position == 0 && known->firstIsCard)
        return rackCards(settings);
    if (command == "flood" && position == 1)
        return {"on", "off"};
    if (command == "numcards" && position == 0)
        return {"real"};
    return {};
}

} // namespace

// settings is a copy, so a --socket on the line can replace its path without touching the
// caller's.
Completion completionOf(const std::vector<std::string>& words, BenchSettings settings) {
    if (words.empty())
        return {};
    const std::string& typed = words.back();
    const bool option = typed.rfind('-', 0) == 0;
    std::optional<std::string> command;
    std::size_t position = 0;
    bool previousTakesValue = false;
    // Stops before the last word, which is the one being typed. For "flood 0 o" the loop finds
    // flood, counts "0" and ends with position 1, where on and off are offered.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string& word = words[i];
        if (command) {
            // watch's values follow their options and are no cards.
            if (*command == "watch" && (word == "--interval" || word == "--count")) {
                // Steps over the option's value so that it does not advance position.
                ++i;
                continue;
            }
            if (word.rfind('-', 0) != 0)
                ++position;
        } else if (previousTakesValue) {
            previousTakesValue = false;
        } else if (word == "--socket" || word == "--timeout") {
            previousTakesValue = true;
            // Takes the path if a further word follows it; a path still being typed is incomplete
            // and must not be connected to.
            if (word == "--socket" && i + 1 < words.size() - 1)
                settings.socketPath = words[i + 1];
        } else if (word.rfind('-', 0) != 0) {
            command = word;
        }
    }
    Completion completion;
    // Still set after the loop, so the word being typed is the value of --socket or --timeout.
    if (previousTakesValue) {
        // A number has nothing to offer; a path is the shell's to complete.
        completion.fileName = words[words.size() - 2] == "--socket";
        return completion;
    }
    // The loop skips such a value without leaving a trace, so the word before the typed one is
    // looked at again here; otherwise card numbers would be offered as an interval or count.
    if (command && *command == "watch" && words.size() >= 2 &&
        (words[words.size() - 2] == "--interval" || words[words.size() - 2] == "--count"))
        return completion;
    if (command && *command == "recording" && !option) {
        completion.fileName = position == 0;
        return completion;
    }
    const std::vector<std::string> all =
        command ? argumentCandidates(*command, position, option, settings)
                : (option ? globalOptions : commandNames());
    for (const std::string& candidate : all) {
        // An empty typed word is a prefix of every candidate, so the whole list is offered.
        if (candidate.rfind(typed, 0) == 0)
            completion.candidates.push_back(candidate);
    }
    return completion;
}

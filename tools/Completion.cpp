#include "Completion.h"

#include "BenchCommands.h"
#include "ControlClient.h"
#include "ControlReply.h"
#include "LocalCommands.h"

#include <chrono>
#include <optional>
#include <stdexcept>

namespace {

// A shell waits on every Tab: the rack gets little time to answer.
constexpr std::chrono::milliseconds rackPatience{1000};

const std::vector<std::string> globalOptions = {"--socket", "--timeout", "--json", "--help",
                                                "--version"};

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
    for (const LocalCommand& command : localCommands())
        names.emplace_back(command.name);
    return names;
}

bool takesValue(const std::string& command, const std::string& word) {
    const LocalCommand* local = findLocalCommand(command);
    if (!local)
        return false;
    for (const std::string_view option : local->optionsWithValue) {
        if (option == word)
            return true;
    }
    return false;
}

std::string summaryOf(const std::string& commandName) {
    if (const BenchCommand* command = findBenchCommand(commandName))
        return std::string(command->summary);
    if (const LocalCommand* command = findLocalCommand(commandName))
        return std::string(command->summary);
    return "";
}

// What may stand at position (0: the first argument) after the command.
std::vector<std::string> argumentCandidates(const std::string& command, std::size_t position,
                                            bool option, const BenchSettings& settings) {
    if (const LocalCommand* local = findLocalCommand(command)) {
        if (option)
            return {local->options.begin(), local->options.end()};
        if (local->takes == LocalArguments::commandName)
            return position == 0 ? commandNames() : std::vector<std::string>{};
        return local->takes == LocalArguments::cards ? rackCards(settings)
                                                     : std::vector<std::string>{};
    }
    const BenchCommand* known = findBenchCommand(command);
    if (!known || option)
        return known ? std::vector<std::string>{"--help"} : std::vector<std::string>{};
    const protocol::CommandArgument* argument = argumentAt(*known, position);
    if (!argument)
        return {};
    if (argument->kind == protocol::ArgumentKind::card)
        return rackCards(settings);
    const std::vector<std::string_view> words = wordsOf(*argument);
    return {words.begin(), words.end()};
}

} // namespace

Completion completionOf(const std::vector<std::string>& words, BenchSettings settings) {
    if (words.empty())
        return {};
    const std::string& typed = words.back();
    const bool option = typed.rfind('-', 0) == 0;
    std::optional<std::string> command;
    std::size_t position = 0;
    bool previousTakesValue = false;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string& word = words[i];
        if (command) {
            // The values of a command's options are no arguments of it.
            if (takesValue(*command, word)) {
                ++i;
                continue;
            }
            if (word.rfind('-', 0) != 0)
                ++position;
        } else if (previousTakesValue) {
            previousTakesValue = false;
        } else if (word == "--socket" || word == "--timeout") {
            previousTakesValue = true;
            if (word == "--socket" && i + 1 < words.size() - 1)
                settings.socketPath = words[i + 1];
        } else if (word.rfind('-', 0) != 0) {
            command = word;
        }
    }
    Completion completion;
    if (previousTakesValue) {
        // A number has nothing to offer; a path is the shell's to complete.
        completion.fileName = words[words.size() - 2] == "--socket";
        return completion;
    }
    if (command && words.size() >= 2 && takesValue(*command, words[words.size() - 2]))
        return completion;
    const LocalCommand* local = command ? findLocalCommand(*command) : nullptr;
    if (local && local->takes == LocalArguments::file && !option) {
        completion.fileName = position == 0;
        return completion;
    }
    const std::vector<std::string> all =
        command ? argumentCandidates(*command, position, option, settings)
                : (option ? globalOptions : commandNames());
    const bool commandsOffered = !option && (!command || (*command == "help" && position == 0));
    for (const std::string& candidate : all) {
        if (candidate.rfind(typed, 0) != 0)
            continue;
        completion.candidates.push_back(candidate);
        completion.descriptions.push_back(commandsOffered ? summaryOf(candidate) : "");
    }
    return completion;
}

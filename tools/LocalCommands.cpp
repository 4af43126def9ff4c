#include "LocalCommands.h"

#include "CheckCommand.h"
#include "ExitStatus.h"
#include "RecordingCommand.h"
#include "Watch.h"

#include <iostream>

namespace {

std::string helpHelp() {
    return "Usage: norvax-bench help [COMMAND]\n\nShows the help of a command, or with none the "
           "options and the commands.\n";
}

} // namespace

const std::vector<LocalCommand>& localCommands() {
    static const std::vector<LocalCommand> commands = {
        {"watch",
         "[--interval MS] [--count N] [CARD...]",
         "Show the cards live, with their interrupt rates, until Ctrl+C.",
         LocalArguments::cards,
         {"--interval", "--count", "--help"},
         {"--interval", "--count"},
         watchHelp},
        {"recording",
         "FILE",
         recordingSummary,
         LocalArguments::file,
         {"--help"},
         {},
         recordingHelp},
        {"check", "FILE", checkSummary, LocalArguments::file, {"--help"}, {}, checkHelp},
        {"help",
         "[COMMAND]",
         "Show the help of a command.",
         LocalArguments::commandName,
         {},
         {},
         helpHelp},
    };
    return commands;
}

const LocalCommand* findLocalCommand(std::string_view name) {
    for (const LocalCommand& command : localCommands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

std::string usageOf(const LocalCommand& command) {
    return std::string(command.name) + " " + std::string(command.arguments);
}

std::optional<int> answerUnlessOneFile(const std::vector<std::string>& words, const char* usage,
                                       std::string (*help)()) {
    if (words.size() == 2 && (words[1] == "--help" || words[1] == "-h")) {
        std::cout << help();
        return exitOk;
    }
    if (words.size() != 2 || words[1].empty()) {
        std::cerr << "norvax-bench: usage: norvax-bench " << usage << "\n";
        return exitUsage;
    }
    return std::nullopt;
}

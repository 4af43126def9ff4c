#include "LocalCommands.h"

#include "CheckCommand.h"
#include "RecordingCommand.h"
#include "Watch.h"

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

#pragma once
// The commands norvax-bench answers itself, without sending them to the rack. With the rack's
// commands (BenchCommands.h) they make the help, the --json help and the shell completions,
// so none of these can leave a command out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a command's words after the name are, for completion.
enum class LocalArguments {
    cards,       // card numbers of the running rack
    file,        // one file name
    commandName, // one command's name
};

struct LocalCommand {
    std::string_view name;
    std::string_view arguments; // as the usage line shows them, after the name
    std::string_view summary;   // one line
    LocalArguments takes;
    std::vector<std::string_view> options;          // its own options, --help among them
    std::vector<std::string_view> optionsWithValue; // those of them that take a value
    std::string (*help)();                          // what COMMAND --help prints
};

const std::vector<LocalCommand>& localCommands();
const LocalCommand* findLocalCommand(std::string_view name);

// "watch [--interval MS] [--count N] [CARD...]"
std::string usageOf(const LocalCommand& command);

// For a command of one FILE (words: its name and its arguments), when they name no file: its
// help printed for --help or -h, exit status 0; the usage line on standard error for any other
// words, exit status 2. Nothing when they name one file.
std::optional<int> answerUnlessOneFile(const std::vector<std::string>& words, const char* usage,
                                       std::string (*help)());

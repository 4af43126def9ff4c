#include "BenchCommandLine.h"

#include "BenchCommands.h"
#include "ExitStatus.h"
#include "LocalCommands.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace {

std::string commandsOverview() {
    std::string text = "Commands (norvax-bench help COMMAND, or COMMAND --help, tells more):\n";
    for (const BenchCommand& command : benchCommands())
        text += "  " + usageOf(command) + "\n      " + std::string(command.summary) + "\n";
    for (const LocalCommand& command : localCommands())
        text += "  " + usageOf(command) + "\n      " + std::string(command.summary) + "\n";
    text += "\nExit status: 0 for an ok reply; 1 for an error: reply, which goes to standard "
            "error;\n2 when the channel cannot be reached or does not answer in time, or the "
            "command\nline is wrong.";
    return text;
}

// The usage line names the command, which CLI11 does not see: it is passed through as it is.
class BenchFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: norvax-bench [OPTIONS] COMMAND [ARGUMENT...]\n";
    }
};

} // namespace

std::variant<BenchCommandLine, int>
parseBenchCommandLine(int argc, char** argv, BenchSettings defaults, const std::string& version) {
    CLI::App app{"Sends one command to the simulated card rack's control channel and prints "
                 "the reply, or shows the cards live.",
                 "norvax-bench"};
    BenchCommandLine commandLine;
    commandLine.settings = std::move(defaults);
    BenchSettings& settings = commandLine.settings;
    app.formatter(std::make_shared<BenchFormatter>());
    app.add_option("--socket", settings.socketPath,
                   "The control channel's socket (default: $NORVAX_SIM_CONTROL)")
        ->option_text("PATH");
    app.add_option("--timeout", commandLine.timeoutText,
                   "Seconds to wait for the connection and for a reply (default " +
                       std::to_string(BenchSettings::defaultTimeout.count() / 1000) +
                       "); irq waits for the rack's own limit besides")
        ->option_text("SECONDS");
    app.add_flag("--json", settings.json,
                 "Print each reply as one JSON object, and each refresh of watch");
    app.set_version_flag("-v,--version", "norvax-bench " + version);
    app.footer(commandsOverview());
    // Everything from the command on is passed through as it is, so that values such as -5
    // are not taken for options.
    app.prefix_command();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return exitUsage;
    }
    commandLine.words = app.remaining();
    commandLine.help = app.help();
    return commandLine;
}

std::variant<WatchArguments, int> parseWatchArguments(const std::vector<std::string>& arguments) {
    // The options are told by watch's own help (Watch.h), in the words of the other commands'.
    WatchArguments parsed;
    CLI::App app("", "norvax-bench watch");
    app.set_help_flag();
    app.add_flag("-h,--help");
    app.add_option("--interval", parsed.interval);
    app.add_option("--count", parsed.count);
    app.add_option("CARD", parsed.cards);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return exitUsage;
    }
    parsed.help = app.count("--help") != 0;
    return parsed;
}

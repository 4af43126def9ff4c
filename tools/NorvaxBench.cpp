// norvax-bench [OPTIONS] COMMAND ARGS...: sends one command line to the simulated rack's
// control channel and prints its reply. Exit status: 0 for an "ok" reply, 1 for an "error:"
// reply, 2 when the channel cannot be reached or does not answer in time, or the command line
// is wrong. norvax-bench watch shows the cards live (Watch.h); norvax-bench recording
// summarises a recording of driver calls (RecordingCommand.h); norvax-bench check checks a
// rack file or a recording (CheckCommand.h).

#include "BenchCommands.h"
#include "BenchSettings.h"
#include "CheckCommand.h"
#include "Completion.h"
#include "ControlClient.h"
#include "ExitStatus.h"
#include "LocalCommands.h"
#include "RecordingCommand.h"
#include "ReplyJson.h"
#include "Terminal.h"
#include "Watch.h"

#include "protocol/NumberText.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* helpUsage = "help [COMMAND]";
constexpr double longestTimeoutSeconds = 86400;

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

nlohmann::json commandsJson() {
    nlohmann::json commands = nlohmann::json::array();
    for (const BenchCommand& command : benchCommands())
        commands.push_back(
            {{"name", command.name}, {"usage", usageOf(command)}, {"summary", command.summary}});
    for (const LocalCommand& command : localCommands())
        commands.push_back(
            {{"name", command.name}, {"usage", usageOf(command)}, {"summary", command.summary}});
    return {{"commands", commands}};
}

// The usage line names the command, which CLI11 does not see: it is passed through as it is.
class BenchFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: norvax-bench [OPTIONS] COMMAND [ARGUMENT...]\n";
    }
};

int usageError(const std::string& message) {
    std::cerr << "norvax-bench: " << printable(message) << "\n";
    return exitUsage;
}

// norvax-bench help [COMMAND]
int runHelp(const CLI::App& app, const std::vector<std::string>& words, bool json) {
    if (words.size() > 2)
        return usageError("usage: norvax-bench " + std::string(helpUsage));
    if (words.size() == 1) {
        std::cout << (json ? dumped(commandsJson()) + "\n" : app.help());
        return exitOk;
    }
    const std::string& topic = words[1];
    if (const LocalCommand* local = findLocalCommand(topic)) {
        std::cout << local->help();
        return exitOk;
    }
    const BenchCommand* command = findBenchCommand(topic);
    if (!command)
        return usageError("no command \"" + topic + "\" (norvax-bench --help lists them)");
    std::cout << commandHelp(*command);
    return exitOk;
}

bool asksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--")
            return false;
        if (argument == "--help" || argument == "-h")
            return true;
    }
    return false;
}

int run(int argc, char** argv) {
    CLI::App app{"Sends one command to the simulated card rack's control channel and prints "
                 "the reply, or shows the cards live.",
                 "norvax-bench"};
    BenchSettings settings;
    if (const char* fromEnvironment = std::getenv("NORVAX_SIM_CONTROL"))
        settings.socketPath = fromEnvironment;
    app.formatter(std::make_shared<BenchFormatter>());
    app.add_option("--socket", settings.socketPath,
                   "The control channel's socket (default: $NORVAX_SIM_CONTROL)")
        ->option_text("PATH");
    std::optional<std::string> timeoutText;
    app.add_option("--timeout", timeoutText,
                   "Seconds to wait for the connection and for a reply (default " +
                       std::to_string(BenchSettings::defaultTimeout.count() / 1000) +
                       "); irq waits for the rack's own limit besides")
        ->option_text("SECONDS");
    app.add_flag("--json", settings.json,
                 "Print each reply as one JSON object, and each refresh of watch");
    app.set_version_flag("-v,--version", std::string("norvax-bench ") + NORVAX_VERSION);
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
    // An empty value is a bad one, not the default.
    if (timeoutText) {
        const std::optional<double> seconds = protocol::parseFiniteNumber(*timeoutText);
        if (!seconds || *seconds <= 0 || *seconds > longestTimeoutSeconds)
            return usageError("bad timeout \"" + *timeoutText +
                              "\": expected seconds above 0, at most " +
                              std::to_string(static_cast<int>(longestTimeoutSeconds)));
        settings.timeout =
            std::chrono::milliseconds(static_cast<int64_t>(std::ceil(*seconds * 1000)));
    }
    std::vector<std::string> words = app.remaining();
    // The shells' completions ask with the words typed so far (norvax-bench.bash,
    // _norvax-bench); zsh shows each command's summary beside it, as CANDIDATE:SUMMARY.
    if (!words.empty() &&
        (words.front() == "__complete" || words.front() == "__complete-described")) {
        const bool described = words.front() == "__complete-described";
        const Completion completion = completionOf({words.begin() + 1, words.end()}, settings);
        for (std::size_t i = 0; i < completion.candidates.size(); ++i) {
            std::cout << completion.candidates[i];
            if (described && !completion.descriptions[i].empty())
                std::cout << ":" << completion.descriptions[i];
            std::cout << "\n";
        }
        return completion.fileName ? exitCompleteFileName : exitOk;
    }
    if (!words.empty() && words.front() == "--")
        words.erase(words.begin());
    if (words.empty())
        return usageError("no command given (try --help)");
    // No command begins with a dash, so this is an option the tool does not know.
    if (words.front().rfind('-', 0) == 0)
        return usageError("unknown option " + words.front() + " (try --help)");
    if (words.front() == "help")
        return runHelp(app, words, settings.json);
    if (words.front() == "watch")
        return runWatch(settings, words);
    if (words.front() == "recording")
        return runRecordingSummary(words, settings.json);
    if (words.front() == "check")
        return runCheck(words, settings.json);
    const BenchCommand* command = findBenchCommand(words.front());
    if (!command)
        return usageError("unknown command \"" + words.front() +
                          "\" (norvax-bench --help lists them)");
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    if (asksForHelp(arguments)) {
        std::cout << commandHelp(*command);
        return exitOk;
    }
    if (const std::optional<std::string> fault = commandLineFault(*command, arguments))
        return usageError(*fault);
    if (settings.socketPath.empty())
        return usageError("no socket: give --socket PATH or set NORVAX_SIM_CONTROL");
    std::string line;
    for (const std::string& word : words) {
        if (word.find_first_of("\r\n") != std::string::npos)
            return usageError("an argument holds a line break");
        line += (line.empty() ? "" : " ") + word;
    }

    std::string reply;
    try {
        ControlClient client(settings.socketPath, std::chrono::milliseconds(0), settings.timeout);
        reply = client.send(line, replyTimeoutOf(*command, arguments, settings.timeout));
    } catch (const std::runtime_error& error) {
        if (settings.json)
            std::cerr << dumped(failureJson(error.what())) << "\n";
        else
            std::cerr << "norvax-bench: " << printable(error.what()) << "\n";
        return exitUnreachable;
    }
    const bool ok = reply == "ok" || reply.rfind("ok ", 0) == 0;
    std::ostream& out = ok ? std::cout : std::cerr;
    out << (settings.json ? dumped(replyJson(reply)) : printable(reply)) << "\n";
    return ok ? exitOk : exitErrorReply;
}

// Output that could not be written fails the command, whatever its reply was.
int outputWritten(int status) {
    std::cout.flush();
    if (std::cout && std::fflush(stdout) == 0)
        return status;
    const int error = errno;
    std::cerr << "norvax-bench: cannot write the output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return exitCannotWrite;
}

} // namespace

int main(int argc, char** argv) {
    holdClosedStandardStreams();
    return outputWritten(run(argc, argv));
}

// norvax-bench [OPTIONS] COMMAND ARGS...: sends one command line to the simulated rack's
// control channel and prints its reply. Exit status: 0 for an "ok" reply, 1 for an "error:"
// reply, 2 when the channel cannot be reached or does not answer in time, or the command line
// is wrong. norvax-bench watch shows the cards live (Watch.h); norvax-bench recording
// summarises a recording of driver calls (RecordingCommand.h); norvax-bench check checks a
// rack file or a recording (CheckCommand.h).

#include "BenchCommandLine.h"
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

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

constexpr const char* helpUsage = "help [COMMAND]";
// One day. The bound also keeps the seconds times 1000 far inside int64_t when main turns them
// into milliseconds.
constexpr double longestTimeoutSeconds = 86400;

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

// Returns the status, so that a caller can print and leave in one return statement. Messages may
// quote arguments as they were typed, so control bytes are masked before they reach the terminal.
int usageError(const std::string& message) {
    std::cerr << "norvax-bench: " << printable(message) << "\n";
    return exitUsage;
}

// norvax-bench help [COMMAND]
int runHelp(const std::string& overview, const std::vector<std::string>& words, bool json) {
    if (words.size() > 2)
        return usageError("usage: norvax-bench " + std::string(helpUsage));
    if (words.size() == 1) {
        std::cout << (json ? dumped(commandsJson()) + "\n" : overview);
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

// The search stops at "--", so that what follows reaches the command as plain arguments: "3 -h"
// asks for help, "-- -h" does not.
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
    BenchSettings defaults;
    if (const char* fromEnvironment = std::getenv("NORVAX_SIM_CONTROL"))
        defaults.socketPath = fromEnvironment;
    std::variant<BenchCommandLine, int> parsed =
        parseBenchCommandLine(argc, argv, std::move(defaults), NORVAX_VERSION);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    BenchCommandLine& commandLine = std::get<BenchCommandLine>(parsed);
    BenchSettings& settings = commandLine.settings;
    const std::optional<std::string>& timeoutText = commandLine.timeoutText;
    std::vector<std::string>& words = commandLine.words;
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
        return runHelp(commandLine.help, words, settings.json);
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

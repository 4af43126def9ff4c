// norvax-bench [--socket PATH] COMMAND ARGS...: sends one command line to the simulated
// rack's control channel and prints its reply. Exit status: 0 for an "ok" reply, 1 for an
// "error:" reply, 2 when the channel cannot be reached or the command line is wrong.
// norvax-bench watch shows the cards live (Watch.h).

#include "ControlClient.h"
#include "ExitStatus.h"
#include "RecordingCommand.h"
#include "Watch.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The list of commands comes from the rack's own help reply ("ok commands: a; b; ..."), so
// that it is the list of the rack that answers.
void printRackCommands(const std::string& socketPath) {
    std::string reply;
    if (!socketPath.empty()) {
        try {
            reply = ControlClient(socketPath).send("help");
        } catch (const std::runtime_error&) {
            // No rack to ask; the pointer below has to do.
        }
    }
    const std::string prefix = "ok commands: ";
    if (reply.rfind(prefix, 0) != 0) {
        std::cout << "COMMAND is one of the rack's control commands; with the program "
                     "running, norvax-bench help lists them.\n";
        return;
    }
    std::cout << "Commands of the rack at " << socketPath << ":\n";
    std::size_t at = prefix.size();
    while (at < reply.size()) {
        const std::size_t end = std::min(reply.find(';', at), reply.size());
        std::cout << "  " << reply.substr(at, end - at) << "\n";
        at = reply.find_first_not_of(' ', end + 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Sends one command to the simulated card rack's control channel and prints "
                 "the reply.\nnorvax-bench watch [--interval MS] [--count N] [CARD...] shows the "
                 "cards live (watch --help tells more).\nnorvax-bench recording FILE summarises a "
                 "recording of driver calls.",
                 "norvax-bench"};
    const char* fromEnvironment = std::getenv("NORVAX_SIM_CONTROL");
    std::string socketPath = fromEnvironment ? fromEnvironment : "";
    app.add_option("--socket", socketPath,
                   "The control channel's socket (default: $NORVAX_SIM_CONTROL)");
    // Everything from the command on is passed through as it is, so that values such as -5
    // are not taken for options.
    app.prefix_command();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        const int status = app.exit(help);
        printRackCommands(socketPath);
        return status;
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return exitUnreachable;
    }
    std::vector<std::string> words = app.remaining();
    if (!words.empty() && words.front() == "--")
        words.erase(words.begin());
    if (words.empty()) {
        std::cerr << "norvax-bench: no command given (try --help)\n";
        return exitUnreachable;
    }
    // No command begins with a dash, so this is an option the tool does not know.
    if (words.front().rfind('-', 0) == 0) {
        std::cerr << "norvax-bench: unknown option " << words.front() << " (try --help)\n";
        return exitUnreachable;
    }
    if (words.front() == "watch")
        return runWatch(socketPath, words);
    if (words.front() == "recording")
        return runRecordingSummary(words);
    if (socketPath.empty()) {
        std::cerr << "norvax-bench: no socket: give --socket PATH or set NORVAX_SIM_CONTROL\n";
        return exitUnreachable;
    }
    std::string line;
    for (const std::string& word : words) {
        if (word.find('\n') != std::string::npos) {
            std::cerr << "norvax-bench: an argument holds a line break\n";
            return exitUnreachable;
        }
        line += (line.empty() ? "" : " ") + word;
    }

    std::string reply;
    try {
        reply = ControlClient(socketPath).send(line);
    } catch (const std::runtime_error& error) {
        std::cerr << "norvax-bench: " << error.what() << "\n";
        return exitUnreachable;
    }
    std::cout << reply << "\n";
    return reply.rfind("ok", 0) == 0 ? exitOk : exitErrorReply;
}

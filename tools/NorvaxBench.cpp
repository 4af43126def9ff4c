// norvax-bench [--socket PATH] COMMAND ARGS...: sends one command line to the simulated
// rack's control channel and prints its reply. Exit status: 0 for an "ok" reply, 1 for an
// "error:" reply, 2 when the channel cannot be reached or the command line is wrong.
// norvax-bench watch shows the cards live (Watch.h).

#include "ControlClient.h"
#include "Watch.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int exitOk = 0;
constexpr int exitErrorReply = 1;
constexpr int exitUnreachable = 2;

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Sends one command to the simulated card rack's control channel and prints "
                 "the reply.\nCommands: cards; irq CARD [COUNT]; inputs CARD HEXBYTES...; "
                 "fail CARD CODE; expire CARD;\ntemp CARD VALUE; status CARD VALUE; "
                 "port PORT VALUE; state CARD; flood CARD on|off; version; help.\n"
                 "norvax-bench watch [--interval MS] [--count N] [CARD...] shows the cards "
                 "live (watch --help tells more).",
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
        return app.exit(help);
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

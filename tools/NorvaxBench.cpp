// norvax-bench [--socket PATH] COMMAND ARGS...: sends one command line to the simulated
// rack's control channel and prints its reply. Exit status: 0 for an "ok" reply, 1 for an
// "error:" reply, 2 when the channel cannot be reached or the command line is wrong.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int exitOk = 0;
constexpr int exitErrorReply = 1;
constexpr int exitUnreachable = 2;

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The reply line without its line break; none when the channel closed before a whole line.
std::optional<std::string> readLine(int fd) {
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Sends one command to the simulated card rack's control channel and prints "
                 "the reply.\nCommands: cards; irq CARD [COUNT]; inputs CARD HEXBYTES...; "
                 "fail CARD CODE; expire CARD;\ntemp CARD VALUE; status CARD VALUE; "
                 "port PORT VALUE; state CARD; flood CARD on|off; help.",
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

    const int fd = connectTo(socketPath);
    if (fd < 0) {
        std::cerr << "norvax-bench: cannot connect to " << socketPath << ": "
                  << std::strerror(errno) << "\n";
        return exitUnreachable;
    }
    const std::optional<std::string> reply = sendAll(fd, line + "\n") ? readLine(fd) : std::nullopt;
    ::close(fd);
    if (!reply) {
        std::cerr << "norvax-bench: " << socketPath << " closed without a reply\n";
        return exitUnreachable;
    }
    std::cout << *reply << "\n";
    return reply->rfind("ok", 0) == 0 ? exitOk : exitErrorReply;
}

// What differs by platform in the tests' support, on POSIX: private directories, the
// environment, and child processes.

#include "RackTestSupport.h"
#include "SchemaSamples.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace racktest {

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp replaces the six X characters in place, so this has to be a modifiable string, and
    // afterwards it holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "simrack-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

namespace {

// Builds the child's environment from this process's own, with the options applied on top. The map
// keeps one entry for each name.
std::vector<std::string> environmentWith(const ProcessOptions& options) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // Splits at the first equals sign, so "A=b=c" gives A the value "b=c". Entries without one
        // are dropped.
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : options.environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into the strings themselves, so texts must outlive them and stay unchanged
// while they are in use.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    // posix_spawn finds the end of both the arguments and the environment by this null pointer.
    pointers.push_back(nullptr);
    return pointers;
}

// Reads what is there from fd into text; false at the end of the stream.
bool drain(int fd, std::string& text) {
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    // Zero bytes mean the end of the stream. An interrupted read or one with no data yet leaves it
    // open; other errors count as the end.
    return got < 0 && (errno == EINTR || errno == EAGAIN);
}

} // namespace

RunningProcess::RunningProcess(const std::vector<std::string>& arguments,
                               const ProcessOptions& options) {
    int inputPipe[2], outputPipe[2], errorPipe[2];
    // O_CLOEXEC keeps these descriptors out of other children. A second child holding a copy of
    // the write end of inputPipe would keep the first from seeing its input close.
    if (::pipe2(inputPipe, O_CLOEXEC) != 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0 ||
        ::pipe2(errorPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates at 0, 1 and 2 do not carry the close-on-exec flag, so they are what the child
    // keeps of the pipes.
    posix_spawn_file_actions_adddup2(&actions, inputPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environmentTexts = environmentWith(options);
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);
    // Returns the error number itself rather than setting errno. The program is given as a path,
    // as PATH is not searched.
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent then closes its copies of the child's ends. With outputPipe[1] still open here,
    // reading output_ would never reach the end of the stream.
    posix_spawn_file_actions_destroy(&actions);
    ::close(inputPipe[0]);
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    input_ = inputPipe[1];
    output_ = outputPipe[0];
    errors_ = errorPipe[0];
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + arguments.front() + ": " +
                                 std::strerror(spawned));
    }
    if (!options.input.empty()) {
        [[maybe_unused]] const ssize_t written =
            ::write(input_, options.input.data(), options.input.size());
    }
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
    ::fcntl(errors_, F_SETFL, O_NONBLOCK);
}

RunningProcess::~RunningProcess() {
    // finish sets pid_ to -1 once it has collected the process. The check matters, because kill
    // with -1 would signal every process this one may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_, output_, errors_})
        if (fd >= 0)
            ::close(fd);
}

std::optional<std::string> RunningProcess::readLine() {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    std::string errorsSoFar;
    for (;;) {
        // Checked before reading, since one read can bring several lines and the later ones wait
        // in outputSoFar_.
        if (std::optional<std::string> line = takeLine(outputSoFar_))
            return line;
        // Worked out anew on each round, so output that trickles in without a line break cannot
        // stretch the wait past patience.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd watched{output_, POLLIN, 0};
        // When the stream ends in the middle of a line, nothing is returned, but the partial text
        // stays in outputSoFar_ for finish.
        if (::poll(&watched, 1, static_cast<int>(left.count())) > 0 &&
            !drain(output_, outputSoFar_))
            return std::nullopt;
    }
}

void RunningProcess::closeInput() {
    if (input_ >= 0)
        ::close(input_);
    // Makes a second call harmless, as when finish follows an earlier closeInput, and keeps the
    // destructor from closing the descriptor again.
    input_ = -1;
}

ProcessResult RunningProcess::finish() {
    ProcessResult result;
    closeInput();
    // Starts with what readLine had read but not handed out; lines it already returned are not in
    // the result.
    result.output = std::move(outputSoFar_);
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    bool outputOpen = true, errorsOpen = true;
    // Both streams are read in turn as data comes. Reading one to its end first could leave the
    // child stuck on a full pipe for the other.
    while (outputOpen || errorsOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "the process did not end";
            ::kill(pid_, SIGKILL);
            // The killed process is still collected below, and its exitCode is -1 because it ended
            // by a signal.
            break;
        }
        // poll ignores an entry whose descriptor is -1. A finished stream left in would report its
        // hang-up at once each time and make the loop spin.
        pollfd watched[2] = {{outputOpen ? output_ : -1, POLLIN, 0},
                             {errorsOpen ? errors_ : -1, POLLIN, 0}};
        if (::poll(watched, 2, static_cast<int>(left.count())) <= 0)
            continue;
        // Any event counts, not just POLLIN, because a closed pipe may report only POLLHUP and
        // drain must then see the end.
        if (outputOpen && watched[0].revents)
            outputOpen = drain(output_, result.output);
        if (errorsOpen && watched[1].revents)
            errorsOpen = drain(errors_, result.errors);
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Cleared as soon as the process is collected, since the system may give its number to another
    // process.
    pid_ = -1;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void RunningProcess::sendSignal(int signal) {
    if (pid_ > 0)
        ::kill(pid_, signal);
}

bool RunningProcess::stop() {
    int status = 0;
    // WUNTRACED lets waitpid return for a stop as well as for an end, and WIFSTOPPED tells them
    // apart. A stopped process needs SIGCONT through sendSignal before it can react to closed
    // input.
    return pid_ > 0 && ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ &&
           WIFSTOPPED(status);
}

ProcessResult runProcess(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    RunningProcess process(arguments, options);
    ProcessResult result = process.finish();
    keepBenchRun(arguments, result.exitCode, result.output, result.errors);
    return result;
}

} // namespace racktest

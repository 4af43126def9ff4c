// norvax-bench watch against this process's control channel (and beside a program that runs a
// rack of its own): the blocks it prints when its output is no terminal, the frames it draws
// on one, and how it ends.

#include "RackTestSupport.h"

#include "simrack/control/ControlCommands.h"

#include "driver/NORVAX.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace racktest;

// One table row, split at white space; names have spaces, so they come last and are left out.
struct Row {
    std::string card, kind, pending, latched, missed, taken, raised, armed, running, leftMs,
        lastAction;
    std::string line; // all of it
};

// One refresh: its rows by card number.
using Block = std::map<std::string, Row>;

Row rowOf(const std::string& line) {
    std::istringstream words(line);
    Row row;
    row.line = line;
    words >> row.card >> row.kind >> row.pending >> row.latched >> row.missed >> row.taken >>
        row.raised >> row.armed >> row.running >> row.leftMs >> row.lastAction;
    return row;
}

// The blocks of output that is no terminal: "refresh N at ...", the header, the rows, an
// empty line. Fails the test on anything else.
std::vector<Block> blocksOf(const std::string& output) {
    std::vector<Block> blocks;
    std::istringstream lines(output);
    std::string line;
    bool inBlock = false;
    for (uint64_t expected = 1; std::getline(lines, line);) {
        if (!inBlock) {
            EXPECT_EQ(line.rfind("refresh " + std::to_string(expected++) + " at ", 0), 0u) << line;
            EXPECT_TRUE(std::getline(lines, line));
            EXPECT_EQ(line.rfind("CARD  KIND  ", 0), 0u) << line;
            blocks.emplace_back();
            inBlock = true;
        } else if (line.empty()) {
            inBlock = false;
        } else {
            const Row row = rowOf(line);
            blocks.back()[row.card] = row;
        }
    }
    EXPECT_FALSE(inBlock) << "the last block is cut short";
    return blocks;
}

uint64_t number(const std::string& text) {
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
    return std::stoull("0" + text);
}

class WatchTest : public RackWithChannelTest {
protected:
    std::vector<std::string> watch(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = {NORVAX_BENCH, "--socket", socketPath, "watch"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    // The next row of card in the process's output; nothing when the output ended first.
    static std::optional<Row> nextRow(RunningProcess& process, const std::string& card) {
        while (const std::optional<std::string> line = process.readLine()) {
            if (line->rfind(card + " ", 0) == 0)
                return rowOf(*line);
        }
        return std::nullopt;
    }
};

TEST_F(WatchTest, ShowsAFloodsCountsGrowing) {
    ASSERT_EQ(simrack::executeCommand("flood 0 on"), "ok");
    const ProcessResult result = [&] {
        const InterruptTaker taker(0);
        return runProcess(watch({"--interval", "100", "--count", "5", "0"}));
    }();

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::vector<Block> blocks = blocksOf(result.output);
    ASSERT_EQ(blocks.size(), 5u) << result.output;
    uint64_t previous = 0;
    for (const Block& block : blocks) {
        ASSERT_EQ(block.size(), 1u) << "only the card asked for";
        const Row& row = block.at("0");
        EXPECT_EQ(row.kind, "generic");
        EXPECT_EQ(row.missed, "0");
        // A flood raises each interrupt as a wait asks, so every one raised was taken.
        EXPECT_EQ(row.raised, row.taken) << row.line;
        EXPECT_GE(number(row.taken), previous) << row.line;
        previous = number(row.taken);
    }
    EXPECT_GT(number(blocks.back().at("0").taken), number(blocks.front().at("0").taken))
        << result.output;
}

TEST_F(WatchTest, MarksAMissedInterruptWhenOneIsDropped) {
    RunningProcess watcher(watch({"--interval", "50", "1", "2"}), {});
    const std::optional<Row> before = nextRow(watcher, "1");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->missed, "0");
    EXPECT_EQ(before->latched, "0");

    // With no wait pending the first interrupt is latched and the second is missed.
    for (int i = 0; i < 2; ++i) {
        const ProcessResult sent = runProcess({NORVAX_BENCH, "--socket", socketPath, "inputs", "1",
                                               "01", "02", "0" + std::to_string(i)});
        ASSERT_EQ(sent.exitCode, 0) << sent.output << sent.errors;
    }
    // Refreshes come every 50 ms; the one that shows the miss comes within patience.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    std::optional<Row> after;
    do {
        after = nextRow(watcher, "1");
    } while (after && after->missed == "0" && std::chrono::steady_clock::now() < giveUp);
    ASSERT_TRUE(after && after->missed != "0") << "no refresh showed the missed interrupt";
    EXPECT_EQ(after->missed, "1!") << after->line;
    EXPECT_EQ(after->latched, "1");
    EXPECT_EQ(after->raised, "2");
    const std::optional<Row> other = nextRow(watcher, "2");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->missed, "0") << "only the card that missed one is marked";

    watcher.sendSignal(SIGINT);
    const ProcessResult result = watcher.finish();
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
}

class WatchSignalTest : public WatchTest, public ::testing::WithParamInterface<int> {};

TEST_P(WatchSignalTest, EndsWithExitStatus0AfterAWholeBlock) {
    RunningProcess watcher(watch({"--interval", "20"}), {});
    ASSERT_TRUE(nextRow(watcher, "3"));
    watcher.sendSignal(GetParam());
    const ProcessResult result = watcher.finish();
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    // What came after the row read is the rest of that block and any whole ones after it.
    EXPECT_TRUE(result.output.empty() || result.output == "\n" ||
                result.output.substr(result.output.size() - 2) == "\n\n")
        << result.output;
}

INSTANTIATE_TEST_SUITE_P(Signals, WatchSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

TEST_F(WatchTest, ShowsTheWatchdogsCountdownAndLastAction) {
    constexpr double timeoutMs = 600000;
    WDGSetTimeout(3, timeoutMs, 2.08333);
    WDGStart(3);
    const ProcessResult counting = runProcess(watch({"--count", "1", "0", "3"}));
    ASSERT_EQ(counting.exitCode, 0) << counting.errors;
    std::vector<Block> blocks = blocksOf(counting.output);
    ASSERT_EQ(blocks.size(), 1u);
    const Row& watchdog = blocks[0].at("3");
    EXPECT_EQ(watchdog.kind, "watchdog");
    EXPECT_EQ(watchdog.armed, "1");
    EXPECT_EQ(watchdog.running, "1");
    EXPECT_GT(number(watchdog.leftMs), 0u);
    EXPECT_LE(number(watchdog.leftMs), timeoutMs);
    EXPECT_EQ(watchdog.lastAction, "none");
    const Row& generic = blocks[0].at("0");
    for (const std::string* notAWatchdog :
         {&generic.armed, &generic.running, &generic.leftMs, &generic.lastAction})
        EXPECT_EQ(*notAWatchdog, "-") << generic.line;

    WDGHandleIRQ(3, 2);
    ASSERT_EQ(simrack::executeCommand("expire 3"), "ok");
    const ProcessResult expired = runProcess(watch({"--count", "1", "3"}));
    ASSERT_EQ(expired.exitCode, 0) << expired.errors;
    blocks = blocksOf(expired.output);
    ASSERT_EQ(blocks.size(), 1u);
    const Row& handled = blocks[0].at("3");
    EXPECT_EQ(handled.armed, "1");
    EXPECT_EQ(handled.running, "0");
    EXPECT_EQ(handled.leftMs, "-");
    EXPECT_EQ(handled.lastAction, "2");
    EXPECT_EQ(handled.taken, "1");
}

TEST_F(WatchTest, ShowsEveryCardOfTheRackByDefaultWithItsKindAndName) {
    simrack::installRack(testracks::rackOf({
        card("Pump \"A\" | cards=9 \x1b[2J", 0x300, cosTwoGroupsId),
        card("Plain", 0x310, genericId),
    }));
    const ProcessResult result = runProcess(watch({"--count", "1"}));
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << "a name cannot act on a terminal";
    const std::vector<Block> blocks = blocksOf(result.output);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].size(), 2u) << result.output;
    EXPECT_EQ(blocks[0].at("0").kind, "cos-2");
    EXPECT_NE(blocks[0].at("0").line.find("Pump \\\"A\\\" | cards=9 \\x1B[2J"), std::string::npos)
        << result.output;
    EXPECT_EQ(blocks[0].at("1").kind, "generic");
    EXPECT_NE(blocks[0].at("1").line.find("Plain"), std::string::npos);
}

TEST_F(WatchTest, EndsWithExitStatus2WhenTheWatchedProgramEnds) {
    const std::string probeSocket = directory.file("probe.sock");
    ProcessOptions probeOptions;
    probeOptions.environment["NORVAX_SIM_CONTROL"] = probeSocket;
    probeOptions.environment["NORVAX_SIM_RACK"] = std::nullopt;
    RunningProcess probe({SIMRACK_PROBE, "serve"}, probeOptions);
    ASSERT_EQ(probe.readLine(), "ready 4");

    RunningProcess watcher({NORVAX_BENCH, "--socket", probeSocket, "watch", "--interval", "20"},
                           {});
    const std::optional<Row> demoCard = nextRow(watcher, "3");
    ASSERT_TRUE(demoCard);
    EXPECT_EQ(demoCard->kind, "watchdog");
    EXPECT_EQ(probe.finish().exitCode, 0);
    const ProcessResult result = watcher.finish();
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.errors.rfind("norvax-bench: ", 0), 0u) << result.errors;
}

struct TerminalSettings {
    std::vector<std::string> environment; // NAME=VALUE, besides TERM=xterm
    unsigned short columns = 0;           // 0: the terminal tells no width
};

// Runs the program with a pseudo-terminal as its standard output and gives all it wrote there;
// nothing when the machine has no pseudo-terminals to give.
std::optional<std::string> runOnTerminal(const std::vector<std::string>& arguments,
                                         const TerminalSettings& settings = {}) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return std::nullopt;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return std::nullopt;
    }
    // Held open until the program has its own copy, so that the terminal does not hang up
    // before the program starts.
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        ADD_FAILURE() << "cannot open the pseudo-terminal: " << std::strerror(errno);
        ::close(master);
        return "";
    }
    if (settings.columns != 0) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = settings.columns;
        EXPECT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0) << std::strerror(errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, terminal, STDOUT_FILENO);
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = {"TERM=xterm"};
    variables.insert(variables.end(), settings.environment.begin(), settings.environment.end());
    for (char** entry = environ; *entry; ++entry) {
        const std::string entryText = *entry;
        const std::string name = entryText.substr(0, entryText.find('='));
        // What the test sets, and a width from the test's own terminal, do not come through.
        if (name != "TERM" && name != "NO_COLOR" && name != "COLUMNS")
            variables.push_back(entryText);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(terminal);
    std::string output;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << arguments.front();
        ::close(master);
        return output;
    }
    // The terminal reports EIO once the program has closed its side.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
        pollfd watched{master, POLLIN, 0};
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "the program did not end";
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(&watched, 1, 100) <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = ::read(master, chunk, sizeof chunk);
        if (got <= 0)
            break;
        output.append(chunk, static_cast<std::size_t>(got));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return output;
}

TEST_F(WatchTest, RedrawsInPlaceOnATerminalWithTheMissedCountInBoldRed) {
    simrack::raiseInterrupt(0);
    simrack::raiseInterrupt(0);
    const std::optional<std::string> terminalOutput =
        runOnTerminal(watch({"--interval", "20", "--count", "2", "0"}));
    if (!terminalOutput)
        GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
    const std::string& output = *terminalOutput;
    EXPECT_EQ(output.rfind("\033[2J\033[H", 0), 0u) << "the first frame clears the screen";
    const std::size_t secondFrame = output.find("\033[J\033[H");
    EXPECT_NE(secondFrame, std::string::npos) << "the second goes home to draw over the first";
    EXPECT_EQ(output.find("\033[2J", 1), std::string::npos) << "and clears nothing else";
    EXPECT_NE(output.find("\033[1;31m1!\033[0m"), std::string::npos);
    EXPECT_NE(output.find("refresh 2 at ", secondFrame), std::string::npos) << output;
}

TEST_F(WatchTest, LeavesColourOutWithNoColorSet) {
    simrack::raiseInterrupt(0);
    simrack::raiseInterrupt(0);
    for (const char* noColor : {"NO_COLOR=1", "NO_COLOR="}) {
        SCOPED_TRACE(noColor);
        const std::optional<std::string> output =
            runOnTerminal(watch({"--count", "1", "0"}), {{noColor}});
        if (!output)
            GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
        EXPECT_NE(output->find("\033[H"), std::string::npos) << "still drawn in place";
        const bool coloured = output->find("\033[1;31m") != std::string::npos;
        // An empty NO_COLOR asks for nothing.
        EXPECT_EQ(coloured, std::string(noColor) == "NO_COLOR=") << *output;
        EXPECT_NE(output->find("1!"), std::string::npos) << "the mark stays: " << *output;
    }
}

// The lines of a terminal's output without escape sequences and carriage returns.
std::vector<std::string> shownLines(const std::string& output) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\033') {
            i = output.find_first_of("HJKm", i);
            if (i == std::string::npos)
                break;
        } else if (output[i] == '\n') {
            lines.emplace_back();
        } else if (output[i] != '\r') {
            lines.back().push_back(output[i]);
        }
    }
    return lines;
}

TEST_F(WatchTest, FitsAnEightyColumnTerminal) {
    // The widest values: a watchdog handling pending, a countdown under way.
    WDGSetTimeout(3, 600000, 2.08333);
    WDGStart(3);
    WDGHandleIRQ(3, 2);
    std::future<WaitResult> wait = startWait(1);
    // Pending before the watch looks, else the abort below finds nothing to end and the wait
    // is left blocking the test's end.
    ASSERT_TRUE(simrack::awaitPendingRequest(1, patienceMs));
    const std::optional<std::string> output =
        runOnTerminal(watch({"--count", "1", "0", "1", "3"}), {{}, 80});
    ASSERT_EQ(AbortRequest(1), 1u);
    ASSERT_EQ(AbortRequest(3), 1u);
    finished(wait);
    if (!output)
        GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
    const std::vector<std::string> lines = shownLines(*output);
    ASSERT_GE(lines.size(), 5u) << *output;
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 80u) << line;
    // The title, longer than the width with the socket's path, fills it.
    EXPECT_EQ(lines[0].size(), 80u) << lines[0];
    const std::string& header = lines[2];
    for (const char* kept :
         {"CARD", "KIND", "PENDING", "TAKEN", "MISSED", "TAKEN/S", "TREND", "NAME"})
        EXPECT_NE(header.find(kept), std::string::npos) << kept << ": " << header;
    EXPECT_NE(lines[4].find(" wait "), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find("Input card 24"), std::string::npos) << lines[4];
    EXPECT_NE(lines[5].find("watchdog_handling"), std::string::npos) << lines[5];
    EXPECT_NE(lines[5].find("Watchdog card"), std::string::npos) << lines[5];
}

// COLUMNS up to 100000 is the width; beyond it, the terminal's own width counts.
TEST_F(WatchTest, TakesAColumnsWidthUpToItsLimit) {
    for (const char* columns : {"COLUMNS=100000", "COLUMNS=100001"}) {
        SCOPED_TRACE(columns);
        const std::optional<std::string> output =
            runOnTerminal(watch({"--count", "1", "0", "3"}), {{columns}, 80});
        if (!output)
            GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
        std::size_t widest = 0;
        for (const std::string& line : shownLines(*output))
            widest = std::max(widest, line.size());
        const bool fitted = widest <= 80;
        EXPECT_EQ(fitted, std::string(columns) == "COLUMNS=100001") << *output;
    }
}

} // namespace

// norvax-bench against this process's control channel: what it prints and its exit status.

#include "RackTestSupport.h"

#include "simrack/control/ControlCommands.h"
#include "support/TestNames.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace racktest;

using NorvaxBenchTest = RackWithChannelTest;

struct BenchCase {
    const char* name;
    std::vector<std::string> arguments; // after --socket PATH
    int exitCode;
    const char* outputStart;
};

void PrintTo(const BenchCase& c, std::ostream* out) {
    *out << c.name;
}

class BenchExitTest : public NorvaxBenchTest, public ::testing::WithParamInterface<BenchCase> {};

TEST_P(BenchExitTest, PrintsTheReplyAndExitsByIt) {
    std::vector<std::string> arguments = {NORVAX_BENCH, "--socket", socketPath};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const ProcessResult result = runProcess(arguments);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.errors;
    EXPECT_EQ(result.output.rfind(GetParam().outputStart, 0), 0u) << result.output;
    if (GetParam().exitCode == 2) {
        EXPECT_NE(result.errors, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BenchExitTest,
    ::testing::Values(BenchCase{"Ok", {"state", "3"}, 0, "ok pending=none"},
                      BenchCase{"NegativeValueIsNoOption", {"temp", "3", "-5"}, 0, "ok\n"},
                      BenchCase{"AfterDoubleDash", {"--", "cards"}, 0, "ok cards=4"},
                      BenchCase{"ErrorReply", {"state", "9"}, 1, "error: no card 9"},
                      BenchCase{"UnknownCommand", {"reboot", "now"}, 1, "error: unknown command"},
                      BenchCase{"NoCommand", {}, 2, ""},
                      BenchCase{"UnknownOption", {"--verbose", "cards"}, 2, ""},
                      BenchCase{"Version", {"version"}, 0, "ok version=2\n"},
                      BenchCase{"WatchOnce", {"watch", "--count", "1", "0x3"}, 0, "refresh 1 at "},
                      BenchCase{"WatchHelp", {"watch", "--help"}, 0, "Shows the rack's cards"},
                      BenchCase{"WatchUnknownCard", {"watch", "4"}, 1, ""},
                      BenchCase{"WatchBadCard", {"watch", "-1"}, 2, ""},
                      BenchCase{"WatchNoRefreshes", {"watch", "--count", "0"}, 2, ""},
                      BenchCase{"WatchTooOften", {"watch", "--interval", "5"}, 2, ""},
                      BenchCase{"WatchUnknownOption", {"watch", "--every", "5"}, 2, ""}),
    testnames::byName);

TEST_F(NorvaxBenchTest, TakesTheSocketFromTheEnvironmentByDefault) {
    ProcessOptions options;
    // No --socket is given here, so the variable is the only thing that leads the program to this
    // rack.
    options.environment["NORVAX_SIM_CONTROL"] = socketPath;
    const ProcessResult result = runProcess({NORVAX_BENCH, "state", "0"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output.rfind("ok pending=none", 0), 0u);
}

TEST_F(NorvaxBenchTest, HelpListsEveryCommandOfTheRackThatAnswers) {
    const ProcessResult result = runProcess({NORVAX_BENCH, "--socket", socketPath, "--help"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(result.output.find("--socket"), std::string::npos) << result.output;
    const std::string reply = simrack::executeCommand("help");
    const std::string prefix = "ok commands: ";
    ASSERT_EQ(reply.rfind(prefix, 0), 0u) << reply;
    std::size_t commands = 0;
    for (std::size_t at = prefix.size(); at < reply.size();) {
        const std::size_t end = std::min(reply.find("; ", at), reply.size());
        const std::string usage = reply.substr(at, end - at);
        EXPECT_NE(result.output.find("\n  " + usage + "\n"), std::string::npos) << usage;
        ++commands;
        at = end + 2;
    }
    EXPECT_GT(commands, 10u);
    EXPECT_NE(result.output.find("\n  numcards COUNT|real\n"), std::string::npos);
}

TEST_F(NorvaxBenchTest, HelpWithoutARackTellsHowToListTheCommands) {
    ProcessOptions noEnvironment;
    noEnvironment.environment["NORVAX_SIM_CONTROL"] = std::nullopt;
    const ProcessResult result = runProcess({NORVAX_BENCH, "--help"}, noEnvironment);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(result.output.find("norvax-bench help lists them"), std::string::npos)
        << result.output;
}

TEST_F(NorvaxBenchTest, ExitsWith2WhenNoChannelCanBeReached) {
    ProcessOptions noEnvironment;
    noEnvironment.environment["NORVAX_SIM_CONTROL"] = std::nullopt;
    // No socket is named at all here, while the next call names one that does not exist; both
    // count as failures of the client, not as an error reply from a rack.
    const ProcessResult noSocket = runProcess({NORVAX_BENCH, "state", "0"}, noEnvironment);
    EXPECT_EQ(noSocket.exitCode, 2);
    const ProcessResult missing =
        runProcess({NORVAX_BENCH, "--socket", directory.file("missing.sock"), "state", "0"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.errors.find("cannot connect"), std::string::npos) << missing.errors;
    EXPECT_EQ(missing.output, "");
}

TEST_F(NorvaxBenchTest, RefusesAServerOfAnotherUser) {
    // The child below gives up its user with setuid, which an ordinary user may not do.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    // A directory others may write to, where another user has put a socket of their own.
    ASSERT_EQ(::chmod(directory.path().c_str(), 0711), 0);
    const std::string shared = directory.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    // The mode given to mkdir is reduced by the umask, for example to 0755 under 022, so it is set
    // again in full.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const std::string impostorPath = shared + "/control.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is filled in before the fork, so the child need not touch std::string or
    // allocate.
    std::strncpy(address.sun_path, impostorPath.c_str(), sizeof address.sun_path - 1);
    // The child writes one byte here once it listens, so the parent does not run norvax-bench too
    // early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t impostor = ::fork();
    if (impostor == 0) {
        // Only async-signal-safe calls after fork in a threaded process.
        ::alarm(20);
        ::close(ready[0]);
        // The user changes before the socket is made, because the credentials a client sees for
        // its peer are those held at listen. Failures leave through _exit, which skips the exit
        // handlers and buffered output copied from the parent.
        if (::setuid(65534) != 0)
            ::_exit(10);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0)
            ::_exit(11);
        (void)!::write(ready[1], "r", 1);
        // Answers every client with a plausible success, so a norvax-bench that trusted the socket
        // would exit with 0 and print it. The loop has no end; the parent's SIGKILL stops it.
        for (;;) {
            const int client = ::accept(listener, nullptr, nullptr);
            static const char reply[] = "ok taken=10\n";
            char line[256];
            ::recv(client, line, sizeof line, 0);
            ::send(client, reply, sizeof reply - 1, MSG_NOSIGNAL);
            ::close(client);
        }
    }
    ASSERT_GT(impostor, 0);
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own write end, so if the child exits before it listens, read
    // returns 0 instead of blocking.
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ProcessResult result;
    if (listening)
        result = runProcess({NORVAX_BENCH, "--socket", impostorPath, "irq", "0", "10"});
    ::kill(impostor, SIGKILL);
    ::waitpid(impostor, nullptr, 0);
    // Checked only after the child is killed and reaped, since a failing ASSERT returns at once
    // and would leave it running.
    ASSERT_TRUE(listening) << "the impostor could not listen";
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "") << "the impostor's reply is not shown";
    EXPECT_EQ(result.errors, "norvax-bench: " + impostorPath +
                                 ": served by another user (uid 65534), not by a rack of yours; "
                                 "refused\n");
}

} // namespace

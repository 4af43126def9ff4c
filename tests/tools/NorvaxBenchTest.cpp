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

// Every command fails when its output cannot be written: to a full disk, or to a standard
// output that was closed (where a socket opened later must not take its place).
struct UnwritableOutput {
    const char* name;
    const char* redirection; // of standard output, for the shell
    // The system's text for the error the write meets: ENOSPC for the full disk, EBADF for the
    // closed descriptor. It must end the program's message word for word.
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const UnwritableOutput& c, std::ostream* out) {
    *out << c.name;
}

// Joins the fixture's rack and channel with the parameter, so that commands which ask the rack
// have one to answer them and the write is the step left to fail.
class UnwritableOutputTest : public NorvaxBenchTest,
                             public ::testing::WithParamInterface<UnwritableOutput> {};

TEST_P(UnwritableOutputTest, FailsEveryCommand) {
    // A complete recording, with a header and an end event but no calls, so that the recording
    // command has a file it can read and fails for its output, not for its input.
    const std::string recording = directory.file("calls.jsonl");
    writeFile(recording,
              R"({"format":"norvax-recording","version":1,"start":"2026-12-24T09:00:00.000000Z",)"
              R"("library":{"path":"/usr/lib/libNORVAX.so.1","size":10,"sha256":null}})"
              "\n"
              R"({"event":"end","end_us":2500000,"lines":0,"lost":0})"
              "\n");
    // A mix of sources of output: replies from the rack, plain and as JSON, help and version
    // texts, and a file's contents. Each has to notice the failed write.
    const std::vector<std::vector<std::string>> commands = {
        {"cards"},       {"--json", "state", "3"}, {"help"},
        {"help", "irq"}, {"state", "--help"},      {"--help"},
        {"--version"},   {"recording", recording},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.back());
        // The shell takes the word after the script as $0 and the rest as "$@", so the arguments
        // reach the program unsplit and only the redirection is read as shell text. With exec the
        // program replaces the shell, and the exit status and standard error seen here are its
        // own.
        std::vector<std::string> arguments = {
            "/bin/sh",    "-c",       std::string("exec \"$0\" \"$@\" ") + GetParam().redirection,
            NORVAX_BENCH, "--socket", socketPath};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const ProcessResult result = runProcess(arguments);
        EXPECT_EQ(result.exitCode, 2);
        // Compared whole, not by its start: a second message, or the same one printed twice, fails
        // the test.
        EXPECT_EQ(result.errors, std::string("norvax-bench: cannot write the output: ") +
                                     GetParam().reason + "\n");
    }
}

// /dev/full opens like any file and refuses only the write, so the program starts normally and
// learns of the error when its output is written out. With >&- it starts with no descriptor 1 at
// all.
INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwritableOutputTest,
    ::testing::Values(UnwritableOutput{"FullDisk", ">/dev/full", "No space left on device"},
                      UnwritableOutput{"ClosedOutput", ">&-", "Bad file descriptor"}),
    testnames::byName);

// Every command's help reads alike: its usage line first, its values named as the usage names
// them, not by the parser's type names.
TEST(BenchHelp, EveryCommandsHelpBeginsWithItsUsageAndNamesItsValues) {
    // A plain TEST without the rack fixture: help has to work with no channel set up.
    for (const char* command : {"cards", "irq", "inputs", "state", "watch", "recording", "check"}) {
        SCOPED_TRACE(command);
        const ProcessResult result = runProcess({NORVAX_BENCH, "help", command});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with". The other tests here use the same form.
        EXPECT_EQ(result.output.rfind("Usage: norvax-bench ", 0), 0u) << result.output;
        EXPECT_EQ(result.output.find(" TEXT"), std::string::npos) << result.output;
        // The two spellings must give the same text, so the checks above hold for both.
        EXPECT_EQ(runProcess({NORVAX_BENCH, command, "--help"}).output, result.output);
    }
}

// One command line and what must come of it. Exit status 0 goes with success, 1 with an error the
// rack answered, and 2 with a command line the program itself turns down.
struct BenchCase {
    const char* name;
    std::vector<std::string> arguments; // after --socket PATH
    int exitCode;
    // Only the beginning is compared, so replies may carry more after it. An empty string would
    // match anything, so for a failing case the test reads it as "standard output must be empty".
    const char* outputStart;
    // Left empty it matches any text, but a case with a nonzero exit status must still print
    // something on standard error.
    const char* errorsStart = "";
};

void PrintTo(const BenchCase& c, std::ostream* out) {
    *out << c.name;
}

class BenchExitTest : public NorvaxBenchTest, public ::testing::WithParamInterface<BenchCase> {};

TEST_P(BenchExitTest, PrintsTheReplyAndExitsByIt) {
    // The socket option goes first, so a case can begin with further options, with "--", or be
    // empty, as NoCommand is.
    std::vector<std::string> arguments = {NORVAX_BENCH, "--socket", socketPath};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const ProcessResult result = runProcess(arguments);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.errors;
    EXPECT_EQ(result.output.rfind(GetParam().outputStart, 0), 0u) << result.output;
    EXPECT_EQ(result.errors.rfind(GetParam().errorsStart, 0), 0u) << result.errors;
    if (GetParam().exitCode != 0) {
        EXPECT_NE(result.errors, "") << "a failure says why on standard error";
    }
    // A prefix check against "" passes for any output, so emptiness needs this comparison of its
    // own.
    if (GetParam().exitCode != 0 && std::string(GetParam().outputStart).empty()) {
        EXPECT_EQ(result.output, "") << "nothing of a failure on standard output";
    }
}

// The large numbers catch values cut to fewer bits. 4294967296 is 2^32 and would become card 0,
// which exists; 4294967316 is 2^32 + 20 and would become an interval of 20 ms, which watch
// accepts; 18446744073709551616 is 2^64, one more than 64 bits hold. With four cards, numbered 0
// to 3, "watch 4" is well formed and fails with 1, while "watch -1" is no card number and fails
// with 2.
INSTANTIATE_TEST_SUITE_P(
    Commands, BenchExitTest,
    ::testing::Values(
        BenchCase{"Ok", {"state", "3"}, 0, "ok pending=none"},
        BenchCase{"NegativeValueIsNoOption", {"temp", "3", "-5"}, 0, "ok\n"},
        BenchCase{"AfterDoubleDash", {"--", "cards"}, 0, "ok cards=4"},
        BenchCase{"ErrorReplyOnStandardError",
                  {"state", "9"},
                  1,
                  "",
                  "error: no card 9 (the rack has 4)\n"},
        BenchCase{"BadValueIsTheRacksError", {"temp", "3", "hot"}, 1, "", "error: bad temperature"},
        BenchCase{
            "UnknownCommand", {"reboot", "now"}, 2, "", "norvax-bench: unknown command \"reboot\""},
        BenchCase{"MissingArgument",
                  {"irq"},
                  2,
                  "",
                  "norvax-bench: usage: norvax-bench irq CARD [COUNT]\n"},
        BenchCase{"ExtraArgument",
                  {"state", "1", "2"},
                  2,
                  "",
                  "norvax-bench: usage: norvax-bench state CARD\n"},
        BenchCase{"NoArgumentTaken", {"cards", "all"}, 2, "", "norvax-bench: usage:"},
        BenchCase{"BadCard", {"expire", "one"}, 2, "", "norvax-bench: bad card \"one\""},
        BenchCase{"CardTooLarge", {"state", "4294967296"}, 2, "", "norvax-bench: bad card"},
        BenchCase{"NoCommand", {}, 2, "", "norvax-bench: no command"},
        BenchCase{"UnknownOption", {"--verbose", "cards"}, 2, ""},
        BenchCase{"RacksVersion", {"version"}, 0, "ok version=3\n"},
        BenchCase{"ProgramsVersion", {"--version"}, 0, "norvax-bench " NORVAX_VERSION "\n"},
        BenchCase{"CommandHelpOption",
                  {"irq", "--help"},
                  0,
                  "Usage: norvax-bench [OPTIONS] irq CARD [COUNT]\n"},
        BenchCase{"CommandHelpShortOption",
                  {"inputs", "1", "-h"},
                  0,
                  "Usage: norvax-bench [OPTIONS] inputs CARD HEXBYTES...\n"},
        BenchCase{
            "HelpCommand", {"help", "irq"}, 0, "Usage: norvax-bench [OPTIONS] irq CARD [COUNT]\n"},
        BenchCase{"HelpOfWatch",
                  {"help", "watch"},
                  0,
                  "Usage: norvax-bench [OPTIONS] watch [--interval MS] [--count N] [CARD...]\n\n"
                  "Shows the rack's cards"},
        BenchCase{"ShortVersion", {"-v"}, 0, "norvax-bench " NORVAX_VERSION "\n"},
        BenchCase{"EmptyTimeout",
                  {"--timeout", "", "cards"},
                  2,
                  "",
                  "norvax-bench: bad timeout \"\": expected seconds above 0"},
        BenchCase{"WatchEmptyInterval",
                  {"watch", "--interval", ""},
                  2,
                  "",
                  "norvax-bench: bad interval \"\""},
        BenchCase{
            "WatchEmptyCount", {"watch", "--count", ""}, 2, "", "norvax-bench: bad count \"\""},
        BenchCase{"HelpOfUnknownCommand", {"help", "nope"}, 2, "", "norvax-bench: no command"},
        BenchCase{"BadTimeout", {"--timeout", "0", "cards"}, 2, "", "norvax-bench: bad timeout"},
        BenchCase{"TimeoutNotANumber",
                  {"--timeout", "soon", "cards"},
                  2,
                  "",
                  "norvax-bench: bad timeout"},
        BenchCase{"TimeoutInSeconds", {"--timeout", "2.5", "cards"}, 0, "ok cards=4"},
        BenchCase{"WatchOnce", {"watch", "--count", "1", "0x3"}, 0, "refresh 1 at "},
        BenchCase{"WatchHelp",
                  {"watch", "--help"},
                  0,
                  "Usage: norvax-bench [OPTIONS] watch [--interval MS] [--count N] [CARD...]\n"},
        BenchCase{"WatchUnknownCard", {"watch", "4"}, 1, ""},
        BenchCase{"WatchBadCard", {"watch", "-1"}, 2, ""},
        BenchCase{"WatchNoRefreshes", {"watch", "--count", "0"}, 2, "", "norvax-bench: bad count"},
        BenchCase{
            "WatchNegativeCount", {"watch", "--count", "-1"}, 2, "", "norvax-bench: bad count"},
        BenchCase{"WatchCountPast64Bits",
                  {"watch", "--count", "18446744073709551616"},
                  2,
                  "",
                  "norvax-bench: bad count"},
        BenchCase{
            "WatchCountNotANumber", {"watch", "--count", "5x"}, 2, "", "norvax-bench: bad count"},
        BenchCase{
            "WatchTooOften", {"watch", "--interval", "5"}, 2, "", "norvax-bench: bad interval"},
        BenchCase{"WatchIntervalWrapsNot",
                  {"watch", "--interval", "4294967316"},
                  2,
                  "",
                  "norvax-bench: bad interval"},
        BenchCase{"WatchUnknownOption", {"watch", "--every", "5"}, 2, ""}),
    testnames::byName);

TEST_F(NorvaxBenchTest, TakesTheSocketFromTheEnvironmentByDefault) {
    ProcessOptions options;
    // The path is given in the child's environment alone, with no --socket among the arguments, so
    // a good reply proves that the variable was read.
    options.environment["NORVAX_SIM_CONTROL"] = socketPath;
    const ProcessResult result = runProcess({NORVAX_BENCH, "state", "0"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output.rfind("ok pending=none", 0), 0u);
}

// The rack's own list of commands: their usages, help left out, which norvax-bench answers
// itself.
std::vector<std::string> racksUsages() {
    // Runs the command directly in this process, not over the socket, so the list comes from the
    // rack's code and a command added there is expected of norvax-bench at once.
    const std::string reply = simrack::executeCommand("help");
    const std::string prefix = "ok commands: ";
    EXPECT_EQ(reply.rfind(prefix, 0), 0u) << reply;
    std::vector<std::string> usages;
    // Entries are parted by "; ". After the last one find gives npos, which min turns into the
    // reply's length, and the step of 2 then carries at past the end and stops the loop. For
    // "cards; help" the entries are 0 to 5 and 7 to 11, and at ends as 13.
    for (std::size_t at = prefix.size(); at < reply.size();) {
        const std::size_t end = std::min(reply.find("; ", at), reply.size());
        if (reply.substr(at, end - at) != "help")
            usages.push_back(reply.substr(at, end - at));
        at = end + 2;
    }
    // The callers loop over this list, and an empty or short one would let them pass without
    // checking anything. An ASSERT cannot stand here, since it returns nothing and this function
    // returns a value.
    EXPECT_GT(usages.size(), 10u);
    return usages;
}

TEST_F(NorvaxBenchTest, HelpListsEveryCommandOfTheRackWithoutARackRunning) {
    ProcessOptions noEnvironment;
    noEnvironment.environment["NORVAX_SIM_CONTROL"] = std::nullopt;
    // The last form names a socket that nothing has created: asking for help must win over
    // connecting.
    for (const std::vector<std::string>& asked :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"help"},
          std::vector<std::string>{"--socket", directory.file("none.sock"), "--help"}}) {
        std::vector<std::string> arguments = {NORVAX_BENCH};
        arguments.insert(arguments.end(), asked.begin(), asked.end());
        const ProcessResult result = runProcess(arguments, noEnvironment);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        for (const char* option : {"--socket", "--timeout", "--json", "--version"})
            EXPECT_NE(result.output.find(option), std::string::npos) << option;
        // The line breaks on both sides demand a line of its own for the usage, indented by two
        // spaces. A longer usage that merely starts the same does not count.
        for (const std::string& usage : racksUsages())
            EXPECT_NE(result.output.find("\n  " + usage + "\n"), std::string::npos) << usage;
        EXPECT_NE(result.output.find("\n  watch [--interval MS]"), std::string::npos);
    }
}

TEST_F(NorvaxBenchTest, EveryCommandOfTheRackHasHelpOfItsOwn) {
    for (const std::string& usage : racksUsages()) {
        // The first word of the usage: "irq CARD [COUNT]" gives "irq". A usage without arguments
        // has no space, and substr up to npos then keeps all of it.
        const std::string name = usage.substr(0, usage.find(' '));
        const ProcessResult option = runProcess({NORVAX_BENCH, name, "--help"});
        EXPECT_EQ(option.exitCode, 0) << name << ": " << option.errors;
        EXPECT_EQ(option.output.rfind("Usage: norvax-bench [OPTIONS] " + usage + "\n", 0), 0u)
            << option.output;
        const ProcessResult command = runProcess({NORVAX_BENCH, "help", name});
        EXPECT_EQ(command.output, option.output) << name;
    }
}

// Two ways to have no channel: no path given at all, and a path where no socket exists. Both end
// with 2, as against 1 for an error the rack itself replies.
TEST_F(NorvaxBenchTest, ExitsWith2WhenNoChannelCanBeReached) {
    ProcessOptions noEnvironment;
    noEnvironment.environment["NORVAX_SIM_CONTROL"] = std::nullopt;
    const ProcessResult noSocket = runProcess({NORVAX_BENCH, "state", "0"}, noEnvironment);
    EXPECT_EQ(noSocket.exitCode, 2);
    const ProcessResult missing =
        runProcess({NORVAX_BENCH, "--socket", directory.file("missing.sock"), "state", "0"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.errors.find("cannot connect"), std::string::npos) << missing.errors;
    EXPECT_EQ(missing.output, "");
}

TEST_F(NorvaxBenchTest, RefusesAServerOfAnotherUser) {
    // Only root can switch the child to another user id below, and the program under test has to
    // run as a different user from the child.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    // A directory others may write to, where another user has put a socket of their own.
    ASSERT_EQ(::chmod(directory.path().c_str(), 0711), 0);
    const std::string shared = directory.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, for example 0777 to 0755 under 022, and the other user
    // could then not create a socket here. chmod is not reduced.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const std::string impostorPath = shared + "/control.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than the array is copied, so the last byte stays the zero it was
    // initialised with and ends the path. The address is filled before the fork because the child
    // must not allocate.
    std::strncpy(address.sun_path, impostorPath.c_str(), sizeof address.sun_path - 1);
    // The child writes one byte here once it listens, so the program is not started before there
    // is something to connect to.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t impostor = ::fork();
    if (impostor == 0) {
        // Only async-signal-safe calls after fork in a threaded process.
        ::alarm(20);
        ::close(ready[0]);
        // Done before the socket is made, so that both the socket file and the credentials a
        // connecting client can read from the kernel are those of uid 65534.
        if (::setuid(65534) != 0)
            ::_exit(10);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0)
            ::_exit(11);
        (void)!::write(ready[1], "r", 1);
        // Runs until the parent kills it; the alarm ends it if the parent never gets that far.
        for (;;) {
            const int client = ::accept(listener, nullptr, nullptr);
            // Just what a rack would answer to "irq 0 10". A program that believed it would print
            // it and exit with 0, so the checks below can tell the difference.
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
    // A read of one byte means the child listens. If it exited early instead, the read returns 0,
    // but only because the parent has closed its own copy of the write end; otherwise it would
    // wait forever.
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ProcessResult result;
    if (listening)
        result = runProcess({NORVAX_BENCH, "--socket", impostorPath, "irq", "0", "10"});
    ::kill(impostor, SIGKILL);
    ::waitpid(impostor, nullptr, 0);
    // Asserted only now, since a failed ASSERT leaves the test at once and the child has to be
    // killed and reaped first.
    ASSERT_TRUE(listening) << "the impostor could not listen";
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "") << "the impostor's reply is not shown";
    EXPECT_EQ(result.errors, "norvax-bench: " + impostorPath +
                                 ": served by another user (uid 65534), not by a rack of yours; "
                                 "refused\n");
}

} // namespace

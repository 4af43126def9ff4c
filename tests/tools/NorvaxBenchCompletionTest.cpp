// norvax-bench's completions, run in bash and zsh as the shells run them on Tab: what they
// offer for the word being typed, card numbers read from this process's rack, and the same in
// both.

#include "RackTestSupport.h"
#include "support/TestNames.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <unistd.h>

namespace {

using namespace racktest;

// The offers are compared as whole vectors, so their order counts too. An empty last word in typed
// stands for a cursor after a blank, with no letter typed yet.
struct CompletionCase {
    const char* name;
    std::vector<std::string> typed; // after norvax-bench; the last is the word under the cursor
    std::vector<std::string> offered;
};

void PrintTo(const CompletionCase& c, std::ostream* out) {
    *out << c.name;
}

// Runs the shipped completion scripts in real shells, each started afresh as a child process. The
// cases need the rack and its socketPath from the base fixture, since card numbers are asked of
// the running rack.
class CompletionTest : public RackWithChannelTest {
protected:
    // COMPREPLY after the completion function ran on the words.
    std::vector<std::string> complete(const std::vector<std::string>& typed,
                                      const ProcessOptions& options) const {
        // In the script, $1 is the completion file and the words after the shift become
        // COMP_WORDS, with the cursor on the last. Typing {"temp", "3"} gives norvax-bench temp 3
        // and COMP_CWORD 2. complete -p fails unless the file registered a completion for
        // norvax-bench, and the && chain then ends with a status that fails the test.
        std::vector<std::string> command = {
            "/bin/bash",
            "--norc",
            "--noprofile",
            "-c",
            "source \"$1\" && complete -p norvax-bench >/dev/null && shift && COMP_WORDS=(\"$@\") "
            "&& COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _norvax_bench && "
            "printf '%s\\n' \"${COMPREPLY[@]}\"",
            "bash",
            NORVAX_BENCH_COMPLETION,
            NORVAX_BENCH};
        command.insert(command.end(), typed.begin(), typed.end());
        const ProcessResult result = runProcess(command, options);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        std::vector<std::string> offered;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            // printf prints one empty line even for an empty COMPREPLY; dropping it makes "nothing
            // offered" an empty vector.
            if (!line.empty())
                offered.push_back(line);
        }
        return offered;
    }

    // What zsh's completion function hands _describe, or "FILES" when it leaves the word to
    // _files; zsh's own completion system is stood in for by these two.
    std::vector<std::string> completeInZsh(const std::vector<std::string>& typed,
                                           const ProcessOptions& options) const {
        // The last argument of _describe is the name of an array, which the P flag looks up so
        // that its elements print one per line. CURRENT counts from 1 in zsh, so the number of
        // words is the index of the last one. The words are set before the file is sourced,
        // because sourcing it is what runs the completion; -f keeps the user's startup files out.
        std::vector<std::string> command = {
            zsh,
            "-f",
            "-c",
            "_describe() { print -rl -- \"${(@P)${@[-1]}}\" }; _files() { print -r -- FILES }; "
            "file=$1; shift; words=(\"$@\"); CURRENT=${#words}; source $file",
            "zsh",
            NORVAX_BENCH_ZSH_COMPLETION,
            NORVAX_BENCH};
        command.insert(command.end(), typed.begin(), typed.end());
        // Its status is 1 when it offers nothing, as zsh's completion functions say so.
        const ProcessResult result = runProcess(command, options);
        EXPECT_EQ(result.exitCode, result.output.empty() ? 1 : 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        return linesOf(result.output);
    }

    // The candidates without their descriptions.
    static std::vector<std::string> namesOf(const std::vector<std::string>& described) {
        // A candidate has the form name:description and is cut at its first colon. One without a
        // colon, such as --json, stays whole, because find then returns npos.
        std::vector<std::string> names;
        for (const std::string& candidate : described)
            names.push_back(candidate.substr(0, candidate.find(':')));
        return names;
    }

    // The zsh tests skip or leave out their part when this is false, so a machine without zsh
    // still runs the bash ones.
    static bool haveZsh() { return ::access(zsh, X_OK) == 0; }

    static constexpr const char* zsh = "/bin/zsh";
};

// WithParamInterface adds the parameter to a fixture that is already a Test, which leaves
// CompletionTest itself usable for the plain TEST_F cases.
class CompletionCaseTest : public CompletionTest,
                           public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionCaseTest, OffersWhatMayComeNext) {
    ProcessOptions options;
    options.environment["NORVAX_SIM_CONTROL"] = socketPath;
    EXPECT_EQ(complete(GetParam().typed, options), GetParam().offered);
}

TEST_P(CompletionCaseTest, ZshOffersWhatBashOffers) {
    if (!haveZsh())
        GTEST_SKIP() << "no zsh (scripts/setup.sh installs it)";
    ProcessOptions options;
    options.environment["NORVAX_SIM_CONTROL"] = socketPath;
    // Only the names are compared, as bash's candidates carry no descriptions. Both shells are
    // held to the same list, in the same order.
    EXPECT_EQ(namesOf(completeInZsh(GetParam().typed, options)), GetParam().offered);
}

// zsh shows each command with the summary that the help gives it.
TEST_F(CompletionTest, ZshDescribesTheCommandsAsTheHelpDoes) {
    if (!haveZsh())
        GTEST_SKIP() << "no zsh (scripts/setup.sh installs it)";
    const ProcessResult help = runProcess({NORVAX_BENCH, "--json", "help"});
    ASSERT_EQ(help.exitCode, 0) << help.errors;
    // Built in the form that zsh's _describe takes, name:summary, from the help's own JSON, so a
    // new command needs no change here.
    std::vector<std::string> expected;
    const nlohmann::json commands = nlohmann::json::parse(help.output)["commands"];
    for (const nlohmann::json& command : commands)
        expected.push_back(command["name"].get<std::string>() + ":" +
                           command["summary"].get<std::string>());
    // Guards the comparison below: if the help listed next to nothing, a completion that offered
    // as little would still match.
    ASSERT_GT(expected.size(), 15u);
    EXPECT_EQ(completeInZsh({""}, {}), expected);
    EXPECT_EQ(completeInZsh({"help", ""}, {}), expected);
    EXPECT_EQ(completeInZsh({"--j"}, {}), std::vector<std::string>{"--json"});
}

// Candidates are words, so the card numbers are strings. The list has to agree with the number of
// cards in the base fixture's rack.
const std::vector<std::string> cards = {"0", "1", "2", "3"};

// Several cases turn on which word counts as the command or its argument. In CardsAfterOptions the
// 2 belongs to --timeout, so expire is the command and cards follow. In NoCardWhereAValueGoes the
// card 3 is already given and the next word is a free value, so nothing is offered.
INSTANTIATE_TEST_SUITE_P(
    Words, CompletionCaseTest,
    ::testing::Values(CompletionCase{"Commands", {"st"}, {"status", "state"}},
                      CompletionCase{"OwnCommands", {"w"}, {"watch"}},
                      CompletionCase{"Recording", {"rec"}, {"recording"}},
                      CompletionCase{"Check", {"ch"}, {"check"}},
                      CompletionCase{"Options", {"--t"}, {"--timeout"}},
                      CompletionCase{"CardsOfTheRack", {"state", ""}, cards},
                      CompletionCase{
                          "CardsAfterOptions", {"--json", "--timeout", "2", "expire", ""}, cards},
                      CompletionCase{"CardsByPrefix", {"temp", "3"}, {"3"}},
                      CompletionCase{"NoCardWhereAValueGoes", {"temp", "3", ""}, {}},
                      CompletionCase{"Switch", {"flood", "0", ""}, {"on", "off"}},
                      CompletionCase{"CommandOption", {"irq", "-"}, {"--help"}},
                      CompletionCase{"WatchCards", {"watch", "--count", "5", ""}, cards},
                      CompletionCase{"WatchOptionValue", {"watch", "--interval", ""}, {}},
                      CompletionCase{"WatchOptions", {"watch", "--c"}, {"--count"}},
                      CompletionCase{"HelpTopics", {"help", "wa"}, {"watch"}},
                      CompletionCase{"TimeoutValue", {"--timeout", ""}, {}}),
    testnames::byName);

TEST_F(CompletionTest, ReadsTheCardsFromTheSocketGivenOnTheLine) {
    ProcessOptions noEnvironment;
    noEnvironment.environment["NORVAX_SIM_CONTROL"] = std::nullopt;
    // With no socket path in the environment settings, the cards can come only from the --socket
    // option on the line being completed.
    EXPECT_EQ(complete({"--socket", socketPath, "fail", ""}, noEnvironment), cards);
    EXPECT_EQ(complete({"state", ""}, noEnvironment), std::vector<std::string>{})
        << "no socket, no cards";
    // A path where no socket exists must give an empty offer and, through the status check in
    // complete(), no failing exit.
    noEnvironment.environment["NORVAX_SIM_CONTROL"] = directory.file("gone.sock");
    EXPECT_EQ(complete({"state", ""}, noEnvironment), std::vector<std::string>{})
        << "no rack, no cards";
}

TEST_F(CompletionTest, CompletesFileNamesAsTheShellDoes) {
    // An ordinary file is enough here: --socket completes any file name, not just sockets. The
    // prefixes "other.so" and "calls." are chosen so that each matches one of these two files.
    writeFile(directory.file("other.sock.txt"), "");
    writeFile(directory.file("calls.rec"), "");
    ProcessOptions options;
    EXPECT_EQ(complete({"--socket", directory.file("other.so")}, options),
              std::vector<std::string>{directory.file("other.sock.txt")});
    EXPECT_EQ(complete({"recording", directory.file("calls.")}, options),
              std::vector<std::string>{directory.file("calls.rec")});
    EXPECT_EQ(complete({"recording", "--h"}, options), std::vector<std::string>{"--help"});
    EXPECT_EQ(complete({"check", directory.file("calls.")}, options),
              std::vector<std::string>{directory.file("calls.rec")});
    if (haveZsh()) {
        for (const char* command : {"recording", "check"})
            EXPECT_EQ(completeInZsh({command, directory.file("calls.")}, options),
                      std::vector<std::string>{"FILES"});
        EXPECT_EQ(completeInZsh({"--socket", ""}, options), std::vector<std::string>{"FILES"});
    }
    EXPECT_EQ(complete({"check", directory.file("calls.rec"), ""}, options),
              std::vector<std::string>{})
        << "one file only";
}

} // namespace

// What docs/simulated-rack.md, the README, norvax-bench's manual and the command fuzzer's
// dictionary say of the control commands, against the one table of them
// (protocol/ControlCommandTable.h): the commands and their usages, the protocol's version, the
// irq limit, the argument ranges and the socket path's.

#include "protocol/ChannelName.h"
#include "protocol/ControlCommandTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads a file by its path below the source directory. A file that cannot be opened is reported
// with that path, but the failure is not fatal: the caller goes on with an empty text, and its own
// checks then fail too.
std::string fileText(const std::string& relative) {
    std::ifstream in(std::string(NORVAX_SOURCE_DIR) + "/" + relative);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << relative;
    return text.str();
}

// Splits at \n. A last line without one still counts, and a final \n adds no empty line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

// The rows of the table whose header line is given, up to its end.
std::vector<std::string> tableRows(const std::string& text, const std::string& header) {
    // The header must match a whole line exactly, so rewording a column title in the document
    // leaves this result empty.
    std::vector<std::string> rows;
    bool inside = false;
    for (const std::string& line : lines(text)) {
        if (line == header) {
            inside = true;
            continue;
        }
        // This test has to come before the next one: the separator "|---" does not begin with "| "
        // and would otherwise end the table before its first row.
        if (inside && line.rfind("|---", 0) == 0)
            continue;
        // The first line that is not a row ends the search, so a later table with the same header
        // is not read.
        if (inside && line.rfind("| ", 0) != 0)
            break;
        if (inside)
            rows.push_back(line);
    }
    return rows;
}

// The first cell's text between backticks, with "\|" read as "|".
std::string firstCode(const std::string& row) {
    // Relies on the row having a pair of backticks. From a row starting "| `irq CARD [COUNT]` |"
    // it takes irq CARD [COUNT].
    const std::size_t open = row.find('`');
    const std::size_t close = row.find('`', open + 1);
    std::string code = row.substr(open + 1, close - open - 1);
    // Erasing one character at the match removes the backslash and keeps the bar, so a\|b becomes
    // a|b. Markdown needs the escape inside a table cell; the usages in the command table do not
    // have it.
    for (std::size_t at; (at = code.find("\\|")) != std::string::npos;)
        code.erase(at, 1);
    return code;
}

// Returns the first row with this prefix, so callers pass enough of the cell to tell rows apart,
// such as "| `irq` COUNT |" from "| `irq` waiting for a request". A missing row is reported here,
// and the empty string returned makes the caller's search fail as well.
std::string rowStarting(const std::vector<std::string>& rows, const std::string& start) {
    for (const std::string& row : rows) {
        if (row.rfind(start, 0) == 0)
            return row;
    }
    ADD_FAILURE() << "no row " << start;
    return "";
}

// Whole seconds, with the remainder dropped: 2500 ms would read "2 s".
std::string seconds(std::chrono::milliseconds duration) {
    return std::to_string(duration.count() / 1000) + " s";
}

// Compares both lists whole, so a command that is missing, extra, out of order or spelled
// differently in the document fails.
TEST(ControlCommandsDoc, ListsTheCommandsOfTheTableWithTheirUsages) {
    std::vector<std::string> documented;
    for (const std::string& row :
         tableRows(fileText("docs/simulated-rack.md"), "| Command | Effect | Reply |"))
        documented.push_back(firstCode(row));
    std::vector<std::string> usages;
    for (const protocol::ControlCommand& command : protocol::controlCommands())
        usages.push_back(usageOf(command));
    EXPECT_EQ(documented, usages);
}

TEST(ControlCommandsDoc, GivesTheProtocolsVersion) {
    const std::string version = "ok version=" + std::to_string(protocol::controlProtocolVersion);
    const std::string row =
        rowStarting(tableRows(fileText("docs/simulated-rack.md"), "| Command | Effect | Reply |"),
                    "| `version` |");
    // The closing backtick, and the space after the number in the check below, keep a longer
    // number from passing: version 1 is not satisfied by a text that says 12.
    EXPECT_NE(row.find("`" + version + "`"), std::string::npos) << row;
    EXPECT_NE(fileText("docs/simulated-rack.md")
                  .find("the protocol version, now " +
                        std::to_string(protocol::controlProtocolVersion) + " "),
              std::string::npos);
}

// The limit is told in five places: two rows of the limits table, the command's own row, the
// README and the manual page. Each search includes the words around the number, so a change of
// irqIdleLimit points to the sentence that was left behind.
TEST(ControlCommandsDoc, GivesTheIrqLimitWhereverItIsTold) {
    const std::string limit = seconds(protocol::irqIdleLimit);
    const std::string rack = fileText("docs/simulated-rack.md");
    const std::vector<std::string> limits = tableRows(rack, "| What | Limit | One step past it |");
    EXPECT_NE(rowStarting(limits, "| `irq` waiting for a request").find("| " + limit + " "),
              std::string::npos);
    EXPECT_NE(rowStarting(limits, "| `norvax-bench --timeout`").find("`irq` waits " + limit),
              std::string::npos);
    const std::vector<std::string> commands = tableRows(rack, "| Command | Effect | Reply |");
    EXPECT_NE(rowStarting(commands, "| `irq CARD [COUNT]` |").find("after " + limit),
              std::string::npos);
    EXPECT_NE(fileText("README.md").find("gives up after " + limit), std::string::npos);
    EXPECT_NE(fileText("docs/man/norvax-bench.1").find("for " + limit + ", taken="),
              std::string::npos);
}

TEST(ControlCommandsDoc, GivesTheArgumentsRanges) {
    const std::vector<std::string> limits =
        tableRows(fileText("docs/simulated-rack.md"), "| What | Limit | One step past it |");
    // Dereferenced without a check, so irq must stay in the command table. Its arguments are taken
    // by position: 0 is the card number and 1 is COUNT.
    const protocol::ControlCommand& irq = *protocol::findControlCommand("irq");
    // The upper bound comes from the table, while the lower bounds of 1 here and 0 below are
    // written out in the test and must be changed by hand.
    EXPECT_NE(rowStarting(limits, "| `irq` COUNT |")
                  .find("| 1 to " + std::to_string(irq.arguments[1].maximum) + " |"),
              std::string::npos);
    const protocol::ControlCommand& port = *protocol::findControlCommand("port");
    EXPECT_NE(rowStarting(limits, "| `port` VALUE |")
                  .find("| 0 to " + std::to_string(port.arguments[1].maximum) + " |"),
              std::string::npos);
    // The document has one row for card and port numbers together; it is compared with the maximum
    // of irq's card argument.
    EXPECT_NE(rowStarting(limits, "| Card and port numbers")
                  .find("| 0 to " + std::to_string(irq.arguments[0].maximum) + " |"),
              std::string::npos);
}

TEST(ControlCommandsDoc, GivesTheSocketPathsRule) {
    // An empty name is used to provoke the rule's message, which the document must quote word for
    // word between backticks.
    const std::optional<std::string> fault = protocol::channelNameFault("");
    ASSERT_TRUE(fault);
    const std::string row = rowStarting(
        tableRows(fileText("docs/simulated-rack.md"), "| What | Limit | One step past it |"),
        "| Socket path (rack and norvax-bench) |");
    EXPECT_NE(row.find("`" + *fault + "`"), std::string::npos) << row;
}

// Checks one direction: each command name and each fixed word of an argument must be in the
// dictionary, while additional entries there pass unnoticed.
TEST(ControlCommandsDoc, TheFuzzersDictionaryHoldsEveryCommandAndFixedWord) {
    const std::vector<std::string> entries = lines(fileText("fuzz/control_command.dict"));
    const auto holds = [&entries](std::string_view word) {
        // An entry has to be the whole line, quotes included, so a word that merely occurs inside
        // a longer entry does not count.
        return std::find(entries.begin(), entries.end(), "\"" + std::string(word) + "\"") !=
               entries.end();
    };
    for (const protocol::ControlCommand& command : protocol::controlCommands()) {
        EXPECT_TRUE(holds(command.name)) << command.name;
        for (const protocol::CommandArgument& argument : command.arguments) {
            for (const std::string_view word : wordsOf(argument))
                EXPECT_TRUE(holds(word)) << command.name << " " << word;
        }
    }
}

} // namespace

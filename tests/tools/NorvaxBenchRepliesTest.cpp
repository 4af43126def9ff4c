// What norvax-bench reads out of the rack's replies: names holding every character the rack
// escapes, and the largest and smallest values the rack can send, read back through --json
// and shown by watch.

#include "ControlReply.h"
#include "RackTestSupport.h"
#include "protocol/NumberText.h"
#include "simrack/control/ControlCommands.h"

#include "driver/NORVAX.h"

#include <nlohmann/json.hpp>

#include <cfloat>
#include <sstream>

namespace {

using namespace racktest;
using nlohmann::json;

// Each test installs a rack of its own in this process and has norvax-bench read it over the
// channel, either as plain text through bench() or parsed through benchJson(). The expected values
// come from the same names and numbers the rack was built from.
class RepliesTest : public RackWithChannelTest {
protected:
    ProcessResult bench(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = {NORVAX_BENCH, "--socket", socketPath};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProcess(command);
    }

    json benchJson(const std::vector<std::string>& arguments) const {
        std::vector<std::string> withJson = {"--json"};
        withJson.insert(withJson.end(), arguments.begin(), arguments.end());
        const ProcessResult result = bench(withJson);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        // Text that does not parse gives a discarded value instead of an exception. contains() is
        // false on it, which is why a caller can check for a field first.
        return json::parse(result.output, nullptr, false);
    }
};

// Every byte the rack writes as \xNN, and the two it writes with a backslash, in names that
// also look like the reply's own words.
std::vector<std::string> namesToEscape() {
    // The bytes run from 1 to 0x1F, 31 of them with the line break among them; zero is left out.
    std::string control;
    for (int byte = 1; byte < 0x20; ++byte)
        control.push_back(static_cast<char>(byte));
    // The order matters, because rackNamed() picks the kind of a card by its position. The name
    // that speaks of cos_groups=2 is number 7 and so falls on a watchdog, where a kind read out of
    // the name would show. Adding a name in the middle shifts the kinds of all that follow.
    return {
        control,
        "\x7F",
        "\"",
        "\\",
        "ends in a backslash\\",
        "\\\"",
        "\\x41 is no escape",
        "| 9 \"x\" device_id=0x1 base=0x2 cos_groups=2",
        "\" watchdog", // on a generic card
        "query_fails",
        "tab\there",
        "K\xC3\xA4rtchen",
        "",
    };
}

simrack::RackDescription rackNamed(const std::vector<std::string>& names) {
    simrack::RackDescription rack;
    // The four kinds repeat in this order, and kindOf() has to list its words in the same order.
    const uint32_t kinds[] = {genericId, cosOneGroupId, cosTwoGroupsId, watchdogId};
    for (std::size_t i = 0; i < names.size(); ++i)
        rack.cards.push_back(card(names[i], static_cast<uint32_t>(0x300 + i), kinds[i % 4]));
    return rack;
}

// Both change-of-state cards are plain cos here, as --json calls them: card 6 has 6 % 4 = 2 and so
// is cos.
std::string kindOf(std::size_t index) {
    const char* kinds[] = {"generic", "cos", "cos", "watchdog"};
    return kinds[index % 4];
}

TEST_F(RepliesTest, NamesWithEveryCharacterTheRackEscapesComeBackAsTheyStand) {
    const std::vector<std::string> names = namesToEscape();
    simrack::installRack(rackNamed(names));
    const json reply = benchJson({"cards"});
    ASSERT_TRUE(reply.contains("cards")) << reply.dump();
    ASSERT_EQ(reply["cards"].size(), names.size()) << reply.dump();
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        const json& card = reply["cards"][i];
        EXPECT_EQ(card["index"], i);
        EXPECT_EQ(card["name"], names[i]);
        EXPECT_EQ(card["kind"], kindOf(i)) << "from the card's words, never from its name";
        EXPECT_EQ(card["base"], 0x300 + i);
        // Card 9 is named query_fails, so this also shows that the word inside quotes is not taken
        // for the card's own.
        EXPECT_EQ(card["query_fails"], false);
    }
}

TEST_F(RepliesTest, WatchShowsEachNameAsTheRackQuotesItWithTheKindOfItsCard) {
    const std::vector<std::string> names = namesToEscape();
    simrack::installRack(rackNamed(names));
    const ProcessResult result = bench({"watch", "--count", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    std::istringstream lines(result.output);
    std::string line, header;
    std::getline(lines, line); // "refresh 1 at ..."
    std::getline(lines, header);
    // Names may hold spaces and may be empty, so the name is not read as a word but taken from the
    // column where the header puts it, up to the end of the line.
    const std::size_t nameColumn = header.find("NAME");
    ASSERT_NE(nameColumn, std::string::npos) << header;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        // There must be exactly one line for each card; a line break shown raw from the first name
        // would put all later rows out of step.
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream words(line);
        std::string number, kind;
        words >> number >> kind;
        EXPECT_EQ(number, std::to_string(i));
        // The table tells one group from two, which the kind in the JSON does not.
        EXPECT_EQ(kind, i % 4 == 1 ? "cos-1" : i % 4 == 2 ? "cos-2" : kindOf(i));
        // The name as the cards reply quotes it, without the quotes; cut to 40 characters.
        std::string quoted = protocol::quotedText(names[i]);
        quoted = quoted.substr(1, quoted.size() - 2);
        // The limit applies to the quoted form, not to the name: the 31 control bytes at four
        // characters each make 124, shown as the first 37 and three dots, 40 in all.
        const std::string shown = quoted.size() <= 40 ? quoted : quoted.substr(0, 37) + "...";
        // The row of an empty name may end before the name column, and substr() throws when it
        // starts beyond the end.
        EXPECT_EQ(line.size() > nameColumn ? line.substr(nameColumn) : "", shown) << line;
        EXPECT_EQ(line.find_first_of("\x01\x1b\x7f"), std::string::npos) << "no control byte";
    }
}

TEST_F(RepliesTest, ReadsTheLargestAndSmallestValuesTheRackSends) {
    simrack::RackDescription rack;
    rack.cards.push_back(card("", 0, 0));
    rack.cards.push_back(card("Largest", 0xFFFFFFFF, 0xFFFFFFFF));
    rack.cards.push_back(card("Watchdog", 0xFFFFFFFF, watchdogId));
    rack.cards.back().status = 0xFFFFFFFF;
    simrack::installRack(rack);
    const json cards = benchJson({"cards"})["cards"];
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0]["name"], "");
    EXPECT_EQ(cards[0]["device_id"], 0);
    EXPECT_EQ(cards[0]["base"], 0);
    // Read into a signed 32-bit number, this value would come back as -1.
    EXPECT_EQ(cards[1]["device_id"], 0xFFFFFFFFu);
    EXPECT_EQ(cards[1]["base"], 0xFFFFFFFFu);

    // A watchdog at its extremes: the longest time-out running, the largest reset duration,
    // the largest action code handled.
    WDGSetTimeout(2, 86400000, 1);
    // The reply must carry enough digits to give back exactly this double; one rounded upward
    // would be too large for any double.
    WDGSetResetDuration(2, DBL_MAX, 1);
    WDGHandleIRQ(2, 0xFFFFFFFF);
    // The expiry comes before the start: it records the action code, and the start then sets the
    // watchdog running again, so a single state reply holds both the last action and a time left.
    ASSERT_EQ(simrack::executeCommand("expire 2"), "ok");
    WDGStart(2);
    const json state = benchJson({"state", "2"});
    EXPECT_EQ(state["timeout_ms"], 86400000);
    EXPECT_EQ(state["reset_duration"], DBL_MAX);
    EXPECT_EQ(state["last_action_code"], 0xFFFFFFFFu);
    EXPECT_LE(state["time_left_ms"], 86400000);
    // The time already runs while the child process starts, so one minute is allowed for it.
    EXPECT_GT(state["time_left_ms"], 86400000 - 60000);
    // And the smallest time-out there is.
    WDGSetTimeout(2, 4.9e-324, 1);
    EXPECT_EQ(benchJson({"state", "2"})["timeout_ms"], 4.9e-324);

    const ProcessResult watch = bench({"watch", "--count", "1"});
    ASSERT_EQ(watch.exitCode, 0) << watch.errors;
    // The line break in front ties the match to the start of a row, so the 0 is the card's number
    // and not the end of another value.
    EXPECT_NE(watch.output.find("\n0     generic   none"), std::string::npos) << watch.output;
    EXPECT_NE(watch.output.find(" 4294967295   -"), std::string::npos) << watch.output;
    EXPECT_NE(watch.output.find("   Watchdog\n"), std::string::npos) << watch.output;
}

TEST_F(RepliesTest, ReadsTheCardsOfARackOfEveryCardNumberTheProgramsCloseAborts) {
    // 65,536 cards: the cards reply runs to some megabytes.
    simrack::RackDescription rack;
    // The base equals the card's number, so the last card, 65535, must show base=0xFFFF.
    for (uint32_t i = 0; i < 0x10000; ++i)
        rack.cards.push_back(card("Generic card number " + std::to_string(i), i, genericId));
    simrack::installRack(rack);
    const ProcessResult cards = bench({"cards"});
    EXPECT_EQ(cards.exitCode, 0) << cards.errors;
    // rfind() with position 0 tries the match only at the start, so it does not search through
    // megabytes. A failure prints just the first 100 characters for the same reason.
    EXPECT_EQ(cards.output.rfind("ok cards=65536 | 0 \"Generic card number 0\"", 0), 0u)
        << cards.output.substr(0, 100);
    // The last card together with the closing line break shows that the reply came through to its
    // end.
    EXPECT_NE(cards.output.find(" | 65535 \"Generic card number 65535\" device_id=0x2F10 "
                                "base=0xFFFF generic\n"),
              std::string::npos);
    const ProcessResult watch = bench({"watch", "--count", "1", "65535"});
    EXPECT_EQ(watch.exitCode, 0) << watch.errors;
    EXPECT_NE(watch.output.find("\n65535  generic"), std::string::npos) << watch.output;
    EXPECT_NE(watch.output.find("  Generic card number 65535\n"), std::string::npos);
}

struct CardListCase {
    const char* name;
    const char* reply;
    // An empty list and no list are different results: "ok cards=0" is a good reply with no names,
    // while a damaged one gives nothing.
    std::optional<std::vector<std::string>> names; // nothing: not a card list
};

void PrintTo(const CardListCase& c, std::ostream* out) {
    *out << c.name;
}

class CardListTest : public ::testing::TestWithParam<CardListCase> {};

// A reply damaged on its way, or not the rack's, is no list of cards rather than a wrong one.
TEST_P(CardListTest, IsReadWholeOrNotAtAll) {
    const std::optional<std::vector<RackCard>> cards = parseCardList(GetParam().reply);
    ASSERT_EQ(cards.has_value(), GetParam().names.has_value());
    if (!cards)
        return;
    std::vector<std::string> names;
    for (const RackCard& card : *cards)
        names.push_back(card.name);
    EXPECT_EQ(names, *GetParam().names);
}

// The count must match the groups that follow, and a bar inside quotes does not divide them. Names
// stay in their escaped form, so the backslash before the quote is still there in
// QuotedBarAndQuote. The index 4294967296 is 2^32, which cut to 32 bits would pass for card 0.
INSTANTIATE_TEST_SUITE_P(
    Replies, CardListTest,
    ::testing::Values(
        CardListCase{"NoCards", "ok cards=0", std::vector<std::string>{}},
        CardListCase{"QuotedBarAndQuote",
                     "ok cards=1 | 0 \"a \\\" | b\" device_id=0x1 base=0x2 cos_groups=2",
                     std::vector<std::string>{"a \\\" | b"}},
        CardListCase{"FewerThanCounted", "ok cards=2 | 0 \"A\" device_id=0x1 base=0x0 generic",
                     std::nullopt},
        CardListCase{"MoreThanCounted",
                     "ok cards=1 | 0 \"A\" device_id=0x1 base=0x0 generic | 1 \"B\" "
                     "device_id=0x1 base=0x0 generic",
                     std::nullopt},
        CardListCase{"CountNoNumber", "ok cards=x", std::nullopt},
        CardListCase{"NameUnquoted", "ok cards=1 | 0 A device_id=0x1 base=0x0 generic",
                     std::nullopt},
        CardListCase{"NameUnclosed", "ok cards=1 | 0 \"A device_id=0x1", std::nullopt},
        CardListCase{"IndexNoNumber", "ok cards=1 | x \"A\" device_id=0x1", std::nullopt},
        CardListCase{"IndexBeyond32Bits", "ok cards=1 | 4294967296 \"A\" generic", std::nullopt},
        CardListCase{"WordsBeforeTheFirstCard", "ok cards=1 0 | 0 \"A\" generic", std::nullopt},
        CardListCase{"ErrorReply", "error: no card 9 (the rack has 4)", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// norvax-bench --json against this process's control channel, read back with a JSON parser:
// one object per reply and per refresh of watch, fields named as the replies name them.

#include "RackTestSupport.h"
#include "ReplyJson.h"
#include "simrack/control/ControlCommands.h"
#include "support/TestNames.h"

#include "driver/NORVAX.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using namespace racktest;
using nlohmann::json;

// The tests set up the rack through driver calls and control commands in this process, then run
// norvax-bench as a child process on socketPath, so the child reports the state just made here.
// bench() puts --json ahead of the command's own arguments, and oneObject() turns the text that
// comes back into a value to be checked field by field.
class JsonTest : public RackWithChannelTest {
protected:
    ProcessResult bench(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = {NORVAX_BENCH, "--socket", socketPath, "--json"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProcess(command);
    }

    // The one JSON object that text holds, on one line; fails the test on anything else.
    static json oneObject(const std::string& text) {
        // The first line break must also be the last character, so two lines fail, and so does
        // text with no line break. Empty text passes this check, since npos equals size() - 1
        // wrapped around, and is caught by is_object() below.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
        // With exceptions turned off, text that is not JSON gives a discarded value. That value is
        // no object, so the test reports the text itself instead of ending in a parse error.
        json parsed = json::parse(text, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << text;
        return parsed.is_object() ? parsed : json::object();
    }
};

TEST_F(JsonTest, GivesAWatchdogsStateWithNumbersAsNumbersAndTheLastActionByName) {
    // The time-out of 600000 ms is far longer than the test runs, so the expiry comes from the
    // expire command and not from the clock.
    WDGSetTimeout(3, 600000, 2.08333);
    WDGStart(3);
    // The handler must be in place before the expiry. The one interrupt then counts as raised and
    // taken with none latched, and the action 3 given here comes back both as code 3 and by name.
    WDGHandleIRQ(3, 3);
    ASSERT_EQ(simrack::executeCommand("expire 3"), "ok");
    const ProcessResult result = bench({"state", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const json state = oneObject(result.output);
    EXPECT_EQ(state["ok"], true);
    EXPECT_EQ(state["pending"], "none");
    EXPECT_EQ(state["taken"], 1);
    EXPECT_EQ(state["raised"], 1);
    EXPECT_EQ(state["latched"], 0);
    EXPECT_EQ(state["armed"], 1);
    EXPECT_EQ(state["running"], 0);
    EXPECT_EQ(state["timeout_ms"], 600000);
    EXPECT_TRUE(state["reset_duration"].is_number()) << state;
    EXPECT_EQ(state["last_action"], "soft_restart_disable");
    EXPECT_EQ(state["last_action_code"], 3);
    // The field is present but null, because the expired watchdog no longer runs and has no time
    // left to give.
    EXPECT_TRUE(state["time_left_ms"].is_null()) << "none is null: " << state;
}

TEST_F(JsonTest, GivesAChangeOfStateCardsInputsAsBytes) {
    // The command takes its bytes in hexadecimal and the JSON gives them as plain numbers: A2
    // comes back as 162, and 10 as 16, not ten.
    ASSERT_EQ(simrack::executeCommand("inputs 2 01 A2 03 10 00 FF"), "ok");
    const json state = oneObject(bench({"state", "2"}).output);
    EXPECT_EQ(state["inputs"], json::array({1, 0xA2, 3, 0x10, 0, 0xFF})) << state;
    // Nobody waits on card 2, so the interrupt of this change stays latched.
    EXPECT_EQ(state["latched"], 1);
    EXPECT_FALSE(state.contains("armed")) << "no watchdog fields on another card";
}

TEST_F(JsonTest, ListsTheCardsWithTheirNamesAsTheyStand) {
    // This replaces the fixture's rack. The first name holds a quote, a bar, a cards= word and an
    // escape byte, which a reader that split the reply without regard to quotes would take for
    // parts of the reply.
    simrack::installRack(testracks::rackOf({
        card("Pump \"A\" | cards=9 \x1b[2J", 0x300, cosTwoGroupsId),
        card("Dog", 0x340, watchdogId),
    }));
    const ProcessResult result = bench({"cards"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const json cards = oneObject(result.output)["cards"];
    ASSERT_EQ(cards.size(), 2u) << result.output;
    EXPECT_EQ(cards[0]["index"], 0);
    EXPECT_EQ(cards[0]["name"], "Pump \"A\" | cards=9 \x1b[2J");
    EXPECT_EQ(cards[0]["base"], 0x300);
    EXPECT_EQ(cards[0]["device_id"], cosTwoGroupsId);
    EXPECT_EQ(cards[0]["kind"], "cos");
    EXPECT_EQ(cards[0]["cos_groups"], 2);
    EXPECT_EQ(cards[1]["kind"], "watchdog");
    EXPECT_EQ(cards[1]["query_fails"], false);
    // This looks at the raw output, because the parsed name above holds the escape byte again and
    // could not show how it was written.
    EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << "escaped in the JSON text";
}

TEST_F(JsonTest, GivesAnErrorReplyAsAnObjectOnStandardError) {
    // The fixture's rack has cards 0 to 3, so 9 draws an error reply. That gives exit code 1; a
    // channel that cannot be reached gives 2.
    const ProcessResult result = bench({"state", "9"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "");
    const json error = oneObject(result.errors);
    EXPECT_EQ(error["ok"], false);
    EXPECT_EQ(error["error"], "no card 9 (the rack has 4)");
}

TEST_F(JsonTest, WatchGivesTheNamesUnescapedAsCardsDoes) {
    simrack::installRack(testracks::rackOf({card("quo\"te \\ | \x1b", 0x300, 0x2F10)}));
    const ProcessResult result = bench({"watch", "--count", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(oneObject(result.output)["cards"][0]["name"], "quo\"te \\ | \x1b");
    const ProcessResult cards = bench({"cards"});
    EXPECT_EQ(oneObject(cards.output)["cards"][0]["name"], "quo\"te \\ | \x1b");
}

// A channel that cannot be reached is told as an object too, on standard error.
TEST_F(JsonTest, GivesAChannelThatCannotBeReachedAsAnObject) {
    // Nothing ever listens at this path, so connecting fails with ENOENT, whose text ends the
    // expected message.
    const std::string absent = directory.file("absent.sock");
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"state", "0"},
          std::vector<std::string>{"watch", "--count", "1"}}) {
        SCOPED_TRACE(command.front());
        // The command line is put together here because bench() would name the fixture's own
        // socket, which does answer.
        std::vector<std::string> arguments = {NORVAX_BENCH, "--socket", absent, "--json"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const ProcessResult result = runProcess(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.output, "");
        const json error = oneObject(result.errors);
        // Comparing whole objects also fails on a field too many, which looking up single fields
        // would miss.
        EXPECT_EQ(error,
                  json({{"ok", false},
                        {"error", "cannot connect to " + absent + ": No such file or directory"}}));
    }
    // This run goes to the live channel again: a watch of a card the rack lacks is an error of
    // exit code 1, not the 2 of a lost connection.
    const ProcessResult missing = bench({"watch", "--count", "1", "7"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(oneObject(missing.errors),
              json({{"ok", false}, {"error", "no card 7 (the rack has 4)"}}));
}

// A reply in groups keeps each group: the rack's and every card's, not the first value of
// each key.
TEST(ReplyJson, KeepsTheGroupsOfAReplayReply) {
    // A bar outside quotes starts a new group, while the one in the file name belongs to the
    // value. The key divergences stands in all four groups with its own value, 2, 0, 0 and 2, so
    // flattening them would lose some. A group that opens with a number becomes an entry of cards,
    // and a pair such as 3/4 stays text.
    const std::string reply =
        R"(ok replay=on file="/tmp/a | b.jsonl" speed=max divergences=2)"
        R"( | rack calls=3/4 divergences=0)"
        R"( | 0 waits=5/5 calls=2/2 divergences=0)"
        R"( | 2 waits=1/3 calls=0/1 divergences=2 first="WaitForIRQ(2) "early"")";
    EXPECT_EQ(replyJson(reply), json::parse(R"({
        "ok": true, "replay": "on", "file": "/tmp/a | b.jsonl", "speed": "max", "divergences": 2,
        "rack": {"calls": "3/4", "divergences": 0},
        "cards": [{"card": 0, "waits": "5/5", "calls": "2/2", "divergences": 0},
                  {"card": 2, "waits": "1/3", "calls": "0/1", "divergences": 2,
                   "first": "WaitForIRQ(2) \"early\""}]})"));
}

struct JsonCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* field; // one the object must have
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// JsonCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const JsonCase& c, std::ostream* out) {
    *out << c.name;
}

// JsonTest already brings in ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class JsonCommandTest : public JsonTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(JsonCommandTest, GivesOneObjectPerReply) {
    const ProcessResult result = bench(GetParam().arguments);
    // An error object has an ok field too, so for the cases that look for just ok it is this exit
    // code that tells success from failure.
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const json object = oneObject(result.output);
    EXPECT_TRUE(object.contains(GetParam().field)) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, JsonCommandTest,
    ::testing::Values(
        JsonCase{"Cards", {"cards"}, "cards"}, JsonCase{"State", {"state", "0"}, "missed"},
        JsonCase{"Inputs", {"inputs", "1", "01", "02", "03"}, "ok"},
        JsonCase{"Fail", {"fail", "0", "995"}, "message"},
        JsonCase{"Expire", {"expire", "3"}, "ok"}, JsonCase{"Temp", {"temp", "3", "41.5"}, "ok"},
        JsonCase{"Status", {"status", "3", "7"}, "ok"},
        JsonCase{"Port", {"port", "0x61", "0"}, "ok"},
        JsonCase{"Flood", {"flood", "0", "off"}, "ok"},
        JsonCase{"NumCards", {"numcards", "real"}, "ok"}, JsonCase{"Trace", {"trace"}, "tracing"},
        JsonCase{"Version", {"version"}, "version"}, JsonCase{"Help", {"help"}, "commands"}),
    testnames::byName);

TEST_F(JsonTest, GivesIrqsCountTaken) {
    // The wait has to start before the command, so that somebody is there to take the interrupt
    // and the reply can count it as taken.
    std::future<WaitResult> wait = startWait(0);
    const ProcessResult result = bench({"irq", "0"});
    EXPECT_EQ(finished(wait).result, 1u);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(oneObject(result.output)["taken"], 1);
}

TEST_F(JsonTest, WatchGivesOneObjectPerRefresh) {
    // With no waiter, the first interrupt is latched and the second finds the latch set and is
    // missed. This gives the latched 1 and missed 1 expected in every refresh.
    simrack::raiseInterrupt(0);
    simrack::raiseInterrupt(0);
    const ProcessResult result = bench({"watch", "--interval", "20", "--count", "3", "0", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    std::istringstream lines(result.output);
    std::string line;
    uint64_t refresh = 0;
    while (std::getline(lines, line)) {
        // getline() drops the line break that oneObject() insists on, so it is put back.
        const json object = oneObject(line + "\n");
        EXPECT_EQ(object["refresh"], ++refresh);
        EXPECT_TRUE(object["time"].is_string());
        const json& cards = object["cards"];
        ASSERT_EQ(cards.size(), 2u) << line;
        EXPECT_EQ(cards[0]["card"], 0);
        EXPECT_EQ(cards[0]["kind"], "generic");
        EXPECT_EQ(cards[0]["name"], "Counter card");
        EXPECT_EQ(cards[0]["missed"], 1);
        EXPECT_EQ(cards[0]["latched"], 1);
        EXPECT_EQ(cards[1]["card"], 3);
        EXPECT_TRUE(cards[1]["last_action"].is_null()) << line;
        EXPECT_EQ(cards[1]["armed"], 0);
    }
    // The loop checks nothing when there is no output, so the number of refreshes is checked here
    // as well.
    EXPECT_EQ(refresh, 3u) << result.output;
}

// The rates agree with the counts and times of the refreshes: the last interval's exactly,
// the smoothed one and each period of the history within the interval rates seen.
TEST_F(JsonTest, WatchGivesEachCardsRatesFromItsCounts) {
    ASSERT_EQ(simrack::executeCommand("flood 0 on"), "ok");
    const ProcessResult result = [&] {
        // The taker lives just as long as the lambda: it takes card 0's interrupts while the watch
        // runs and ends once the result is made.
        const InterruptTaker taker(0);
        return bench({"watch", "--interval", "100", "--count", "14", "0", "1"});
    }();
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    std::istringstream lines(result.output);
    std::vector<json> refreshes;
    for (std::string line; std::getline(lines, line);)
        refreshes.push_back(oneObject(line + "\n"));
    ASSERT_EQ(refreshes.size(), 14u);
    // A rate needs two counts and the time between them, so the first refresh has null for each of
    // these, not zero.
    const json& first = refreshes[0]["cards"][0]["rates"];
    for (const char* key : {"interval_s", "taken_per_s", "taken_smoothed_per_s", "missed_per_s"})
        EXPECT_TRUE(first[key].is_null()) << key << " before a second refresh: " << first;
    EXPECT_EQ(first["history_period_s"], 1.0);
    double lowest = 1e18, highest = 0;
    for (std::size_t i = 1; i < refreshes.size(); ++i) {
        const json& card = refreshes[i]["cards"][0];
        const json& rates = card["rates"];
        const double seconds = rates["interval_s"];
        EXPECT_GE(seconds, 0.1) << rates;
        EXPECT_LT(seconds, 10.0) << rates;
        const double taken =
            card["taken"].get<double>() - refreshes[i - 1]["cards"][0]["taken"].get<double>();
        // The rate times its interval must give back the difference of the two counts: 50
        // interrupts in 0.1 s, for example, have to show as 500 a second.
        EXPECT_NEAR(rates["taken_per_s"].get<double>() * seconds, taken, 1e-6) << rates;
        // The current interval joins the range before the smoothed rate is compared, since that
        // rate already includes it. An average cannot lie outside the values it is made of, and
        // 1e-9 allows for rounding.
        lowest = std::min(lowest, rates["taken_per_s"].get<double>());
        highest = std::max(highest, rates["taken_per_s"].get<double>());
        EXPECT_GE(rates["taken_smoothed_per_s"].get<double>(), lowest - 1e-9) << rates;
        EXPECT_LE(rates["taken_smoothed_per_s"].get<double>(), highest + 1e-9) << rates;
        EXPECT_EQ(rates["missed_per_s"], 0.0) << "a flood misses none";
        EXPECT_EQ(rates["missed_smoothed_per_s"], 0.0);
        // The history can still be empty in the early refreshes, and then this loop checks
        // nothing; the size check after the last refresh covers that.
        for (const json& period : rates["taken_history_per_s"]) {
            EXPECT_GE(period.get<double>(), lowest - 1e-9) << rates;
            EXPECT_LE(period.get<double>(), highest + 1e-9) << rates;
        }
        const json& idle = refreshes[i]["cards"][1]["rates"];
        EXPECT_EQ(idle["taken_per_s"], 0.0) << "card 1 takes none: " << idle;
    }
    // Were every rate zero, all the range checks above would still hold, so this makes sure that
    // interrupts really were counted.
    EXPECT_GT(highest, 0.0) << "the flood was taken";
    // 14 refreshes 100 ms apart last at least 1.3 s: one whole period, and at most one a second.
    const json& last = refreshes.back()["cards"][0]["rates"]["taken_history_per_s"];
    EXPECT_GE(last.size(), 1u) << last;
    EXPECT_LE(last.size(), 6u) << last;
}

} // namespace

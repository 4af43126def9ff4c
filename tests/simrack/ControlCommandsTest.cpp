// The control channel's commands, run through the parser without a socket.

#include "RackTestSupport.h"

#include "protocol/ControlCommandTable.h"
#include "simrack/abi/TraceCounts.h"
#include "simrack/control/ControlCommands.h"

#include "driver/LastError.h"
#include "driver/NORVAX.h"
#include "support/TestNames.h"

#include <future>
#include <thread>

namespace {

using namespace racktest;
using simrack::executeCommand;

using CommandTest = RackTest;

// The reply is compared whole, so the order of the cards, the quoting of names and the separators
// are all fixed here. The flags at the end of each entry depend on the card: cos_groups, watchdog
// or generic.
TEST_F(CommandTest, CardsSummarisesTheRackOnOneLine) {
    EXPECT_EQ(executeCommand("cards"),
              "ok cards=4 | 0 \"Counter card\" device_id=0x2F10 base=0x300 generic | 1 \"Input "
              "card 24\" device_id=0x1A31 base=0x2C0 cos_groups=1 | 2 \"Input card 48\" "
              "device_id=0x1A40 base=0x2E0 cos_groups=2 | 3 \"Watchdog card\" device_id=0x3B20 "
              "base=0x340 watchdog");
    // The helper takes the base before the device id, as the reply shows: base=0x1F and
    // device_id=0x99. Hexadecimal values are printed without leading zeros.
    simrack::CardDescription failing = card("Bad", 0x1F, 0x99);
    failing.queryFails = true;
    simrack::installRack({true, true, {failing}});
    EXPECT_EQ(executeCommand("cards"),
              "ok cards=1 | 0 \"Bad\" device_id=0x99 base=0x1F generic query_fails");
    // A rack without cards is valid; the reply is then the count alone, with no separator after
    // it.
    simrack::installRack({});
    EXPECT_EQ(executeCommand("cards"), "ok cards=0");
}

// A worker takes interrupts in a loop while the commands run on this thread. The commands block
// until their interrupts are taken, so without the worker they would end in a time-out.
TEST_F(CommandTest, IrqRaisesEachInterruptOnceThePreviousWasTaken) {
    // Atomic because the worker counts on its own thread.
    std::atomic<int> seen{0};
    std::thread worker([&] {
        while (WaitForIRQ(0) != 0)
            ++seen;
    });
    EXPECT_EQ(executeCommand("irq 0 25"), "ok taken=25");
    EXPECT_EQ(executeCommand("irq 0"), "ok taken=1");
    // The command may return before the worker has gone back into its next wait. Aborting only
    // once a request is pending makes sure that there is a wait to end with 0.
    ASSERT_TRUE(simrack::awaitPendingRequest(0, patienceMs));
    AbortRequest(0);
    worker.join();
    // 25 from the first command and 1 from the second. With none missed, each interrupt was raised
    // only after the one before it had been taken.
    EXPECT_EQ(seen.load(), 26);
    EXPECT_EQ(stateOf(0).missed, 0u);
}

TEST_F(CommandTest, IrqGivesUpAfterFiveSecondsWithoutAWaitAndTellsHowManyWereTaken) {
    // Locals are destroyed in reverse order, and a future from std::async blocks in its destructor
    // until its task has ended. Declared first, it goes last, when the clock runs again and the
    // command can reach its time-out.
    std::future<std::string> reply; // ended before the clock is let go, should a check fail
    const HeldRackClock clock;
    auto onlyWait = startWait(0);
    // With the wait already pending, the first of the three interrupts is taken as soon as it is
    // raised.
    ASSERT_TRUE(simrack::awaitPendingRequest(0, patienceMs));
    reply = std::async(std::launch::async, [] { return executeCommand("irq 0 3"); });
    EXPECT_NE(finished(onlyWait).result, 0u);
    // The idle time counts from the interrupt that wait took.
    simrack::advanceRackClock(std::chrono::milliseconds(4999));
    // These 20 ms are real time, in which a command that gave up too early would have the chance
    // to reply.
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout)
        << "gave up early";
    simrack::advanceRackClock(std::chrono::milliseconds(1));
    ASSERT_EQ(reply.wait_for(patience), std::future_status::ready);
    // One of the three was taken before the time-out, and the error still reports it.
    EXPECT_EQ(reply.get(), "error: timeout: no wait took an interrupt of card 0 for 5 s, taken=1");
}

TEST_F(CommandTest, InputsSetsTheInputsAndRaisesAnInterrupt) {
    // Card 2 has 48 inputs and so takes six bytes. Digits may be upper or lower case, and a single
    // digit is a whole byte: "0" gives 0x00 and "7" gives 0x07.
    EXPECT_EQ(executeCommand("inputs 2 0A 1b FF 0 00 7"), "ok");
    const simrack::CardState state = stateOf(2);
    EXPECT_EQ(state.inputs, (std::vector<uint8_t>{0x0A, 0x1B, 0xFF, 0x00, 0x00, 0x07}));
    EXPECT_TRUE(state.latched);
    // The interrupt is already latched, so this wait can end without another one and delivers the
    // same six bytes.
    auto wait = startCosWait(2, 2);
    EXPECT_EQ(finished(wait).data, (std::vector<uint8_t>{0x0A, 0x1B, 0xFF, 0x00, 0x00, 0x07}));
}

TEST_F(CommandTest, FailEndsThePendingWaitOrElseTheNextOne) {
    // No request is pending, so the code is kept for the next wait. 0x1F is 31, the value
    // GetLastError gives below.
    EXPECT_EQ(executeCommand("fail 0 0x1F"), "ok the next wait fails");
    EXPECT_EQ(WaitForIRQ(0), 0u);
    EXPECT_EQ(GetLastError(), 31u);
    auto wait = startWait(0);
    // Without this the command could run before the wait is pending, and would answer that the
    // next wait fails.
    ASSERT_TRUE(simrack::awaitPendingRequest(0, patienceMs));
    EXPECT_EQ(executeCommand("fail 0 1167"), "ok ended the pending request");
    EXPECT_EQ(finished(wait).lastError, 1167u);
}

TEST_F(CommandTest, ExpireTimesTheWatchdogOut) {
    WDGStart(3);
    // Leaves a handling request pending with action 2. The time-out completes it, and the action
    // then shows as the last one handled.
    WDGHandleIRQ(3, 2);
    EXPECT_EQ(executeCommand("expire 3"), "ok");
    // 0x344 is the card's base address 0x340 plus 4; its lowest bit must read 0 once the watchdog
    // has timed out.
    EXPECT_EQ(InPortB(0x344) & 1, 0);
    EXPECT_EQ(stateOf(3).lastActionHandled, std::optional<uint32_t>(2));
}

TEST_F(CommandTest, TempStatusAndPortSetWhatLaterReadsAnswer) {
    EXPECT_EQ(executeCommand("temp 3 -5.5"), "ok");
    EXPECT_EQ(WDGReadTemp(3), -5.5);
    // Numbers may be given in hexadecimal with 0x or in decimal, as the port command below shows.
    EXPECT_EQ(executeCommand("status 3 0x1A3"), "ok");
    EXPECT_EQ(WDGReadStatus(3), 0x1A3u);
    // 43605 is 0xAA55. The port reads back all 16 bits, not just the low byte.
    EXPECT_EQ(executeCommand("port 0x61 43605"), "ok");
    EXPECT_EQ(InPortB(0x61), 0xAA55);
}

TEST_F(CommandTest, StateTellsRequestsInterruptsAndTheWatchdog) {
    EXPECT_EQ(executeCommand("state 0"), "ok pending=none latched=0 missed=0 taken=0 raised=0");
    simrack::raiseInterrupt(0);
    // The latch holds a single interrupt, so the second one is counted as missed: raised=2 is one
    // latched and one missed.
    simrack::raiseInterrupt(0);
    EXPECT_EQ(executeCommand("state 0"), "ok pending=none latched=1 missed=1 taken=0 raised=2");
    // The inputs field appears for a change-of-state card, two digits a byte: six zeros for the
    // three bytes of card 1.
    EXPECT_EQ(executeCommand("state 1"),
              "ok pending=none latched=0 missed=0 taken=0 raised=0 inputs=000000");

    WDGSetTimeout(3, 2500.0, 2.08333);
    WDGSetResetDuration(3, 1.0, 2.08333);
    WDGInit(3);
    WDGStart(3);
    WDGPet(3);
    WDGPet(3);
    // The handling stays pending until the watchdog times out, so the reply below still has
    // last_action=none.
    WDGHandleIRQ(3, 5);
    const std::string running = executeCommand("state 3");
    // Everything up to the time left can be compared exactly. The time itself depends on how fast
    // the test runs, so it is cut off and checked as a range.
    const std::string beforeTimeLeft =
        "ok pending=watchdog_handling latched=0 missed=0 taken=0 raised=0 armed=1 running=1 "
        "timeout_ms=2500 reset_duration=1 pets=2 inits=1 last_action=none time_left_ms=";
    ASSERT_EQ(running.substr(0, beforeTimeLeft.size()), beforeTimeLeft);
    const uint64_t timeLeftMs = std::stoull(running.substr(beforeTimeLeft.size()));
    EXPECT_GT(timeLeftMs, 0u);
    EXPECT_LE(timeLeftMs, 2500u);
    // The order matters. The time-out ends the pending handling, which gives taken=1, raised=1 and
    // last_action=5. Only then is nothing pending, so the failure is kept as fail_next=7; set
    // earlier, it would have ended the handling instead.
    simrack::expireWatchdog(3);
    simrack::failWait(3, 7);
    simrack::setFlood(3, true);
    EXPECT_EQ(executeCommand("state 3"),
              "ok pending=none latched=0 missed=0 taken=1 raised=1 flood=on fail_next=7 armed=1 "
              "running=0 timeout_ms=2500 reset_duration=1 pets=2 inits=1 last_action=5 "
              "time_left_ms=none");
}

// The watchdog's time left as the state reply gives it; nothing when no countdown runs.
std::optional<uint64_t> timeLeftMs(uint32_t card) {
    const std::string reply = executeCommand("state " + std::to_string(card));
    const std::size_t at = reply.find(" time_left_ms=");
    // An EXPECT, because the fatal ASSERT macros can be used only in functions that return void.
    EXPECT_NE(at, std::string::npos) << reply;
    // 14 is the length of " time_left_ms=". The field is the last of the reply, so the rest of the
    // text is its value.
    const std::string value = reply.substr(at + 14);
    if (value == "none")
        return std::nullopt;
    return std::stoull(value);
}

TEST_F(CommandTest, StateCountsTheWatchdogsTimeLeftDownUntilAPetRestartsIt) {
    EXPECT_EQ(timeLeftMs(3), std::nullopt) << "not started";
    // Ten minutes, so that the countdown cannot run out during the test, however slow the machine.
    constexpr double timeoutMs = 600000;
    WDGSetTimeout(3, timeoutMs, 2.08333);
    WDGStart(3);
    const std::optional<uint64_t> started = timeLeftMs(3);
    ASSERT_TRUE(started);
    EXPECT_LE(*started, timeoutMs);
    // The state is asked for right after the start, so at most the test's patience may have gone
    // by.
    EXPECT_GT(*started, timeoutMs - patienceMs);
    // The reply counts whole milliseconds; the pause makes sure that the second reading is lower.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::optional<uint64_t> later = timeLeftMs(3);
    ASSERT_TRUE(later);
    EXPECT_LT(*later, *started);
    WDGPet(3);
    // Without a restart the value could be at most the one read before the pet. value_or(0) makes
    // a missing countdown fail as well.
    EXPECT_GT(timeLeftMs(3).value_or(0), *later);
    WDGStop(3);
    EXPECT_EQ(timeLeftMs(3), std::nullopt) << "stopped";
    // Started again so that the time-out ends a countdown that really runs, and not one that was
    // already stopped.
    WDGStart(3);
    simrack::expireWatchdog(3);
    EXPECT_EQ(timeLeftMs(3), std::nullopt) << "timed out";
}

TEST_F(CommandTest, VersionAnswersTheProtocolVersion) {
    // The number is written out here, so a new protocol version has to be entered in this test
    // too.
    EXPECT_EQ(executeCommand("version"), "ok version=3");
}

TEST_F(CommandTest, StateNamesThePendingWait) {
    auto wait = startCosWait(1, 1);
    ASSERT_TRUE(simrack::awaitPendingRequest(1, patienceMs));
    EXPECT_EQ(executeCommand("state 1").rfind("ok pending=cos_wait ", 0), 0u);
    // Ends the wait, which nothing else in this test would do, and the next line collects its
    // result.
    AbortRequest(1);
    finished(wait);
}

TEST_F(CommandTest, FloodSatisfiesEveryWaitAtOnceUntilSwitchedOff) {
    EXPECT_EQ(executeCommand("flood 0 on"), "ok");
    // No interrupt has been raised on the card: with flood on, the wait returns at once all the
    // same, with a result other than 0.
    EXPECT_NE(WaitForIRQ(0), 0u);
    EXPECT_NE(WaitForIRQ(0), 0u);
    EXPECT_EQ(executeCommand("flood 0 off"), "ok");
    EXPECT_FALSE(stateOf(0).flood);
    // Waits satisfied by the flood count as taken, one each.
    EXPECT_EQ(stateOf(0).taken, 2u);
}

TEST_F(CommandTest, SpacingAndALineEndingCarriageReturnDoNotMatter) {
    // Asking for the state changes nothing, so both replies describe the same rack, in whichever
    // order the two calls are made.
    EXPECT_EQ(executeCommand("  state \t 0  \r"), executeCommand("state 0"));
}

TEST_F(CommandTest, TraceCountsTheLinesWrittenAndLost) {
    const std::string before = executeCommand("trace");
    // This call adds one line to the trace. The commands around it add none, so the count must
    // rise by exactly 1.
    GetNumCards();
    const std::string after = executeCommand("trace");
    const auto lines = [](const std::string& reply) {
        const std::size_t at = reply.find("lines=");
        // 6 is the length of "lines=", and stoll stops at the first character after the digits. If
        // the field were missing from both replies, -1 would be compared with -1 + 1 and the test
        // would still fail.
        return at == std::string::npos ? -1 : std::stoll(reply.substr(at + 6));
    };
    EXPECT_EQ(before.rfind("ok tracing=on lines=", 0), 0u) << before;
    EXPECT_EQ(lines(after), lines(before) + 1) << after;
    EXPECT_NE(after.find(" lost=0"), std::string::npos) << after;
}

TEST_F(CommandTest, EchoesAtMostSixtyCharactersOfAToken) {
    // Long enough to show that the size of the reply does not follow the size of the line.
    const std::string longWord(100000, 'x');
    const std::string cut = std::string(60, 'x');
    std::string umlauts;
    // One character in two bytes of UTF-8. The limit counts characters, so the expected echo is 60
    // of them, or 120 bytes; a cut after 60 bytes would keep only 30.
    for (int i = 0; i < 100; ++i)
        umlauts += "\xC3\xA4";
    struct LongCase {
        std::string line;
        std::string reply;
    };
    // Dots after the closing quote mark a token that was cut. The cases go through different kinds
    // of argument, as each kind has its own error text, and the last one stands exactly on the
    // limit and has no dots.
    const std::vector<LongCase> cases = {
        {longWord, "error: unknown command \"" + cut + "\"... (help lists the commands)"},
        {"irq " + longWord,
         "error: bad card \"" + cut + "\"...: expected a number from 0 to 4294967295"},
        {"irq 0 " + std::string(500000, '9'),
         "error: bad count \"" + std::string(60, '9') +
             "\"...: expected a number from 0 to 18446744073709551615"},
        {"inputs 1 00 00 " + longWord,
         "error: bad byte \"" + cut + "\"...: expected one or two hexadecimal digits"},
        {"temp 3 " + longWord,
         "error: bad temperature \"" + cut + "\"...: expected a finite number"},
        {"flood 0 " + umlauts,
         "error: bad switch \"" + umlauts.substr(0, 120) + "\"...: expected on or off"},
        // Exactly 60 characters are echoed whole.
        {"flood 0 " + cut, "error: bad switch \"" + cut + "\": expected on or off"},
    };
    for (const LongCase& c : cases)
        EXPECT_EQ(executeCommand(c.line), c.reply) << c.line.substr(0, 80);
}

TEST_F(CommandTest, HelpListsEveryCommand) {
    const std::string help = executeCommand("help");
    // The usages are written out rather than taken from the command table, so a command dropped
    // from the table or spelled differently there is noticed.
    for (const char* command :
         {"cards", "irq CARD [COUNT]", "inputs CARD HEXBYTES...", "fail CARD CODE", "expire CARD",
          "temp CARD VALUE", "status CARD VALUE", "port PORT VALUE", "state CARD",
          "flood CARD on|off", "numcards COUNT|real", "trace", "replay", "version"})
        EXPECT_NE(help.find(command), std::string::npos) << command;
}

// The table of commands and what the rack does cannot part: every command it lists is run,
// rather than refused as unknown, whatever its arguments.
TEST_F(CommandTest, RunsEveryCommandOfTheTable) {
    for (const protocol::ControlCommand& command : protocol::controlCommands()) {
        // The name alone is sent. Commands that need no argument really run; the others must
        // answer with their usage.
        const std::string reply = executeCommand(std::string(command.name));
        // npos here means that the reply does not begin with this text.
        EXPECT_EQ(reply.rfind("error: unknown command", 0), std::string::npos)
            << command.name << ": " << reply;
        // usageOf gives the same text that the parser puts in its error, so the table and the
        // parser are held to one wording.
        if (minimumArguments(command) > 0) {
            EXPECT_EQ(reply, "error: usage: " + usageOf(command));
        }
    }
}

// A line for the parser and the whole reply expected for it.
struct BadCommand {
    const char* line;
    const char* reply;
};

// Quoted and escaped, so that an empty line or a control byte shows in the test's name.
void PrintTo(const BadCommand& c, std::ostream* out) {
    *out << ::testing::PrintToString(std::string(c.line));
}

// RackTest sets up the rack for each line anew, so one case cannot affect the next.
class BadCommandTest : public RackTest, public ::testing::WithParamInterface<BadCommand> {};

TEST_P(BadCommandTest, GetsAnErrorReplyAndLeavesTheRackAsItWas) {
    // Taken before the bad line and compared after it. Between them, cards 0 and 3 show the
    // counters, latches, pending failures and watchdog settings that a half-executed command might
    // change.
    const std::string before0 = executeCommand("state 0"), before3 = executeCommand("state 3");
    EXPECT_EQ(executeCommand(GetParam().line), GetParam().reply);
    EXPECT_EQ(executeCommand("state 0"), before0);
    EXPECT_EQ(executeCommand("state 3"), before3);
    // The state reply shows neither ports nor the temperature or status of the watchdog card, so
    // these are read through the driver and compared with the values the test rack starts with.
    EXPECT_EQ(InPortB(0x61), 0x20) << "no port value was set";
    EXPECT_EQ(WDGReadTemp(3), 40.0);
    EXPECT_EQ(WDGReadStatus(3), 0xA3u);
}

// Many cases sit just past a limit: 4294967296 is 2^32, one more than a card or code may be, and
// 0x10000 is 65536, one more than a port value. 1e999 is too large for a double and 1e-400 too
// small, which are told apart. Others fix the order of the checks: "inputs 1 00 00 100" has the
// right number of bytes and fails on the last one's form. Command names are case-sensitive, and a
// control byte is echoed as an escape. The function at the end builds each test's name from its
// line.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadCommandTest,
    ::testing::Values(
        BadCommand{"", "error: empty command"}, BadCommand{" \t ", "error: empty command"},
        BadCommand{"bogus 1", "error: unknown command \"bogus\" (help lists the commands)"},
        BadCommand{"IRQ 0", "error: unknown command \"IRQ\" (help lists the commands)"},
        BadCommand{"cards 1", "error: usage: cards"},
        BadCommand{"version 1", "error: usage: version"},
        BadCommand{"irq", "error: usage: irq CARD [COUNT]"},
        BadCommand{"irq 0 1 2", "error: usage: irq CARD [COUNT]"},
        BadCommand{"irq x", "error: bad card \"x\": expected a number from 0 to 4294967295"},
        BadCommand{"irq -1", "error: bad card \"-1\": expected a number from 0 to 4294967295"},
        BadCommand{"irq 4294967296",
                   "error: bad card \"4294967296\": expected a number from 0 to 4294967295"},
        BadCommand{"irq 0\x01",
                   "error: bad card \"0\\x01\": expected a number from 0 to 4294967295"},
        BadCommand{"irq 4", "error: no card 4 (the rack has 4)"},
        BadCommand{"irq 0 0", "error: bad count \"0\": expected at least 1"},
        BadCommand{"irq 0 many", "error: bad count \"many\": expected a number from 0 to "
                                 "18446744073709551615"},
        BadCommand{"inputs 1", "error: usage: inputs CARD HEXBYTES..."},
        BadCommand{"inputs 1 00 00", "error: card 1 takes 3 input bytes, not 2"},
        BadCommand{"inputs 1 00 00 100",
                   "error: bad byte \"100\": expected one or two hexadecimal digits"},
        BadCommand{"inputs 1 00 00 0x1",
                   "error: bad byte \"0x1\": expected one or two hexadecimal digits"},
        BadCommand{"inputs 1 00 00 g",
                   "error: bad byte \"g\": expected one or two hexadecimal digits"},
        BadCommand{"inputs 0 00 00 00", "error: card 0 is not a change-of-state card"},
        BadCommand{"inputs 9 00 00 00", "error: no card 9 (the rack has 4)"},
        BadCommand{"fail 0", "error: usage: fail CARD CODE"},
        BadCommand{"fail 0 x", "error: bad code \"x\": expected a number from 0 to 4294967295"},
        BadCommand{"fail 0 4294967296",
                   "error: bad code \"4294967296\": expected a number from 0 to 4294967295"},
        BadCommand{"fail 7 1", "error: no card 7 (the rack has 4)"},
        BadCommand{"expire", "error: usage: expire CARD"},
        BadCommand{"expire 0", "error: card 0 is not a watchdog card"},
        BadCommand{"temp 3", "error: usage: temp CARD VALUE"},
        BadCommand{"temp 3 hot", "error: bad temperature \"hot\": expected a finite number"},
        BadCommand{"temp 3 nan", "error: bad temperature \"nan\": expected a finite number"},
        BadCommand{"temp 3 inf", "error: bad temperature \"inf\": expected a finite number"},
        BadCommand{"temp 3 1e999",
                   "error: bad temperature \"1e999\": out of range: larger in size than 1.8e308"},
        BadCommand{"temp 3 -1e999",
                   "error: bad temperature \"-1e999\": out of range: larger in size than 1.8e308"},
        BadCommand{"temp 3 1e-400", "error: bad temperature \"1e-400\": too small to represent: "
                                    "nearer to 0 than 4.9e-324"},
        BadCommand{"temp 3 0.000000000000000000000000000000000000000000000000000000000000000000000"
                   "000000000000000000000000000000000000000000000000000000000000000000000000000000"
                   "000000000000000000000000000000000000000000000000000000000000000000000000000000"
                   "000000000000000000000000000000000000000000000000000000000000000000000000000000"
                   "0000000000000000000000000000000000001",
                   "error: bad temperature \"0.00000000000000000000000000000000000000000000000000"
                   "00000000\"...: too small to represent: nearer to 0 than 4.9e-324"},
        BadCommand{"temp 0 20", "error: card 0 is not a watchdog card"},
        BadCommand{"status 3 -1",
                   "error: bad status \"-1\": expected a number from 0 to 4294967295"},
        BadCommand{"status 3 0x100000000",
                   "error: bad status \"0x100000000\": expected a number from 0 to 4294967295"},
        BadCommand{"status 1 5", "error: card 1 is not a watchdog card"},
        BadCommand{"port 0x61", "error: usage: port PORT VALUE"},
        BadCommand{"port x 1", "error: bad port \"x\": expected a number from 0 to 4294967295"},
        BadCommand{"port 0x61 0x10000",
                   "error: bad value \"0x10000\": expected a number from 0 to 65535"},
        BadCommand{"state", "error: usage: state CARD"},
        BadCommand{"state 4", "error: no card 4 (the rack has 4)"},
        BadCommand{"flood 0", "error: usage: flood CARD on|off"},
        BadCommand{"flood 0 maybe", "error: bad switch \"maybe\": expected on or off"},
        BadCommand{"flood 5 on", "error: no card 5 (the rack has 4)"}),
    [](const auto& info) { return testnames::nameOf(info.param.line); });

} // namespace

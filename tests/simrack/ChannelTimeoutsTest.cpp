// The control channel's time-outs meeting a command that still runs: the idle limit while an
// irq command waits, irq's own limit of 5 s while its client waits for the reply, and the
// program's end while an irq command runs.

#include "ChannelClient.h"
#include "RackTestSupport.h"
#include "simrack/control/ControlChannel.h"

#include "driver/NORVAX.h"

#include <optional>
#include <thread>

namespace {

using namespace racktest;
using namespace std::chrono_literals;

constexpr auto idleLimit = 300ms;

class ChannelTimeoutTest : public RackTest {
protected:
    void SetUp() override {
        RackTest::SetUp();
        channel.emplace(simrack::startControlChannel(path, {64, idleLimit}));
    }
    TemporaryDirectory directory;
    const std::string path = directory.file("idle.sock");
    std::optional<simrack::ControlChannel> channel;
};

// Waits until the card has raised so many interrupts: the irq command runs.
bool raisedBy(uint32_t card, uint64_t raised) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (stateOf(card).raised < raised && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return stateOf(card).raised == raised;
}

TEST_F(ChannelTimeoutTest, AnIrqThatOutlivesTheIdleLimitIsAnsweredAndItsClientServedOn) {
    ChannelClient busy(path);
    ASSERT_EQ(busy.ask("state 0").value_or("").rfind("ok", 0), 0u);
    busy.send("irq 0\n");
    ASSERT_TRUE(raisedBy(0, 1)) << "latched for the next wait";
    // Another client keeps the channel at work, so that it looks at the idle limits again and
    // again while the irq waits three limits long for a wait to take its interrupt.
    ChannelClient chatty(path);
    const auto until = std::chrono::steady_clock::now() + 3 * idleLimit;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(chatty.ask("state 1").value_or("").rfind("ok", 0), 0u);
        std::this_thread::sleep_for(idleLimit / 6);
    }
    auto wait = startWait(0);
    EXPECT_NE(finished(wait).result, 0u);
    EXPECT_EQ(busy.readLine(), "ok taken=1");
    // The idle time counts from the reply, not from the irq line.
    EXPECT_EQ(busy.ask("state 0").value_or("").rfind("ok pending=none", 0), 0u);
    EXPECT_EQ(busy.readLine(), "error: closed after 300 ms without a command");
    EXPECT_TRUE(busy.closedByTheChannel());
}

TEST_F(ChannelTimeoutTest, AClientStillTypingItsLineIsNotIdle) {
    ChannelClient typing(path);
    const std::string line = "state 0";
    // A character every half limit, the line three limits long.
    for (std::size_t i = 0; i < 6; ++i) {
        typing.send(line.substr(i, 1));
        std::this_thread::sleep_for(idleLimit / 2);
    }
    typing.send(line.substr(6) + "\n");
    EXPECT_EQ(typing.readLine(), "ok pending=none latched=0 missed=0 taken=0 raised=0");
}

TEST_F(ChannelTimeoutTest, AnIrqThatGivesUpIsAnsweredOverTheChannelAndItsClientServedOn) {
    const HeldRackClock clock;
    ChannelClient client(path);
    client.send("irq 0 2\n");
    ASSERT_TRUE(raisedBy(0, 1));
    // Three seconds of the rack pass before a wait takes the first interrupt; the 5 s for the
    // second count from then.
    simrack::advanceRackClock(3000ms);
    auto first = startWait(0);
    EXPECT_NE(finished(first).result, 0u);
    ASSERT_TRUE(raisedBy(0, 2)) << "the second is latched";
    std::this_thread::sleep_for(2 * idleLimit); // past the idle limit, in real time
    simrack::advanceRackClock(4999ms);
    EXPECT_FALSE(client.answersWithin(100ms)) << "gave up early";
    simrack::advanceRackClock(1ms);
    EXPECT_EQ(client.readLine(),
              "error: timeout: no wait took an interrupt of card 0 for 5 s, taken=1");
    EXPECT_EQ(client.ask("state 0").value_or("").rfind("ok pending=none latched=1", 0), 0u);
}

TEST(ChannelTimeouts, TheProgramEndsWhileAnIrqCommandRunsAndTheClientIsTold) {
    const TemporaryDirectory directory;
    const std::string socketPath = directory.file("control.sock");
    ProcessOptions withChannel;
    withChannel.environment["NORVAX_SIM_CONTROL"] = socketPath;
    RunningProcess program({SIMRACK_PROBE, "serve"}, withChannel);
    ASSERT_EQ(program.readLine(), std::optional<std::string>("ready 4"));
    // No wait comes for card 0 in that program: the irq waits its 5 s.
    RunningProcess irq({NORVAX_BENCH, "--socket", socketPath, "irq", "0"}, {});
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::string state;
    do {
        state = runProcess({NORVAX_BENCH, "--socket", socketPath, "state", "0"}).output;
    } while (state.find(" raised=1") == std::string::npos &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_NE(state.find(" latched=1 "), std::string::npos) << state;
    const auto ending = std::chrono::steady_clock::now();
    const ProcessResult end = program.finish();
    EXPECT_EQ(end.exitCode, 0) << end.errors;
    const ProcessResult told = irq.finish();
    EXPECT_LT(std::chrono::steady_clock::now() - ending, 4s) << "waited for the irq's 5 s";
    EXPECT_EQ(told.exitCode, 2);
    EXPECT_EQ(told.output, "");
    EXPECT_EQ(told.errors, "norvax-bench: the control channel closed without a reply to irq 0\n");
}

} // namespace

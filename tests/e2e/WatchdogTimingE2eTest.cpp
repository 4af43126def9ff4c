// "Test Watchdog Timing" in the real program on the demo rack's watchdog card while another
// card is shown: the course read from the card's log view once it is shown again, and the
// driver calls it made until the watchdog had timed out and the test had ended.

#include "EndToEndTest.h"
#include "WindowPoints.h"
#include "harness/LogMessages.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

// The demo rack's watchdog card is its fourth entry, base 0x340; its running bit is bit 0 of
// port 0x344.
constexpr int watchdogEntry = 3;
const std::string runningBitRead = "InPortB(" + std::to_string(0x340 + 4) + ")";
// The entry above it, the second input card at 0x2E0, which is shown during the test; its
// every refresh writes 0 to port 0x2E0 + 0x0B.
const std::string otherCardRefresh = "OutPortB(" + std::to_string(0x2E0 + 0x0B) + ", 0)";

// A loaded machine with sanitizers may take this long to bring the program up or down; the
// course itself takes about five seconds.
constexpr std::chrono::seconds programStartBound{30};
constexpr std::chrono::seconds courseBound{20};
constexpr std::chrono::seconds programEndBound{15};
constexpr std::chrono::seconds popupBound{10};

// The messages after a card's introduction as its log view shows them: each followed by an
// empty line.
std::vector<std::string> messagesAsShown(const std::string& shown) {
    std::string stored;
    for (const char c : shown)
        stored += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return logmessages::messagesOf(stored);
}

bool runningBitSet(const TracedCall& read) {
    return (std::stoul(read.result) & 1) != 0;
}

class WatchdogTimingE2eTest : public EndToEndTest {
protected:
    // Moves the selection in the card list by steps entries, from the keyboard as a user does.
    static void moveSelection(ProgramUnderTest& program, int steps) {
        ASSERT_TRUE(program.selectListEntry(windowpoints::cardList, steps, popupBound))
            << "the card list did not open or close";
    }

    std::unique_ptr<ProgramUnderTest> startProgramOnDemoRack() const {
        QProcessEnvironment variables;
        variables.insert("NORVAX_SIM_TRACE", QString::fromStdString(tracePath()));
        return startProgram(variables);
    }

    // The test's calls: its settings, start and pets, and the reads of the running bit.
    std::vector<TracedCall> watchdogCalls() const {
        std::vector<TracedCall> calls;
        for (TracedCall& call : trace())
            if (call.name.rfind("WDG", 0) == 0 || call.call() == runningBitRead)
                calls.push_back(std::move(call));
        return calls;
    }

    // Whether the test has read the running bit clear after its three pets.
    bool sawTheTimeOut() const {
        const auto calls = watchdogCalls();
        const auto pets = std::count_if(calls.begin(), calls.end(),
                                        [](const auto& c) { return c.name == "WDGPet"; });
        return pets == 3 && !calls.empty() && calls.back().call() == runningBitRead &&
               !runningBitSet(calls.back());
    }
};

} // namespace

TEST_F(WatchdogTimingE2eTest, RunsToTheTimeOutInTheCardsLogWhileAnotherCardIsShown) {
    auto program = startProgramOnDemoRack();
    ASSERT_TRUE(program->waitForWindow(windowTitle, programStartBound))
        << "no window came up\n"
        << program->standardError().toStdString();

    program->focusWindow();
    ASSERT_NO_FATAL_FAILURE(moveSelection(*program, watchdogEntry));
    program->clickAt(windowpoints::goWatchdogButton);
    // The other card is chosen within the first pet interval, so it is shown from the first
    // tick on; the trace below makes sure.
    ASSERT_NO_FATAL_FAILURE(moveSelection(*program, -1));

    // About five seconds: four petting ticks a second apart, then the time-out set to two
    // seconds after the last pet.
    waitUntil([&] { return sawTheTimeOut() || !program->running(); }, courseBound);
    ASSERT_TRUE(sawTheTimeOut()) << "the test did not read the running bit clear after three "
                                    "pets\n"
                                 << program->standardError().toStdString();
    // A test still watching would read the bit again every 100 ms; a stalled program can only
    // hide such reads, never make them up.
    const std::size_t callsAtTimeOut = watchdogCalls().size();
    QThread::msleep(500);
    EXPECT_EQ(watchdogCalls().size(), callsAtTimeOut) << "the test went on after the time-out";

    const std::vector<std::string> courseMessages = {std::string(logmessages::timingStarted),
                                                     logmessages::petMessage(1),
                                                     logmessages::petMessage(2),
                                                     logmessages::petMessage(3),
                                                     std::string(logmessages::waitingForTimeout),
                                                     std::string(logmessages::timedOut)};

    // What the other card's log view shows now: none of the test's messages.
    const std::optional<std::string> otherView = program->copyAllTextAt(windowpoints::logView);
    ASSERT_TRUE(otherView) << "the other card's log view gave no text to copy";
    EXPECT_FALSE(otherView->empty());
    for (const std::string& message : courseMessages)
        EXPECT_TRUE(otherView->find(message) == std::string::npos)
            << "the other card's log shows \"" << message << "\":\n"
            << *otherView;

    // The watchdog card chosen again shows the whole course at the end of its log.
    ASSERT_NO_FATAL_FAILURE(moveSelection(*program, 1));
    const std::optional<std::string> watchdogView = program->copyAllTextAt(windowpoints::logView);
    ASSERT_TRUE(watchdogView) << "the watchdog card's log view gave no text to copy";
    const std::string introduction(*watchdogView, 0,
                                   watchdogView->find(std::string(logmessages::timingStarted)));
    EXPECT_FALSE(introduction.empty());
    EXPECT_EQ(messagesAsShown(watchdogView->substr(introduction.size())), courseMessages)
        << *watchdogView;

    program->requestClose();
    EXPECT_EQ(program->waitForExit(programEndBound), 0) << program->standardError().toStdString();

    // The other card was shown before the first tick read the running bit.
    const std::vector<TracedCall> all = trace();
    const auto otherRefresh = std::find_if(all.begin(), all.end(), [](const TracedCall& call) {
        return call.call() == otherCardRefresh;
    });
    const auto firstTick = std::find_if(all.begin(), all.end(), [](const TracedCall& call) {
        return call.call() == runningBitRead;
    });
    EXPECT_LT(otherRefresh, firstTick) << "the other card was not shown before the first tick";

    const std::vector<TracedCall> calls = watchdogCalls();
    std::vector<std::string> course;
    for (const TracedCall& call : calls)
        course.push_back(call.call());
    // Start-up initialises the card; the test then sets it up and starts it, and each of the
    // three petting ticks reads the bit and pets.
    const std::vector<std::string> expectedStart = {"WDGInit(3)",
                                                    "WDGSetTimeout(3, 2000, 2.08333)",
                                                    "WDGSetResetDuration(3, 1, 2.08333)",
                                                    "WDGStart(3)",
                                                    runningBitRead,
                                                    "WDGPet(3)",
                                                    runningBitRead,
                                                    "WDGPet(3)",
                                                    runningBitRead,
                                                    "WDGPet(3)"};
    ASSERT_GT(course.size(), expectedStart.size() + 1);
    EXPECT_EQ(std::vector<std::string>(course.begin(), course.begin() + expectedStart.size()),
              expectedStart);
    // Then only reads: the fourth tick and the polls find the bit set, the last one clear.
    for (std::size_t index = expectedStart.size(); index < calls.size(); ++index) {
        EXPECT_EQ(course[index], runningBitRead) << "call " << index;
        EXPECT_EQ(runningBitSet(calls[index]), index + 1 < calls.size()) << "call " << index;
    }
    for (std::size_t index = 4; index < expectedStart.size(); index += 2)
        EXPECT_TRUE(runningBitSet(calls[index])) << "petting tick at call " << index;
}

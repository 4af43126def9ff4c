// "Test Watchdog Timing" in the real program on the demo rack's watchdog card, followed
// through the driver calls it makes until the watchdog has timed out and the test has ended.

#include "EndToEndTest.h"
#include "WindowPoints.h"

#include <QThread>
#include <X11/keysym.h>
#include <algorithm>

namespace {

// The demo rack's watchdog card is its fourth entry, base 0x340; its running bit is bit 0 of
// port 0x344.
constexpr int watchdogEntry = 3;
const std::string runningBitRead = "InPortB(" + std::to_string(0x340 + 4) + ")";

bool runningBitSet(const TracedCall& read) {
    return (std::stoul(read.result) & 1) != 0;
}

class WatchdogTimingE2eTest : public EndToEndTest {
protected:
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

TEST_F(WatchdogTimingE2eTest, RunsToTheTimeOutOnTheDemoWatchdogCard) {
    auto program = startProgramOnDemoRack();
    ASSERT_TRUE(program->waitForWindow(windowTitle)) << program->standardError().toStdString();

    program->focusWindow();
    program->clickAt(windowpoints::cardList);
    program->pressKey(XK_Escape);
    for (int entry = 0; entry < watchdogEntry; ++entry)
        program->pressKey(XK_Down);
    program->clickAt(windowpoints::goWatchdogButton);

    // About five seconds: four petting ticks a second apart, then the time-out set to two
    // seconds after the last pet.
    waitUntil([&] { return sawTheTimeOut() || !program->running(); });
    ASSERT_TRUE(sawTheTimeOut()) << program->standardError().toStdString();
    // A test still watching would read the bit again every 100 ms; a stalled program can only
    // hide such reads, never make them up.
    const std::size_t callsAtTimeOut = watchdogCalls().size();
    QThread::msleep(500);
    EXPECT_EQ(watchdogCalls().size(), callsAtTimeOut) << "the test went on after the time-out";

    program->requestClose();
    EXPECT_EQ(program->waitForExit(), 0) << program->standardError().toStdString();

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

// The thread object: suspended from construction until Start, its end, and its reclaiming.

#include "platform/TThread.h"
#include "EventLoop.h"
#include "ThreadStack.h"
#include "support/ThreadCount.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace {

// How the body of a test thread leaves Execute: by an ordinary return, or by an exception that
// goes out of it.
enum class BodyEnd { Returns, Throws };

// What a test can still look at after the thread object is gone. The fields are atomic because the
// thread's body writes them while the test reads them, and each test declares them before it makes
// the thread.
struct Observations {
    std::atomic<bool> letGo{true}; // the body waits for it before it returns
    std::atomic<bool> ran{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> destroyed{false};
    std::atomic<std::size_t> stackSize{0};
};

class ObservedThread : public TThread {
public:
    ObservedThread(Observations& seen, BodyEnd end)
        : seen_(seen)
        , end_(end) {}
    // The destructor leaves its mark outside the object, so a test learns of the freeing without
    // touching freed memory.
    ~ObservedThread() override { seen_.destroyed = true; }

protected:
    void Execute() override {
        const std::size_t stackSize = currentThreadStackSize();
        // Nothing of the object is read once it has said it ran: it may be freed from then on.
        Observations& seen = seen_;
        const BodyEnd end = end_;
        // Stored before ran is set, so whoever has seen ran as true also finds the size.
        seen.stackSize = stackSize;
        seen.ran = true;
        // Passed at once when letGo keeps its initial true; a test that clears it holds the body
        // here until it sets it again.
        while (!seen.letGo)
            std::this_thread::yield();
        seen.ended = true; // nor of the observations once it has said it ended
        if (end == BodyEnd::Throws)
            throw std::runtime_error("body failed");
    }

private:
    Observations& seen_;
    BodyEnd end_;
};

TEST(TThread, ItsThreadExistsAtOnceButRunsOnlyAfterStart) {
    Observations seen;
    const std::size_t threadsBefore = processThreadCount();
    auto* thread = new ObservedThread(seen, BodyEnd::Returns);
    thread->FreeOnTerminate = true;
    EXPECT_EQ(processThreadCount(), threadsBefore + 1);

    // Time enough for a thread that wrongly runs at once to show itself in ran.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(seen.ran.load());

    thread->Start();
    // From Start on the object may free itself, so the test goes by seen alone and no longer uses
    // the pointer.
    EXPECT_TRUE(runEventsUntil([&] { return seen.destroyed.load(); }));
    EXPECT_TRUE(seen.ran.load());
    EXPECT_EQ(seen.stackSize.load(), defaultThreadStackSize());
}

TEST(TThread, DeletedBeforeStartItsThreadEndsWithoutRunning) {
    Observations seen;
    const std::size_t threadsBefore = processThreadCount();
    delete new ObservedThread(seen, BodyEnd::Returns);

    // ran is judged only after the thread count is back, when the body can no longer begin.
    EXPECT_TRUE(runEventsUntil([&] { return processThreadCount() == threadsBefore; }));
    EXPECT_FALSE(seen.ran.load());
}

struct EndCase {
    BodyEnd end;
    bool freeOnTerminate;
    friend void PrintTo(const EndCase& c, std::ostream* out) {
        *out << (c.end == BodyEnd::Throws ? "throws" : "returns")
             << (c.freeOnTerminate ? ", freed on terminate" : ", kept");
    }
};

class TThreadEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(TThreadEnd, TheThreadEndsAndIsFreedOnlyWhenAskedTo) {
    Observations seen;
    const std::size_t threadsBefore = processThreadCount();
    auto* thread = new ObservedThread(seen, GetParam().end);
    thread->FreeOnTerminate = GetParam().freeOnTerminate;
    thread->Start();

    // Once the OS thread is gone, whatever the body's end does has been done.
    EXPECT_TRUE(runEventsUntil([&] { return processThreadCount() == threadsBefore; }));
    EXPECT_TRUE(seen.ran.load());
    EXPECT_EQ(seen.destroyed.load(), GetParam().freeOnTerminate);
    if (!GetParam().freeOnTerminate)
        delete thread;
}

INSTANTIATE_TEST_SUITE_P(
    BodyEnds, TThreadEnd,
    ::testing::Values(EndCase{BodyEnd::Returns, true}, EndCase{BodyEnd::Returns, false},
                      EndCase{BodyEnd::Throws, true}, EndCase{BodyEnd::Throws, false}),
    [](const auto& info) {
        // GoogleTest allows no spaces or commas in a test name, so PrintTo's text cannot serve
        // here: Throws with true becomes ThrowsFreedOnTerminate.
        return std::string(info.param.end == BodyEnd::Throws ? "Throws" : "Returns") +
               (info.param.freeOnTerminate ? "FreedOnTerminate" : "Kept");
    });

TEST(TThread, FreeOnTerminateIsTakenAtStart) {
    Observations seen;
    // Cleared before the thread exists, so the body is surely still inside Execute when the flag
    // changes.
    seen.letGo = false;
    const std::size_t threadsBefore = processThreadCount();
    auto* thread = new ObservedThread(seen, BodyEnd::Returns);
    thread->Start();
    ASSERT_TRUE(runEventsUntil([&] { return seen.ran.load(); }));
    // Set while the body runs: too late to count.
    thread->FreeOnTerminate = true;
    seen.letGo = true;

    EXPECT_TRUE(
        runEventsUntil([&] { return seen.ended.load() && processThreadCount() == threadsBefore; }));
    EXPECT_FALSE(seen.destroyed.load());
    // Asks again, so that a failed expectation above does not lead to a second delete.
    if (!seen.destroyed)
        delete thread;
}

} // namespace

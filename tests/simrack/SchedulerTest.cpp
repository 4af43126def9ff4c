// The scheduler owns its thread: destroying it stops and joins the thread, an action that runs
// then is waited for, events still to come never run, and an action that throws is reported
// once while the events after it run on.

#include "simrack/model/Scheduler.h"

#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using simrack::Scheduler;
using namespace std::chrono_literals;

constexpr auto patience = 10s;

// ThreadSanitizer starts a thread of its own along with the process's first thread: one
// thread started and joined first lets the counts below see only the scheduler's.
std::size_t threadsAfterWarmUp() {
    std::thread([] {}).join();
    // The kernel may list a joined thread for a moment after the join returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return processThreadCount();
}

// The kernel may list a joined thread for a moment after the join returns.
bool threadCountReturnsTo(std::size_t count) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (processThreadCount() != count) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::size_t countLines(const std::string& text, const std::string& part) {
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.substr(start, end - start).find(part) != std::string::npos)
            ++lines;
        start = end + 1;
    }
    return lines;
}

TEST(SchedulerLifetime, DestroyingItStopsAndJoinsItsThreadAndDropsTheEventsToCome) {
    const std::size_t threadsBefore = threadsAfterWarmUp();
    auto ranLater = std::make_shared<std::atomic<bool>>(false);
    {
        Scheduler scheduler;
        EXPECT_EQ(processThreadCount(), threadsBefore + 1);
        std::promise<void> ran;
        scheduler.at(scheduler.now(), [&ran] { ran.set_value(); });
        ASSERT_EQ(ran.get_future().wait_for(patience), std::future_status::ready);
        scheduler.at(scheduler.now() + 50ms, [ranLater] { ranLater->store(true); });
    }
    EXPECT_TRUE(threadCountReturnsTo(threadsBefore));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ranLater->load());
}

TEST(SchedulerLifetime, DestroyingItWhileAnActionRunsWaitsForTheAction) {
    auto scheduler = std::make_unique<Scheduler>();
    std::promise<void> started;
    std::atomic<bool> finished{false};
    scheduler->at(scheduler->now(), [&started, &finished] {
        started.set_value();
        std::this_thread::sleep_for(100ms);
        finished.store(true);
    });
    ASSERT_EQ(started.get_future().wait_for(patience), std::future_status::ready);
    scheduler.reset();
    EXPECT_TRUE(finished.load());
}

TEST(SchedulerLifetime, DestroyingItWhileItsTimeIsHeldEndsItsThread) {
    const std::size_t threadsBefore = threadsAfterWarmUp();
    {
        Scheduler scheduler;
        scheduler.hold();
        scheduler.at(scheduler.now() + 1h, [] {});
    }
    EXPECT_TRUE(threadCountReturnsTo(threadsBefore));
}

TEST(SchedulerFailure, AThrowingActionIsReportedOnceAndTheEventsAfterItRun) {
    Scheduler scheduler;
    std::promise<void> ranAfter;
    ::testing::internal::CaptureStderr();
    const Scheduler::TimePoint now = scheduler.now();
    scheduler.at(now, [] { throw std::runtime_error("the first fault"); });
    scheduler.at(now + 1ms, [] { throw 42; });
    scheduler.at(now + 2ms, [&ranAfter] { ranAfter.set_value(); });
    const bool ran = ranAfter.get_future().wait_for(patience) == std::future_status::ready;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran);
    EXPECT_EQ(countLines(errors, "timed event failed"), 1u) << errors;
    EXPECT_NE(errors.find("the first fault"), std::string::npos) << errors;

    // And the scheduler keeps running events.
    std::promise<void> later;
    scheduler.at(scheduler.now(), [&later] { later.set_value(); });
    EXPECT_EQ(later.get_future().wait_for(patience), std::future_status::ready);
}

} // namespace

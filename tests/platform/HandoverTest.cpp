// The blocking hand-over to the main thread, and how its errors end a thread.

#include "EventLoop.h"
#include "platform/MainThreadHandover.h"
#include "platform/TThread.h"
#include "support/ThreadCount.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

TEST(Handover, RunsOnTheMainThreadWhileTheCallerIsBlocked) {
    std::atomic<bool> callerReturned{false};
    bool ranOnMainThread = false;
    bool callerBlockedWhileRunning = false;
    std::atomic<bool> operationFinishedBeforeReturn{false};
    bool operationFinished = false;

    std::thread caller([&] {
        MainThreadHandover::run([&] {
            ranOnMainThread = onMainThread();
            callerBlockedWhileRunning = !callerReturned.load();
            operationFinished = true;
        });
        operationFinishedBeforeReturn = operationFinished;
        callerReturned = true;
    });
    // No events are run yet, so the operation cannot have run and the caller must still wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(callerReturned.load());

    EXPECT_TRUE(runEventsUntil([&] { return callerReturned.load(); }));
    caller.join();
    EXPECT_TRUE(ranOnMainThread);
    EXPECT_TRUE(callerBlockedWhileRunning);
    EXPECT_TRUE(operationFinishedBeforeReturn.load());
}

TEST(Handover, OnTheMainThreadRunsAtOnce) {
    bool ran = false;
    MainThreadHandover::run([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Handover, AnErrorOfTheOperationIsRaisedInTheCaller) {
    std::string caught;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        try {
            MainThreadHandover::run([] { throw std::runtime_error("card table gone"); });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
        done = true;
    });
    EXPECT_TRUE(runEventsUntil([&] { return done.load(); }));
    caller.join();
    EXPECT_EQ(caught, "card table gone");
}

// More callers than cores: most of them sleep, and are woken by one another, not by the main
// thread; a wake-up lost on the way leaves a caller blocked for good.
class HandoverCallers : public ::testing::TestWithParam<int> {};

TEST_P(HandoverCallers, OperationsRunOneAtATimeAndEveryCallerIsReleased) {
    const int callers = GetParam();
    constexpr int handoversEach = 500;
    int total = 0; // main thread only
    bool inside = false;
    bool overlapped = false;
    std::atomic<int> finished{0};

    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c)
        threads.emplace_back([&] {
            for (int i = 0; i < handoversEach; ++i)
                MainThreadHandover::run([&] {
                    overlapped = overlapped || inside || !onMainThread();
                    inside = true;
                    ++total;
                    inside = false;
                });
            ++finished;
        });
    EXPECT_TRUE(runEventsUntil([&] { return finished.load() == callers; }));
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(total, callers * handoversEach);
    EXPECT_FALSE(overlapped);
}

INSTANTIATE_TEST_SUITE_P(Many, HandoverCallers, ::testing::Values(4, 64),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Callers";
                         });

// Callers that hand over empty operations back to back until told to stop, or until a
// fail-safe stops them, so that a starved main thread still comes back to the test.
class Flood {
public:
    explicit Flood(int callers) {
        for (int c = 0; c < callers; ++c)
            threads_.emplace_back([this] {
                const auto failSafe = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!stop_) {
                    if (std::chrono::steady_clock::now() > failSafe) {
                        stoppedByFailSafe_ = true;
                        break;
                    }
                    MainThreadHandover::run([this] { ++handovers_; });
                }
                ++finished_;
            });
    }
    ~Flood() {
        stop_ = true;
        // Their last hand-overs need the main thread to run events.
        EXPECT_TRUE(runEventsUntil(
            [this] { return finished_.load() == static_cast<int>(threads_.size()); }));
        for (std::thread& thread : threads_)
            thread.join();
    }
    int handovers() const { return handovers_; } // main thread
    bool stoppedByFailSafe() const { return stoppedByFailSafe_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> stoppedByFailSafe_{false};
    std::atomic<int> finished_{0};
    int handovers_ = 0; // main thread
    std::vector<std::thread> threads_;
};

class HandoverFlood : public ::testing::TestWithParam<int> {};

TEST_P(HandoverFlood, LeavesTimerTicksTheirTurn) {
    Flood flood(GetParam());
    int ticks = 0;
    int handoversAtFirstTick = -1;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        if (ticks++ == 0)
            handoversAtFirstTick = flood.handovers();
    });
    timer.start();

    EXPECT_TRUE(runEventsUntil([&] { return ticks >= 5; }));
    EXPECT_FALSE(flood.stoppedByFailSafe());
    // The flood went on between the ticks: they were not only run once it paused.
    EXPECT_GT(flood.handovers(), handoversAtFirstTick);
}

TEST_P(HandoverFlood, LeavesAClickItsTurn) {
    const int callers = GetParam();
    QPushButton button("Abort IRQ Detect");
    button.resize(150, 25);
    button.show();
    Flood flood(callers);
    ASSERT_TRUE(runEventsUntil([&] { return flood.handovers() > 100; }));

    int handoversBeforeClick = -1;
    QObject::connect(&button, &QPushButton::clicked, &button,
                     [&] { handoversBeforeClick = flood.handovers(); });
    const int handoversAtPost = flood.handovers();
    const QPointF inside(10, 10);
    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, inside,
                                                         button.mapToGlobal(inside), Qt::LeftButton,
                                                         Qt::LeftButton, {}));
    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, inside,
                                                         button.mapToGlobal(inside), Qt::LeftButton,
                                                         Qt::NoButton, {}));

    EXPECT_TRUE(runEventsUntil([&] { return handoversBeforeClick >= 0; }));
    EXPECT_FALSE(flood.stoppedByFailSafe());
    // At most one pass runs ahead of the click, and in it each caller has at most one
    // hand-over queued.
    EXPECT_LE(handoversBeforeClick - handoversAtPost, callers);
}

INSTANTIATE_TEST_SUITE_P(Callers, HandoverFlood, ::testing::Values(1, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Callers";
                         });

// Execute hands over an operation that throws; nothing after it in the body may run.
class ThrowingThread : public TThread {
public:
    ThrowingThread(std::atomic<bool>& bodyWentOn, std::atomic<bool>& destroyed)
        : bodyWentOn_(bodyWentOn)
        , destroyed_(destroyed) {
        FreeOnTerminate = true;
    }
    ~ThrowingThread() override { destroyed_ = true; }

protected:
    void Execute() override {
        Synchronize([] { throw std::runtime_error("report failed"); });
        bodyWentOn_ = true;
    }

private:
    std::atomic<bool>& bodyWentOn_;
    std::atomic<bool>& destroyed_;
};

TEST(Handover, AnErrorOfASynchronizedOperationEndsTheThread) {
    std::atomic<bool> bodyWentOn{false};
    std::atomic<bool> destroyed{false};
    const std::size_t threadsBefore = processThreadCount();
    (new ThrowingThread(bodyWentOn, destroyed))->Start();

    EXPECT_TRUE(
        runEventsUntil([&] { return destroyed.load() && processThreadCount() == threadsBefore; }));
    EXPECT_FALSE(bodyWentOn.load());
}

} // namespace

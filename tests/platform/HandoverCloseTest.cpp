// Once the hand-over is closed nothing runs any more: neither a hand-over already queued nor
// one asked for later, and their callers stay blocked until the process exits. Closing is for
// good, so each of these tests runs in a process of its own (see CMakeLists.txt).

#include "platform/MainThreadHandover.h"
#include "support/GuiTestProcess.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

constexpr int generousMs = 30000;

TEST(HandoverClose, NothingRunsAfterCloseAndTheCallersStayBlocked) {
    std::atomic<bool> queuedRan{false}, laterRan{false};
    std::atomic<bool> queuedCallerReturned{false}, laterCallerReturned{false};
    std::atomic<bool> queuedCallerCalling{false};
    std::atomic<bool> firstDone{false};

    // The later caller: its first hand-over closes the hand-over while it runs, its second
    // comes after the close.
    std::thread later([&] {
        MainThreadHandover::run([&] {
            std::thread queued([&] {
                queuedCallerCalling = true;
                MainThreadHandover::run([&] { queuedRan = true; });
                queuedCallerReturned = true;
            });
            queued.detach();
            // Let it post; it cannot run while this operation holds the main thread, as long
            // as nothing here runs events (a nested event loop would run it).
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (!queuedCallerCalling || std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            MainThreadHandover::close();
        });
        // An operation that was running when the hand-over closed still releases its caller.
        firstDone = true;
        MainThreadHandover::run([&] { laterRan = true; });
        laterCallerReturned = true;
    });
    later.detach();

    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone.load(); }, generousMs));
    // Events keep running for a while; neither operation may run, nor either caller return.
    QTest::qWait(500);
    EXPECT_FALSE(queuedRan.load());
    EXPECT_FALSE(laterRan.load());
    EXPECT_FALSE(queuedCallerReturned.load());
    EXPECT_FALSE(laterCallerReturned.load());
}

TEST(HandoverClose, AnOperationThatClosesEndsItsPass) {
    constexpr int callers = 4;
    std::atomic<int> calling{0}, ran{0}, returned{0};
    for (int c = 0; c < callers; ++c)
        std::thread([&] {
            ++calling;
            MainThreadHandover::run([&] {
                ++ran;
                MainThreadHandover::close();
            });
            ++returned;
        }).detach();
    // No events run meanwhile (qWaitFor would run them, and with them a pass of the first
    // caller alone), so every caller queues its hand-over before the first pass.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(generousMs);
    while (calling.load() != callers && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(calling.load(), callers);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    QTest::qWait(500);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(returned.load(), 1); // the one whose operation ran and closed
}

// Runs one hand-over's pass by itself, with no turn of the event loop after it (on one core
// the main thread leaves its sleeping caller to be woken at the next turn), closes the
// hand-over, in the operation or after it, and tells whether the caller returned.
bool callerReturnsAfterClose(bool closeInTheOperation) {
    static std::atomic<bool> ran{false}, returned{false};
    std::thread([closeInTheOperation] {
        MainThreadHandover::run([closeInTheOperation] {
            ran = true;
            if (closeInTheOperation)
                MainThreadHandover::close();
        });
        returned = true;
    }).detach();
    // Without running events, so that the caller posts and goes to sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(ran.load());
    if (!closeInTheOperation)
        MainThreadHandover::close();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(generousMs);
    while (!returned && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return returned;
}

TEST(HandoverClose, ACallerWhoseOperationRanReturnsWhenClosedAfterIt) {
    EXPECT_TRUE(callerReturnsAfterClose(false));
}

TEST(HandoverClose, ACallerWhoseOperationClosedReturns) {
    EXPECT_TRUE(callerReturnsAfterClose(true));
}

TEST(HandoverClose, OnTheMainThreadTheOperationDoesNotRunAfterClose) {
    MainThreadHandover::close();
    bool ran = false;
    EXPECT_THROW(MainThreadHandover::run([&] { ran = true; }), std::logic_error);
    EXPECT_FALSE(ran);
}

} // namespace

int main(int argc, char* argv[]) {
    const auto application = startGuiTestProcess(argc, argv);
    // Returning with callers still blocked is what the program does at exit, too.
    return RUN_ALL_TESTS();
}

// SIGTERM, SIGINT and SIGHUP once the handlers are installed: the first comes to the main
// thread through the event loop and the process goes on; a second, or one after closing(),
// ends the process at once by the signal; one that was ignored at the start stays ignored.
// Installing is for good, so each case runs in a child process of its own.

#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

constexpr int generousMs = 30000;

struct SignalPair {
    int first;
    int second; // another one of the three, or the same
};

std::string nameOf(int number) {
    return std::string("SIG") + sigabbrev_np(number);
}

// The children start anew rather than fork a process with Qt's threads running.
class TerminationSignalTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
class SecondTerminationSignalTest : public ::testing::TestWithParam<SignalPair> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A signal to the process may come to any thread; the handler runs on the one that raises it.
void raiseOnAnotherThread(int number) {
    std::thread([number] { std::raise(number); }).join();
}

// Ends the child with 0 when the check holds, else says why and ends with 1.
[[noreturn]] void endChild(bool holds, const char* why) {
    if (!holds)
        std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    std::_Exit(holds ? 0 : 1);
}

TEST_P(TerminationSignalTest, TheFirstComesToTheMainThreadThroughTheEventLoop) {
    const int number = GetParam();
    EXPECT_EXIT(
        {
            TerminationSignals& notifier = TerminationSignals::install();
            int receivedNumber = 0;
            int receivedTimes = 0;
            bool onMainThread = false;
            QObject::connect(&notifier, &TerminationSignals::received, &notifier,
                             [&](int signalNumber) {
                                 receivedNumber = signalNumber;
                                 ++receivedTimes;
                                 onMainThread = QThread::currentThread() == qApp->thread();
                             });
            raiseOnAnotherThread(number);
            // Not before the event loop runs.
            if (receivedTimes != 0)
                endChild(false, "received outside the event loop");
            if (!QTest::qWaitFor([&] { return receivedTimes > 0; }, generousMs))
                endChild(false, "not received");
            QTest::qWait(100);
            endChild(receivedTimes == 1 && receivedNumber == number && onMainThread,
                     "not received once, with its number, on the main thread");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_P(SecondTerminationSignalTest, EndsTheProcessAtOnce) {
    const SignalPair pair = GetParam();
    EXPECT_EXIT(
        {
            TerminationSignals::install();
            raiseOnAnotherThread(pair.first);
            // No event loop runs: the first stays unread, as while the main thread is busy.
            raiseOnAnotherThread(pair.second);
            endChild(false, "the second signal did not end the process");
        },
        ::testing::KilledBySignal(pair.second), "");
}

TEST_P(TerminationSignalTest, OnceClosingTheFirstEndsTheProcessAtOnce) {
    const int number = GetParam();
    EXPECT_EXIT(
        {
            TerminationSignals::install();
            TerminationSignals::closing();
            raiseOnAnotherThread(number);
            endChild(false, "the signal did not end the process");
        },
        ::testing::KilledBySignal(number), "");
}

TEST_P(TerminationSignalTest, OneIgnoredAtTheStartStaysIgnored) {
    const int number = GetParam();
    EXPECT_EXIT(
        {
            std::signal(number, SIG_IGN);
            TerminationSignals& notifier = TerminationSignals::install();
            bool received = false;
            QObject::connect(&notifier, &TerminationSignals::received, &notifier,
                             [&](int) { received = true; });
            raiseOnAnotherThread(number);
            raiseOnAnotherThread(number);
            QTest::qWait(200);
            endChild(!received, "an ignored signal was received");
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return nameOf(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(Signals, SecondTerminationSignalTest,
                         ::testing::Values(SignalPair{SIGTERM, SIGTERM}, SignalPair{SIGINT, SIGHUP},
                                           SignalPair{SIGHUP, SIGINT}),
                         [](const ::testing::TestParamInfo<SignalPair>& info) {
                             return nameOf(info.param.first) + "Then" + nameOf(info.param.second);
                         });

} // namespace

// A console's Ctrl+C and Ctrl+Break once the handler is installed: the first comes to the main
// thread through the event loop and the process goes on; a second, or one after closing(),
// ends the process at once as the system's default handler does. A console closed comes as
// SIGTERM. Installing is for good, so each case runs in a child process of its own, which takes
// a console of its own.

#include "platform/TerminationSignals.h"
#include "support/TerminationRequests.h"

#include <windows.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

constexpr int generousMs = 30000;
// How the system's default handler ends a process on Ctrl+C and Ctrl+Break.
constexpr int endedByControlC = static_cast<int>(0xC000013AU);

class TerminationSignalTest : public ::testing::TestWithParam<int> {};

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
            requestTermination(number);
            if (!QTest::qWaitFor([&] { return receivedTimes > 0; }, generousMs))
                endChild(false, "not received");
            QTest::qWait(100);
            endChild(receivedTimes == 1 && receivedNumber == number && onMainThread,
                     "not received once, with its number, on the main thread");
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_P(TerminationSignalTest, TheSecondEndsTheProcessAtOnce) {
    const int number = GetParam();
    EXPECT_EXIT(
        {
            TerminationSignals::install();
            requestTermination(number);
            // No event loop runs: the first stays unread, as while the main thread is busy.
            requestTermination(number);
            QThread::msleep(generousMs);
            endChild(false, "the second request did not end the process");
        },
        ::testing::ExitedWithCode(endedByControlC), "");
}

TEST_P(TerminationSignalTest, OnceClosingTheFirstEndsTheProcessAtOnce) {
    const int number = GetParam();
    EXPECT_EXIT(
        {
            TerminationSignals::install();
            TerminationSignals::closing();
            requestTermination(number);
            QThread::msleep(generousMs);
            endChild(false, "the request did not end the process");
        },
        ::testing::ExitedWithCode(endedByControlC), "");
}

// The system ends the process soon after the handler of a close has been called; the child
// ends first, with a code of its own, so that an end by the system is not taken for it.
constexpr int closeReceived = 3;

TEST(ConsoleClose, ComesToTheMainThreadAsSigterm) {
    EXPECT_EXIT(
        {
            ::FreeConsole();
            if (!::AllocConsole())
                endChild(false, "no console of its own");
            const HWND console = ::GetConsoleWindow();
            if (!console)
                endChild(false, "its console has no window to close");
            TerminationSignals& notifier = TerminationSignals::install();
            QObject::connect(&notifier, &TerminationSignals::received, &notifier,
                             [](int signalNumber) {
                                 const bool asSigterm = signalNumber == SIGTERM &&
                                                        QThread::currentThread() == qApp->thread();
                                 std::fflush(stderr);
                                 std::_Exit(asSigterm ? closeReceived : 1);
                             });
            ::PostMessageW(console, WM_CLOSE, 0, 0);
            QTest::qWait(generousMs);
            endChild(false, "the close was not received");
        },
        ::testing::ExitedWithCode(closeReceived), "");
}

INSTANTIATE_TEST_SUITE_P(ConsoleEvents, TerminationSignalTest,
                         ::testing::ValuesIn(terminationRequests()),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return terminationRequestName(info.param);
                         });

} // namespace

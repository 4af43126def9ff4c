// A console's Ctrl+C and Ctrl+Break: the cases of every platform (TerminationSignalsTest.cpp),
// and a console closed, which comes as SIGTERM. Each case takes a console of its own.

#include "TerminationSignalsCases.h"
#include "platform/TerminationSignals.h"

#include <windows.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int generousMs = 30000;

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
                         ::testing::ValuesIn(terminationRequests()), terminationCaseName);

} // namespace

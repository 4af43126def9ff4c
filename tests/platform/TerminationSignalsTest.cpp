// A request to end the program from outside once the handlers are installed: the first comes to
// the main thread through the event loop and the process goes on; a second, or one after
// closing(), ends the process at once as the system's default does.

#include "platform/TerminationSignals.h"
#include "TerminationSignalsCases.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int generousMs = 30000;

} // namespace

void endChild(bool holds, const char* why) {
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
        [number](int status) { return endedByTerminationRequest(status, number); }, "");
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
        [number](int status) { return endedByTerminationRequest(status, number); }, "");
}

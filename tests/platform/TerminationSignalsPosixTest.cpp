// SIGTERM, SIGINT and SIGHUP: the cases of every platform (TerminationSignalsTest.cpp), and what
// only signals do: a second signal of another kind ends the process by that one, and one that
// was ignored at the start stays ignored.

#include "TerminationSignalsCases.h"
#include "platform/TerminationSignals.h"

#include <QTest>
#include <csignal>

namespace {

struct SignalPair {
    int first;
    int second; // another one of the three
};

class SecondTerminationSignalTest : public ::testing::TestWithParam<SignalPair> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(SecondTerminationSignalTest, EndsTheProcessAtOnce) {
    const SignalPair pair = GetParam();
    EXPECT_EXIT(
        {
            TerminationSignals::install();
            requestTermination(pair.first);
            // No event loop runs: the first stays unread, as while the main thread is busy.
            requestTermination(pair.second);
            endChild(false, "the second signal did not end the process");
        },
        ::testing::KilledBySignal(pair.second), "");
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
            requestTermination(number);
            requestTermination(number);
            QTest::qWait(200);
            endChild(!received, "an ignored signal was received");
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest, ::testing::ValuesIn(terminationRequests()),
                         terminationCaseName);

INSTANTIATE_TEST_SUITE_P(Signals, SecondTerminationSignalTest,
                         ::testing::Values(SignalPair{SIGINT, SIGHUP}, SignalPair{SIGHUP, SIGINT}),
                         [](const ::testing::TestParamInfo<SignalPair>& info) {
                             return terminationRequestName(info.param.first) + "Then" +
                                    terminationRequestName(info.param.second);
                         });

} // namespace

// The program's way out, through runUntilClosed as main takes it: a timer tick due when the
// close is accepted, and the requests from outside (SIGTERM, SIGINT and SIGHUP; on Windows a
// console's Ctrl+C and Ctrl+Break) while the window runs, while a modal box
// is open in it and while the start-up shows its box. The close ends the hand-over for good
// and the signal handlers stay, so each test needs a process of its own, as ctest gives it.

#include "app/MainUnit.h"
#include "app/ProgramRun.h"
#include "platform/MessageBox.h"
#include "support/EventPump.h"
#include "support/MainFormFixture.h"
#include "support/TerminationRequests.h"
#include "support/TestRacks.h"

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace testracks;

namespace {

// The calls that tell the start-up and the close query.
std::vector<std::string> startAndCloseCalls() {
    return callsNamed(driverTrace(), {"GetNumCards", "AbortRequest", "WDGStop"});
}

TEST(ProgramClose, NoTimerTickRunsOnceTheCloseIsAccepted) {
    simrack::installRack(rackOf({watchdogCard("Watchdog", 0x340)}));
    auto* window = new TMainForm;
    QTimer::singleShot(0, window, [window] {
        // Due before the timing test's first tick; the main thread is held until both are
        // due, so they come in one pass, the close first.
        QTimer::singleShot(300, Qt::PreciseTimer, window, [window] { window->close(); });
        QTest::mouseClick(window->GoWDGButton, Qt::LeftButton);
        QThread::msleep(1500);
    });

    EXPECT_EQ(runUntilClosed(*qApp, window), 0);
    const std::vector<std::string> afterStart = {"GetNumCards()", "GetNumCards()",
                                                 "AbortRequest(0)"};
    EXPECT_EQ(
        callsNamed(driverTrace(), {"GetNumCards", "AbortRequest", "InPortB", "WDGPet", "WDGStop"}),
        afterStart);
}

enum class Moment { WindowRunning, BoxOpenInTheWindow, StartUpBox };

struct SignalCase {
    int signalNumber;
    Moment moment;
};

std::string nameOf(const SignalCase& c) {
    const char* momentName = c.moment == Moment::WindowRunning        ? "WindowRunning"
                             : c.moment == Moment::BoxOpenInTheWindow ? "BoxOpenInTheWindow"
                                                                      : "StartUpBox";
    return terminationRequestName(c.signalNumber) + "_" + momentName;
}

class ProgramCloseOnSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ProgramCloseOnSignal, TakesTheWindowsClosePathAndEndsWithZero) {
    const auto [signalNumber, moment] = GetParam();
    closeOnTerminationSignals();
    const auto raiseSoon = [signalNumber] {
        QTimer::singleShot(200, qApp, [signalNumber] { requestTermination(signalNumber); });
    };
    std::vector<std::string> expectedCalls;
    TMainForm* window = nullptr;
    bool boxAnswered = false;
    // A box the signal left open would hold the test until its time is up; this tells why.
    QObject bound;
    QTimer::singleShot(promptBound, &bound, [] {
        ADD_FAILURE() << "a modal box stayed open after the signal";
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    if (moment == Moment::StartUpBox) {
        // No card and no port driver: the start-up's warning box, whose event loop the
        // signal comes in.
        simrack::installRack(rackOf({}, false));
        raiseSoon();
        window = new TMainForm;
        expectedCalls = {"GetNumCards()", "GetNumCards()"};
    } else {
        simrack::installRack(rackOf({genericCard("A", 0x300), genericCard("B", 0x320)}));
        window = new TMainForm;
        QTimer::singleShot(0, window, [&] {
            raiseSoon();
            if (moment == Moment::BoxOpenInTheWindow) {
                MessageBox::show("Box", "Waits for an answer", QMessageBox::Ok);
                boxAnswered = true;
            }
        });
        expectedCalls = {"GetNumCards()", "GetNumCards()", "AbortRequest(0)", "AbortRequest(1)"};
    }

    EXPECT_EQ(runUntilClosed(*qApp, window), 0);
    EXPECT_EQ(startAndCloseCalls(), expectedCalls);
    if (moment == Moment::BoxOpenInTheWindow) {
        EXPECT_TRUE(boxAnswered);
    }
}

std::vector<SignalCase> allCases() {
    std::vector<SignalCase> cases;
    for (int signalNumber : terminationRequests())
        for (Moment moment :
             {Moment::WindowRunning, Moment::BoxOpenInTheWindow, Moment::StartUpBox})
            cases.push_back({signalNumber, moment});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramCloseOnSignal, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return nameOf(info.param);
                         });

} // namespace

// Close-down races with the real program: the window is closed while 16 workers sit in the
// hand-over to it, while one card floods its worker, while a watchdog timing test ticks, and
// while the driver reports fewer cards than at start, each many times over at a moment chosen
// at random; and SIGTERM, SIGINT and SIGHUP close it, idle, during the flood of 16 cards and
// during the timing test, as the window's close does. Every run must end with 0 within 2 s of
// the close request or the signal: no report may run once the close is accepted (it would let
// a worker wait again, or find the window and the card table gone), and nothing may wait for
// the workers. The close query must have aborted every card the driver reports, and the
// control socket must be gone.

#include "ControlClient.h"
#include "ProgramUnderTest.h"
#include "WindowPoints.h"
#include "harness/XvfbDisplay.h"
#include "support/DriverTrace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <random>
#include <string>

namespace {

using namespace std::chrono_literals;

const std::string windowTitle = "NORVAX Sample";
constexpr int cards = 16;
constexpr int watchdogCard = 15;
// Runs of each race; each closes at another moment.
constexpr int runsPerRace = 5;
constexpr auto closeDeadline = 2s;

// Cards 0-13 generic, 14 change-of-state with inputs that keep changing, 15 watchdog.
std::string rackFile() {
    std::string text = R"({"cards": [)";
    for (int card = 0; card < cards; ++card) {
        const std::string base = "\"0x" + std::to_string(300 + 2 * card) + "\"";
        const std::string name = "\"Card " + std::to_string(card) + "\"";
        if (card == 14)
            text += R"({"name": )" + name + R"(, "device_id": "0x1A31", "base": )" + base +
                    R"(, "inputs_every_ms": 5},)";
        else if (card == watchdogCard)
            text += R"({"name": )" + name + R"(, "device_id": "0x3B20", "base": )" + base + "}";
        else
            text += R"({"name": )" + name + R"(, "device_id": "0x2F10", "base": )" + base + "},";
    }
    return text + "]}";
}

enum class Race { Idle, WorkersInTheHandover, Flood, WatchdogTestTicking, FewerCardsAtClose };

struct RaceRun {
    Race race;
    int run;
    int closeSignal = 0; // 0: the window manager's close request
};

const char* nameOf(Race race) {
    switch (race) {
    case Race::Idle:
        return "Idle";
    case Race::WorkersInTheHandover:
        return "SixteenWorkersInTheHandover";
    case Race::Flood:
        return "AFloodRuns";
    case Race::WatchdogTestTicking:
        return "AWatchdogTestTicks";
    case Race::FewerCardsAtClose:
        return "FewerCardsReportedAtClose";
    }
    return "";
}

std::string signalName(int closeSignal) {
    return closeSignal == 0 ? "CloseRequest" : std::string("SIG") + sigabbrev_np(closeSignal);
}

void PrintTo(const RaceRun& r, std::ostream* out) {
    *out << nameOf(r.race) << ", run " << r.run << ", " << signalName(r.closeSignal);
}

// A value of a state reply, such as taken=... or pets=...; -1 when it has none.
long long stateValue(const std::string& reply, const std::string& key) {
    const std::size_t at = reply.find(" " + key + "=");
    return at == std::string::npos ? -1 : std::stoll(reply.substr(at + key.size() + 2));
}

class CloseDownRace : public ::testing::TestWithParam<RaceRun> {
protected:
    void SetUp() override {
        ASSERT_TRUE(files_.isValid());
        std::ofstream(files_.filePath("rack.json").toStdString()) << rackFile();
        QProcessEnvironment variables;
        variables.insert("NORVAX_SIM_RACK", files_.filePath("rack.json"));
        variables.insert("NORVAX_SIM_CONTROL", files_.filePath("control.sock"));
        variables.insert("NORVAX_SIM_TRACE", files_.filePath("trace.txt"));
        variables.insert("XDG_RUNTIME_DIR", files_.path());
        program_ =
            std::make_unique<ProgramUnderTest>(NORVAX_SAMPLE_PROGRAM, display_.name(), variables);
        ASSERT_TRUE(program_->waitForWindow(windowTitle)) << errors();
        rack_ = std::make_unique<ControlClient>(files_.filePath("control.sock").toStdString(),
                                                std::chrono::seconds(60));
        program_->focusWindow();
    }

    std::string errors() const { return program_->standardError().toStdString(); }
    std::string state(int card) { return rack_->send("state " + std::to_string(card)); }
    void command(const std::string& line) {
        ASSERT_EQ(rack_->send(line).rfind("ok", 0), 0u) << line;
    }

    bool waitUntil(const std::function<bool()>& condition) {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > 60000 || !program_->running())
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    // An entry further down the list, chosen from the keyboard as a user does.
    void selectCardsOnward(int entries) {
        ASSERT_TRUE(program_->selectListEntry(windowpoints::cardList, entries))
            << "the list's popup did not open or close";
    }

    // "Detect Generic IRQs" on the first count cards, until each worker waits in the driver.
    void startWorkers(int count) {
        for (int card = 0; card < count; ++card) {
            if (card > 0) {
                selectCardsOnward(1);
                ASSERT_FALSE(HasFatalFailure());
            }
            program_->clickAt(windowpoints::genericButton);
        }
        ASSERT_TRUE(waitUntil([&] {
            for (int card = 0; card < count; ++card)
                if (state(card).find("pending=wait") == std::string::npos)
                    return false;
            return true;
        })) << state(count - 1)
            << "\n"
            << errors();
    }

    // Closes at a moment of its own for each run, and expects the end with 0 in time, every
    // reported card's request aborted, and the socket gone.
    void closeAtSomeMoment(std::chrono::milliseconds latest, int cardsReportedAtClose = cards) {
        std::mt19937 random(static_cast<unsigned>(GetParam().run) * 7919u +
                            static_cast<unsigned>(GetParam().race));
        QThread::msleep(std::uniform_int_distribution<long>(0, latest.count())(random));
        ASSERT_TRUE(program_->running()) << errors();
        if (GetParam().closeSignal == 0)
            program_->requestClose();
        else
            program_->sendSignal(GetParam().closeSignal);
        const std::optional<int> exitCode = program_->waitForExit(closeDeadline);
        ASSERT_TRUE(exitCode.has_value())
            << "still running, or killed by a signal, 2 s after the close request\n"
            << errors();
        EXPECT_EQ(*exitCode, 0) << errors();
        EXPECT_FALSE(std::filesystem::exists(files_.filePath("control.sock").toStdString()));
        // Only the start-up and the close query make these calls here.
        std::vector<std::string> expected = {"GetNumCards()", "GetNumCards()"};
        for (int card = 0; card < cardsReportedAtClose; ++card)
            expected.push_back("AbortRequest(" + std::to_string(card) + ")");
        EXPECT_EQ(callsNamed(readDriverTrace(files_.filePath("trace.txt").toStdString()),
                             {"GetNumCards", "AbortRequest", "WDGStop"}),
                  expected);
    }

    XvfbDisplay display_;
    QTemporaryDir files_;
    std::unique_ptr<ProgramUnderTest> program_;
    std::unique_ptr<ControlClient> rack_;
};

TEST_P(CloseDownRace, TheProgramEndsWithZeroInTime) {
    switch (GetParam().race) {
    case Race::Idle:
        closeAtSomeMoment(300ms);
        break;
    case Race::WorkersInTheHandover:
        // Flooded, each worker's wait returns at once, so it spends its time in the hand-over.
        startWorkers(cards);
        ASSERT_FALSE(HasFatalFailure());
        for (int card = 0; card < cards; ++card)
            command("flood " + std::to_string(card) + " on");
        ASSERT_TRUE(waitUntil([&] {
            for (int card = 0; card < cards; ++card)
                if (stateValue(state(card), "taken") < 50)
                    return false;
            return true;
        })) << errors();
        closeAtSomeMoment(300ms);
        break;
    case Race::Flood:
        // The flooded card is the selected one, so every report refreshes the view.
        startWorkers(1);
        ASSERT_FALSE(HasFatalFailure());
        command("flood 0 on");
        ASSERT_TRUE(waitUntil([&] { return stateValue(state(0), "taken") > 2000; })) << errors();
        closeAtSomeMoment(300ms);
        break;
    case Race::WatchdogTestTicking: {
        selectCardsOnward(watchdogCard);
        ASSERT_FALSE(HasFatalFailure());
        program_->clickAt(windowpoints::goWatchdogButton);
        // Runs close in the petting phase, after 0 to 3 pets, or in the waiting phase.
        const long long pets = GetParam().run % 4;
        ASSERT_TRUE(waitUntil([&] {
            const std::string reply = state(watchdogCard);
            return stateValue(reply, "pets") >= pets && reply.find("armed=1") != std::string::npos;
        })) << state(watchdogCard)
            << "\n"
            << errors();
        closeAtSomeMoment(900ms);
        break;
    }
    case Race::FewerCardsAtClose:
        // The close query aborts only card 0; the other workers stay in their waits.
        startWorkers(4);
        ASSERT_FALSE(HasFatalFailure());
        command("numcards 1");
        closeAtSomeMoment(100ms, 1);
        break;
    }
}

std::vector<RaceRun> allRuns() {
    std::vector<RaceRun> runs;
    for (Race race : {Race::WorkersInTheHandover, Race::Flood, Race::WatchdogTestTicking,
                      Race::FewerCardsAtClose})
        for (int run = 0; run < runsPerRace; ++run)
            runs.push_back({race, run});
    return runs;
}

// One run each: a signal takes the close path the races above try at many moments.
std::vector<RaceRun> signalRuns() {
    std::vector<RaceRun> runs;
    for (int closeSignal : {SIGTERM, SIGINT, SIGHUP})
        for (Race race : {Race::Idle, Race::WorkersInTheHandover, Race::WatchdogTestTicking})
            runs.push_back({race, 1, closeSignal});
    return runs;
}

std::string runName(const ::testing::TestParamInfo<RaceRun>& info) {
    if (info.param.closeSignal != 0)
        return signalName(info.param.closeSignal) + "_" + nameOf(info.param.race);
    return std::string(nameOf(info.param.race)) + "_" + std::to_string(info.param.run);
}

INSTANTIATE_TEST_SUITE_P(Races, CloseDownRace, ::testing::ValuesIn(allRuns()), runName);
INSTANTIATE_TEST_SUITE_P(Signals, CloseDownRace, ::testing::ValuesIn(signalRuns()), runName);

} // namespace

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    // QProcess needs the core application object.
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

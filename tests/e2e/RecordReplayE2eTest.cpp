// The real program recorded and replayed. First it runs over a rack file under the recording
// library while the control channel scripts the cards: generic interrupts and a driver
// failure on one card, change-of-state interrupts on another, the watchdog's temperature,
// status and timing test on a third. Then it runs again over the recording alone, with the
// same clicks and no card stimulated. Each card's log, and the trace of driver calls, must be
// the same in both runs; the replay must not diverge from its recording.

#include "EndToEndTest.h"
#include "WindowPoints.h"
#include "harness/LogMessages.h"
#include "support/RecorderPreload.h"

#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* rack = R"({
  "cards": [
    {"name": "Counter card", "device_id": "0x2F10", "base": "0x300"},
    {"name": "Input card 24", "device_id": "0x1A31", "base": "0x2C0", "inputs": "00 00 00"},
    {"name": "Watchdog card", "device_id": "0x3B20", "base": "0x340", "temperature": 40.25,
     "status": "0xA3"}
  ]
})";
constexpr int cosEntry = 1;
constexpr int watchdogEntry = 2;
const std::string runningBitRead = "InPortB(" + std::to_string(0x340 + 4) + ")";

constexpr std::chrono::seconds programStartBound{30};
constexpr std::chrono::seconds stepBound{30};
constexpr std::chrono::seconds programEndBound{30};

struct RunSeen {
    std::vector<std::string> logs; // each card's log view, by card
    std::vector<std::string> trace;
};

class RecordReplayE2eTest : public EndToEndTest {
protected:
    QString socketPath() const { return files_.filePath("control.sock"); }

    QString rackCommand(const QStringList& command) const {
        QProcess bench;
        bench.start(NORVAX_BENCH_PROGRAM, QStringList{"--socket", socketPath()} + command);
        if (!bench.waitForFinished(30000))
            return {};
        return QString::fromUtf8(bench.readAllStandardOutput() + bench.readAllStandardError())
            .trimmed();
    }

    std::size_t tracedLines(const std::string& line) const {
        const std::vector<TracedCall> calls = trace();
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const TracedCall& call) { return call.line == line; }));
    }

    bool sawTheTimeOut() const {
        const std::vector<TracedCall> calls = trace();
        const auto pets = std::count_if(calls.begin(), calls.end(),
                                        [](const TracedCall& c) { return c.name == "WDGPet"; });
        const auto last = std::find_if(calls.rbegin(), calls.rend(), [](const TracedCall& c) {
            return c.call() == runningBitRead;
        });
        return pets == 3 && last != calls.rend() && (std::stoul(last->result) & 1) == 0;
    }

    // The waits of the card that the replay has begun to answer.
    int waitsBegun(int card) const {
        const QString reply = rackCommand({"replay"});
        const QString key = QString(" | %1 waits=").arg(card);
        const qsizetype at = reply.indexOf(key);
        return at < 0 ? -1 : reply.mid(at + key.size()).section('/', 0, 0).toInt();
    }

    // Until the card has a wait pending: asked of the rack when recording; when replaying,
    // until the replay has begun that many of its waits (it answers them by itself, so it
    // may be past it already).
    bool waitPending(int card, bool recording, int waits) const {
        return waitUntil(
            [&] {
                if (recording)
                    return rackCommand({"state", QString::number(card)})
                        .contains("pending=cos_wait");
                return waitsBegun(card) >= waits;
            },
            stepBound);
    }

    void step(const std::function<bool()>& done, const std::string& what,
              ProgramUnderTest& program) const {
        ASSERT_TRUE(waitUntil(done, stepBound)) << what << "\n"
                                                << program.standardError().toStdString();
    }

    std::string logShown(ProgramUnderTest& program) const {
        return program.copyAllTextAt(windowpoints::logView).value_or("(no text copied)");
    }

    // The same clicks in both runs; when recording, the control channel makes the cards do
    // what the replay then answers from the recording.
    void runScript(ProgramUnderTest& program, bool recording, RunSeen& run) const {
        ASSERT_TRUE(program.waitForWindow(windowTitle, programStartBound))
            << "no window came up\n"
            << program.standardError().toStdString();
        program.focusWindow();

        // Card 0, selected at start: three interrupts, then a driver failure.
        program.clickAt(windowpoints::genericButton);
        if (recording) {
            ASSERT_EQ(rackCommand({"irq", "0", "3"}), "ok taken=3");
            ASSERT_TRUE(rackCommand({"fail", "0", "31"}).startsWith("ok"));
        }
        step([&] { return tracedLines("WaitForIRQ(0) = 0 last_error=31") == 1; },
             "the generic worker did not end with the driver failure", program);

        // Card 1: two changes of its inputs, then the abort.
        ASSERT_TRUE(program.selectListEntry(windowpoints::cardList, cosEntry));
        program.clickAt(windowpoints::cosButton);
        ASSERT_TRUE(waitPending(1, recording, 1));
        if (recording) {
            ASSERT_EQ(rackCommand({"inputs", "1", "01", "02", "03"}), "ok");
        }
        ASSERT_TRUE(waitPending(1, recording, 2));
        if (recording) {
            ASSERT_EQ(rackCommand({"inputs", "1", "0A", "FF", "3C"}), "ok");
        }
        ASSERT_TRUE(waitPending(1, recording, 3));
        program.clickAt(windowpoints::abortButton);
        step([&] { return tracedLines("COSWaitForIRQ(1, 1) = 0 last_error=995") == 1; },
             "the change-of-state worker did not end with the abort", program);

        // Card 2: temperature, status, and the timing test to its time-out.
        ASSERT_TRUE(program.selectListEntry(windowpoints::cardList, watchdogEntry - cosEntry));
        program.clickAt(windowpoints::tempButton);
        program.clickAt(windowpoints::statusButton);
        program.clickAt(windowpoints::goWatchdogButton);
        step([&] { return sawTheTimeOut(); }, "the timing test did not see the time-out", program);
        step([&] { return logShown(program).find(logmessages::timedOut) != std::string::npos; },
             "the time-out did not reach the log", program);

        run.logs.resize(3);
        run.logs[2] = logShown(program);
        ASSERT_TRUE(program.selectListEntry(windowpoints::cardList, -1));
        run.logs[1] = logShown(program);
        ASSERT_TRUE(program.selectListEntry(windowpoints::cardList, -1));
        run.logs[0] = logShown(program);

        if (!recording) {
            const QString replay = rackCommand({"replay"});
            EXPECT_TRUE(replay.startsWith("ok replay=on") && replay.contains(" divergences=0 |"))
                << replay.toStdString();
        }
        program.requestClose();
        EXPECT_EQ(program.waitForExit(programEndBound), 0) << program.standardError().toStdString();
        for (const TracedCall& call : trace())
            run.trace.push_back(call.line);
        // Lines of the workers and the window come in either order between threads.
        std::sort(run.trace.begin(), run.trace.end());
    }
};

} // namespace

TEST_F(RecordReplayE2eTest, TheReplayedRunShowsAndCallsWhatTheRecordedRunDid) {
    const std::string recordingPath = filePath("field.jsonl");
    RunSeen recorded;
    {
        QProcessEnvironment variables;
        variables.insert("NORVAX_SIM_RACK", QString::fromStdString(writeFile("rack.json", rack)));
        variables.insert("NORVAX_SIM_CONTROL", socketPath());
        variables.insert("NORVAX_SIM_TRACE", QString::fromStdString(tracePath()));
        variables.insert("LD_PRELOAD", QString::fromStdString(recorderPreload(RECORDER_LIBRARY)));
        variables.insert("NORVAX_RECORD_FILE", QString::fromStdString(recordingPath));
        auto program = startProgram(variables);
        ASSERT_NO_FATAL_FAILURE(runScript(*program, true, recorded));
    }
    std::filesystem::rename(tracePath(), filePath("recorded-trace.txt"));

    RunSeen replayed;
    {
        QProcessEnvironment variables;
        variables.insert("NORVAX_SIM_REPLAY", QString::fromStdString(recordingPath));
        variables.insert("NORVAX_SIM_CONTROL", socketPath());
        variables.insert("NORVAX_SIM_TRACE", QString::fromStdString(tracePath()));
        auto program = startProgram(variables);
        ASSERT_NO_FATAL_FAILURE(runScript(*program, false, replayed));
    }

    ASSERT_EQ(replayed.logs.size(), recorded.logs.size());
    for (std::size_t card = 0; card < recorded.logs.size(); ++card)
        EXPECT_EQ(replayed.logs[card], recorded.logs[card]) << "card " << card;
    // What was compared holds what happened: the failure, the abort, the watchdog's course.
    EXPECT_NE(recorded.logs[0].find(logmessages::driverFailureEnd), std::string::npos)
        << recorded.logs[0];
    EXPECT_NE(recorded.logs[1].find(logmessages::abortedEnd), std::string::npos)
        << recorded.logs[1];
    EXPECT_NE(recorded.logs[2].find(logmessages::timedOut), std::string::npos) << recorded.logs[2];
    // Every driver call, with its results and out-values: the interrupts and the data too.
    EXPECT_EQ(replayed.trace, recorded.trace);
    for (const char* line : {"WaitForIRQ(0) = 1", "COSWaitForIRQ(1, 1) = 1 data=010203",
                             "COSWaitForIRQ(1, 1) = 1 data=0AFF3C", "WDGReadTemp(2) = 40.25",
                             "WDGReadStatus(2) = 163"})
        EXPECT_NE(std::find(recorded.trace.begin(), recorded.trace.end(), line),
                  recorded.trace.end())
            << line;
}

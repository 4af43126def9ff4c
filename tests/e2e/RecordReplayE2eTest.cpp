// The real program recorded and replayed. First it runs over a rack file under the recording
// library while the control channel scripts the cards: generic interrupts and a driver
// failure on one card, change-of-state interrupts on another, the watchdog's temperature,
// status, interrupt hand-over and timing test on a third. Then it runs again over the
// recording alone, with the same clicks and no card stimulated. Each card's log and labels as
// a screen reader reads them, and the trace of driver calls, must be the same in both runs;
// the replay must not diverge from its recording.

#include "ScreenReaderTest.h"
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
    std::vector<std::string> logs;   // each card's log view, by card
    std::vector<std::string> labels; // each card's labels at the end, by card
    std::string readings;            // the watchdog card's labels after its two readings
    std::vector<std::string> trace;
};

class RecordReplayE2eTest : public ScreenReaderTest {
protected:
    // The program with the variables, on the accessibility bus.
    void startReadable(QProcessEnvironment variables) {
        const QProcessEnvironment onTheBus = bus->environment();
        for (const QString& name : onTheBus.keys())
            variables.insert(name, onTheBus.value(name));
        program_ = EndToEndTest::startProgram(variables);
    }

    // The selected card and the labels of each group box showing, from top to bottom, as a
    // screen reader reads them: name and text.
    std::string labelsShown() const {
        std::string shown = "card " + comboName() + "\n";
        for (const char* caption : {"Generic", "Change-Of-State", "Watchdog"}) {
            if (!groupShowing(caption))
                continue;
            shown += caption;
            for (const AccessibleObject& label : labelsIn(caption))
                shown += " [" + label.name() + "|" + label.text() + "]";
            shown += "\n";
        }
        return shown;
    }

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
    void runScript(bool recording, RunSeen& run) const {
        ProgramUnderTest& program = *program_;
        ASSERT_TRUE(program.waitForWindow(windowTitle, programStartBound))
            << "no window came up\n"
            << program.standardError().toStdString();
        ASSERT_TRUE(waitUntil([&] { return mainWindow().valid() || !program.running(); },
                              programStartBound) &&
                    mainWindow().valid())
            << "the program is not on the accessibility bus\n"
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

        // Card 2: its next interrupt handed to the driver and the hand-over aborted; then
        // temperature and status, whose labels the next message to its log empties; then the
        // timing test to its time-out.
        ASSERT_TRUE(program.selectListEntry(windowpoints::cardList, watchdogEntry - cosEntry));
        program.clickAt(windowpoints::wdgIrqButton);
        program.clickAt(windowpoints::abortButton);
        program.clickAt(windowpoints::tempButton);
        program.clickAt(windowpoints::statusButton);
        step(
            [&] {
                return !labelText("Watchdog", 0)().empty() && !labelText("Watchdog", 1)().empty();
            },
            "the readings did not reach their labels", program);
        run.readings = labelsShown();
        program.clickAt(windowpoints::goWatchdogButton);
        step([&] { return sawTheTimeOut(); }, "the timing test did not see the time-out", program);
        step([&] { return logShown(program).find(logmessages::timedOut) != std::string::npos; },
             "the time-out did not reach the log", program);

        // Copying the log waits for the selection to have been handled, so the labels read
        // after it are the selected card's.
        run.logs.resize(3);
        run.labels.resize(3);
        run.logs[2] = logShown(program);
        run.labels[2] = labelsShown();
        ASSERT_TRUE(program.selectListEntry(windowpoints::cardList, -1));
        run.logs[1] = logShown(program);
        run.labels[1] = labelsShown();
        ASSERT_TRUE(program.selectListEntry(windowpoints::cardList, -1));
        run.logs[0] = logShown(program);
        run.labels[0] = labelsShown();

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
        startReadable(variables);
        ASSERT_NO_FATAL_FAILURE(runScript(true, recorded));
        program_.reset();
    }
    std::filesystem::rename(tracePath(), filePath("recorded-trace.txt"));

    RunSeen replayed;
    {
        QProcessEnvironment variables;
        variables.insert("NORVAX_SIM_REPLAY", QString::fromStdString(recordingPath));
        variables.insert("NORVAX_SIM_CONTROL", socketPath());
        variables.insert("NORVAX_SIM_TRACE", QString::fromStdString(tracePath()));
        startReadable(variables);
        ASSERT_NO_FATAL_FAILURE(runScript(false, replayed));
        program_.reset();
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
    // The hand-over was still pending when the abort came.
    const std::size_t handedOver = recorded.logs[2].find(logmessages::handlerStarted);
    EXPECT_NE(handedOver, std::string::npos) << recorded.logs[2];
    EXPECT_NE(recorded.logs[2].find(logmessages::aborting, handedOver), std::string::npos)
        << recorded.logs[2];
    // The labels, the watchdog's readings among them, read alike; and they hold the count,
    // the data and the readings that the cards gave.
    ASSERT_EQ(replayed.labels.size(), recorded.labels.size());
    for (std::size_t card = 0; card < recorded.labels.size(); ++card)
        EXPECT_EQ(replayed.labels[card], recorded.labels[card]) << "card " << card;
    EXPECT_EQ(replayed.readings, recorded.readings);
    EXPECT_NE(recorded.labels[0].find("Generic [3 IRQ(s) detected|3 IRQ(s) detected]"),
              std::string::npos)
        << recorded.labels[0];
    EXPECT_NE(recorded.labels[1].find("Change-Of-State [  0A FF 3C|  0A FF 3C]"), std::string::npos)
        << recorded.labels[1];
    EXPECT_NE(recorded.readings.find("Watchdog [40.25|40.25] [A3|A3]"), std::string::npos)
        << recorded.readings;
    // Every driver call, with its results and out-values: the interrupts and the data too.
    EXPECT_EQ(replayed.trace, recorded.trace);
    for (const char* line : {"WaitForIRQ(0) = 1", "COSWaitForIRQ(1, 1) = 1 data=010203",
                             "COSWaitForIRQ(1, 1) = 1 data=0AFF3C", "WDGReadTemp(2) = 40.25",
                             "WDGReadStatus(2) = 163"})
        EXPECT_NE(std::find(recorded.trace.begin(), recorded.trace.end(), line),
                  recorded.trace.end())
            << line;
}

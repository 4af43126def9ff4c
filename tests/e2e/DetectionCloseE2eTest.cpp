// Closing the real program while interrupt workers run: one floods its card and so sits in
// the hand-over to the window most of the time, one waits in the driver, one follows a
// change-of-state card whose inputs keep changing. The program must exit with 0 at once,
// without waiting for them.

#include "EndToEndTest.h"
#include "WindowPoints.h"

#include <QProcess>

namespace {

constexpr const char* detectionRack = R"({
  "cards": [
    {"name": "Flooding counter", "device_id": "0x2F10", "base": "0x300"},
    {"name": "Waiting counter", "device_id": "0x2F10", "base": "0x320"},
    {"name": "Input card 24", "device_id": "0x1A31", "base": "0x2C0", "inputs": "00 00 00",
     "inputs_every_ms": 2}
  ]
})";

class DetectionCloseE2eTest : public EndToEndTest {
protected:
    std::unique_ptr<ProgramUnderTest> startProgram() const {
        QProcessEnvironment variables;
        variables.insert("NORVAX_SIM_RACK",
                         QString::fromStdString(writeFile("rack.json", detectionRack)));
        variables.insert("NORVAX_SIM_CONTROL", socketPath());
        return EndToEndTest::startProgram(variables);
    }

    // One command to the rack's control channel; its reply line.
    QString rackCommand(const QStringList& command) {
        QProcess bench;
        bench.start(NORVAX_BENCH_PROGRAM, QStringList{"--socket", socketPath()} + command);
        if (!bench.waitForFinished(30000))
            return {};
        return QString::fromUtf8(bench.readAllStandardOutput()).trimmed();
    }

    // The taken= count of a card's state reply.
    long long takenOn(int card) {
        const QString reply = rackCommand({"state", QString::number(card)});
        const qsizetype at = reply.indexOf(" taken=");
        return at < 0 ? -1 : reply.mid(at + 7).section(' ', 0, 0).toLongLong();
    }

    QString socketPath() const { return files_.filePath("control.sock"); }
};

} // namespace

TEST_F(DetectionCloseE2eTest, ClosingWhileWorkersRunExitsWithZeroAtOnce) {
    auto program = startProgram();
    ASSERT_TRUE(program->waitForWindow(windowTitle)) << program->standardError().toStdString();
    ASSERT_TRUE(rackCommand({"flood", "0", "on"}).startsWith("ok"));

    program->focusWindow();
    program->clickAt(windowpoints::genericButton); // card 0, selected at start
    // The next card, chosen from the keyboard in the list, which the button took the focus
    // from.
    ASSERT_TRUE(program->selectListEntry(windowpoints::cardList, 1));
    program->clickAt(windowpoints::genericButton); // card 1
    ASSERT_TRUE(program->selectListEntry(windowpoints::cardList, 1));
    program->clickAt(windowpoints::cosButton); // card 2

    ASSERT_TRUE(waitUntil([&] {
        return takenOn(0) > 1000 && takenOn(2) > 10 &&
               rackCommand({"state", "1"}).contains("pending=wait");
    })) << rackCommand({"state", "0"}).toStdString()
        << "\n"
        << rackCommand({"state", "1"}).toStdString() << "\n"
        << rackCommand({"state", "2"}).toStdString() << "\n"
        << program->standardError().toStdString();

    program->requestClose();
    EXPECT_EQ(program->waitForExit(std::chrono::seconds(30)), 0)
        << program->standardError().toStdString();
}

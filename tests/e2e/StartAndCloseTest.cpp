// The real program from start to exit: its window on a private X display, its driver calls
// at start-up and close, and its exit code.

#include "EndToEndTest.h"
#include "WindowPoints.h"

namespace {

// Cards: 0 generic, 1 change-of-state, 2 and 3 watchdog, 4 one whose query fails.
constexpr const char* mixedRack = R"({
  "cards": [
    {"name": "Counter card", "device_id": "0x2F10", "base": "0x300"},
    {"name": "Input card 24", "device_id": "0x1A31", "base": "0x2C0", "inputs": "00 00 00"},
    {"name": "Watchdog card", "device_id": "0x3B20", "base": "0x340"},
    {"name": "Second watchdog", "device_id": "0x3B11", "base": "0x360"},
    {"name": "Broken card", "device_id": "0x3B10", "base": "0x380", "query_fails": true}
  ]
})";

class StartAndCloseTest : public EndToEndTest {
protected:
    std::unique_ptr<ProgramUnderTest> startProgram(const std::string& rackFile) const {
        QProcessEnvironment variables;
        variables.insert("NORVAX_SIM_RACK", QString::fromStdString(rackFile));
        variables.insert("NORVAX_SIM_TRACE", QString::fromStdString(tracePath()));
        return EndToEndTest::startProgram(variables);
    }
};

} // namespace

TEST_F(StartAndCloseTest, WindowComesUpAndTheCloseRequestEndsTheProgram) {
    auto program = startProgram(writeFile("rack.json", mixedRack));
    ASSERT_TRUE(program->waitForWindow(windowTitle)) << program->standardError().toStdString();
    EXPECT_EQ(program->windowTitle(), windowTitle);
    EXPECT_EQ(program->windowSize(), QSize(600, 385));
    // Centred on the 1024 x 768 screen, to the pixel that rounding leaves; no window manager
    // moves it.
    const QPoint position = program->windowPosition();
    EXPECT_NEAR(position.x() + 600 / 2.0, 1024 / 2.0, 1.0);
    EXPECT_NEAR(position.y() + 385 / 2.0, 768 / 2.0, 1.0);

    program->requestClose();
    EXPECT_EQ(program->waitForExit(), 0) << program->standardError().toStdString();

    EXPECT_EQ(
        callsNamed(trace(), {"GetNumCards", "QueryCardInfo", "WDGInit", "AbortRequest"}),
        std::vector<std::string>({"GetNumCards()", "QueryCardInfo(0, 256)", "QueryCardInfo(1, 256)",
                                  "QueryCardInfo(2, 256)", "WDGInit(2)", "QueryCardInfo(3, 256)",
                                  "WDGInit(3)", "QueryCardInfo(4, 256)",
                                  // the close query
                                  "GetNumCards()", "AbortRequest(0)", "AbortRequest(1)",
                                  "AbortRequest(2)", "AbortRequest(3)", "AbortRequest(4)"}));
}

TEST_F(StartAndCloseTest, ShowingACardChosenFromTheListWritesItsRefreshPort) {
    auto program = startProgram(writeFile("rack.json", mixedRack));
    ASSERT_TRUE(program->waitForWindow(windowTitle)) << program->standardError().toStdString();

    // Card 1, the change-of-state card, picked from the keyboard after a click into the list;
    // showing it writes its refresh port, base 0x2C0 + 0x0B = 715.
    program->focusWindow();
    ASSERT_TRUE(program->selectListEntry(windowpoints::cardList, 1));
    // Closing comes after the choice in the program's event queue.
    program->requestClose();
    ASSERT_EQ(program->waitForExit(), 0) << program->standardError().toStdString();

    EXPECT_EQ(callsNamed(trace(), {"OutPortB"}), std::vector<std::string>({"OutPortB(715, 0)"}));
}

TEST_F(StartAndCloseTest, BadRackFileEndsTheProgramWithOneLineOnStandardError) {
    auto program = startProgram(writeFile("rack.json", "{\"cards\": [ {\"name\": }"));
    ASSERT_EQ(program->waitForExit(), 2);
    const QByteArray error = program->standardError();
    EXPECT_FALSE(error.trimmed().isEmpty());
    EXPECT_TRUE(error.endsWith('\n'));
    EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
}

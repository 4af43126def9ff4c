// What a screen reader user hears of the program, journey by journey: the tree that AT-SPI
// gives of the real window, read after each step a user takes with the mouse and keyboard
// and each thing the rack does.

#include "ScreenReaderTest.h"
#include "WindowPoints.h"

#include <X11/keysym.h>

namespace {

using namespace windowpoints;

// Cards: 0 generic, 1 change-of-state, 2 watchdog.
constexpr const char* mixedRack = R"({
  "cards": [
    {"name": "Counter card", "device_id": "0x2F10", "base": "0x300"},
    {"name": "Input card 24", "device_id": "0x1A31", "base": "0x2C0", "inputs": "00 00 00"},
    {"name": "Watchdog card", "device_id": "0x3B20", "base": "0x340", "temperature": 40.0,
     "status": "0xA3"}
  ]
})";

// Compared with the whole log, so the wording and the closing blank line must match exactly.
const std::string genericIntroduction =
    "NORVAX provides generic IRQ-handling functions for all cards.\n\n"
    "Click \"Detect Generic IRQs\" to handle IRQs for the card selected above.\n\n";

const std::string cosIntroduction =
    "NORVAX provides generic IRQ-handling functions for all cards and special IRQ-handling "
    "functions for COS cards like this one.\n\n"
    "Click \"Detect Generic IRQs\" to handle IRQs generically for the card selected above, or "
    "\"Detect COS IRQs\" to handle IRQs for the card selected above by updating COS data.\n\n";

// Starts each journey with the three-card rack, the first card selected and the keyboard focus on
// the window.
class ScreenReaderJourney : public ScreenReaderTest {
protected:
    void SetUp() override {
        ScreenReaderTest::SetUp();
        startProgram(mixedRack);
        // A fatal assertion inside startProgram only leaves that function. This check stops the
        // set-up before program_ is used, and GoogleTest then skips the test body.
        ASSERT_FALSE(HasFatalFailure());
        program_->focusWindow();
    }

    // Waits until the rack's state of card holds what.
    bool rackStateHolds(int card, const std::string& what) {
        // Asks the rack over and over until its reply contains the text; false when waitUntil
        // gives up. Tests use it to make sure a worker is really waiting before they stimulate its
        // card.
        return waitUntil([&] {
            return rackCommand("state " + std::to_string(card)).find(what) != std::string::npos;
        });
    }
};

} // namespace

TEST_F(ScreenReaderJourney, StartUpShowsTheFirstCardAndTheListChoosesAnother) {
    // The list: its entries, the first one selected.
    const AccessibleObject cards = list();
    ASSERT_TRUE(cards.valid()) << mainWindow().describe();
    // An entry is the card's name followed by its base address in hexadecimal without the prefix:
    // base 0x300 reads as [300].
    EXPECT_EQ(cards.name(), "Counter card[300]");
    std::vector<std::string> entries;
    for (const AccessibleObject& item :
         cards.findAll([](const AccessibleObject& o) { return o.roleName() == "list item"; }))
        entries.push_back(item.name());
    EXPECT_EQ(entries, (std::vector<std::string>{"Counter card[300]", "Input card 24[2C0]",
                                                 "Watchdog card[340]"}));
    EXPECT_TRUE(cards.has(ATSPI_STATE_ENABLED));
    EXPECT_TRUE(cards.has(ATSPI_STATE_SHOWING));

    // The generic card's view: its log, its group, the count label empty.
    EXPECT_EQ(logText(), genericIntroduction);
    EXPECT_TRUE(groupShowing("Generic"));
    EXPECT_FALSE(groupShowing("Change-Of-State"));
    EXPECT_FALSE(groupShowing("Watchdog"));
    // labelName and labelText return a function that reads the label. The trailing call reads it
    // once, now; readsSoon is given the function itself so that it can read again until the text
    // matches.
    EXPECT_EQ(labelName("Generic", 0)(), "");
    EXPECT_EQ(labelText("Generic", 0)(), "");
    const AccessibleObject detect = control("push button", "Detect Generic IRQs");
    EXPECT_TRUE(detect.has(ATSPI_STATE_SHOWING));
    EXPECT_TRUE(detect.has(ATSPI_STATE_ENABLED));
    EXPECT_TRUE(control("radio button", "\"Soft\" Restart").has(ATSPI_STATE_CHECKED));

    // The change-of-state card, chosen from the keyboard.
    ASSERT_TRUE(program_->selectListEntry(cardList, 1));
    // selectListEntry returns once the keys are sent, so the first checks after it have to poll.
    EXPECT_TRUE(readsSoon([&] { return comboName(); }, "Input card 24[2C0]"));
    // The yes or no is turned into a word because readsSoon compares text.
    EXPECT_TRUE(
        readsSoon([&] { return groupShowing("Change-Of-State") ? "shown" : "hidden"; }, "shown"));
    // The generic group stays for this card, as generic detection works on all cards.
    EXPECT_TRUE(groupShowing("Generic"));
    EXPECT_FALSE(groupShowing("Watchdog"));
    // The two leading spaces are part of the label's text; the bytes are the inputs given in the
    // rack.
    EXPECT_TRUE(readsSoon(labelText("Change-Of-State", 0), "  00 00 00"));
    EXPECT_EQ(labelName("Change-Of-State", 0)(), "  00 00 00");
    EXPECT_TRUE(readsSoon([&] { return logText(); }, cosIntroduction));
}

TEST_F(ScreenReaderJourney, GenericDetectionCountsAloudAndEndsWithTheAbort) {
    program_->clickAt(genericButton);
    // The click only starts the detection. Interrupts are raised once the rack reports the wait as
    // pending.
    ASSERT_TRUE(rackStateHolds(0, "pending=wait"));
    // rfind with position 0 tests whether the reply starts with "ok", whatever follows it.
    ASSERT_EQ(rackCommand("irq 0 3").rfind("ok", 0), 0u);
    EXPECT_TRUE(readsSoon(labelText("Generic", 0), "3 IRQ(s) detected"));
    EXPECT_EQ(labelName("Generic", 0)(), "3 IRQ(s) detected");
    // The count adds up over the whole detection: 3 + 247 = 250.
    ASSERT_EQ(rackCommand("irq 0 247").rfind("ok", 0), 0u);
    EXPECT_TRUE(readsSoon(labelText("Generic", 0), "250 IRQ(s) detected"));
    EXPECT_EQ(labelName("Generic", 0)(), "250 IRQ(s) detected");

    program_->clickAt(abortButton);
    const std::string end = "Aborting IRQ detection...\n\nIRQ request aborted.\n\n";
    EXPECT_TRUE(readsSoon(
        [&] {
            const std::string log = logText();
            // Only the end of the log is compared. A log still shorter than that is returned
            // whole, since the unsigned subtraction would wrap round and make substr throw.
            return log.size() >= end.size() ? log.substr(log.size() - end.size()) : log;
        },
        end));
    // The abort ends the counting but leaves the last count on the label.
    EXPECT_EQ(labelText("Generic", 0)(), "250 IRQ(s) detected");
}

TEST_F(ScreenReaderJourney, ChangeOfStateDataReadsAsTheViewShowsIt) {
    ASSERT_TRUE(program_->selectListEntry(cardList, 1));
    // Seeing the initial data first shows that the card's view is up before the button is clicked,
    // and that the later text is a change.
    ASSERT_TRUE(readsSoon(labelText("Change-Of-State", 0), "  00 00 00"));
    program_->clickAt(cosButton);
    ASSERT_TRUE(rackStateHolds(1, "pending=cos_wait"));
    ASSERT_EQ(rackCommand("inputs 1 0A FF 3C").rfind("ok", 0), 0u);
    EXPECT_TRUE(readsSoon(labelText("Change-Of-State", 0), "  0A FF 3C"));
    EXPECT_EQ(labelName("Change-Of-State", 0)(), "  0A FF 3C");
}

TEST_F(ScreenReaderJourney, WatchdogReadingsReadAndGoWithTheNextSelection) {
    // Two steps down from the first card lead to the watchdog.
    ASSERT_TRUE(program_->selectListEntry(cardList, 2));
    ASSERT_TRUE(readsSoon([&] { return groupShowing("Watchdog") ? "shown" : "hidden"; }, "shown"));
    // The temperature label is the upper one, under "Read Temp"; the status label under
    // "Read Status".
    EXPECT_EQ(labelText("Watchdog", 0)(), "");
    EXPECT_EQ(labelText("Watchdog", 1)(), "");
    program_->clickAt(tempButton);
    // The rack's 40.0 reads without a fraction, and its status 0xA3 below reads as hexadecimal
    // without the prefix.
    EXPECT_TRUE(readsSoon(labelText("Watchdog", 0), "40"));
    program_->clickAt(statusButton);
    EXPECT_TRUE(readsSoon(labelText("Watchdog", 1), "A3"));
    EXPECT_EQ(labelName("Watchdog", 0)(), "40");
    EXPECT_EQ(labelName("Watchdog", 1)(), "A3");

    // Two steps up lead back to the first card.
    ASSERT_TRUE(program_->selectListEntry(cardList, -2));
    EXPECT_TRUE(readsSoon([&] { return comboName(); }, "Counter card[300]"));
    // The labels stay in the tree while their group is hidden, so they can still be read and must
    // have been emptied, not just hidden.
    EXPECT_TRUE(readsSoon(labelText("Watchdog", 0), ""));
    EXPECT_TRUE(readsSoon(labelText("Watchdog", 1), ""));
    EXPECT_EQ(labelName("Watchdog", 0)(), "");
    EXPECT_EQ(labelName("Watchdog", 1)(), "");
    EXPECT_FALSE(groupShowing("Watchdog"));
}

// Uses the base fixture, because the journey fixture's SetUp would already have started the
// program with the three-card rack.
TEST_F(ScreenReaderTest, WithoutCardsTheWarningReadsAndTheWindowIsReduced) {
    startProgram(R"({"port_driver": false, "cards": []})", /*waitForWindow=*/false);
    ASSERT_FALSE(HasFatalFailure());
    // The box comes before the window.
    AccessibleObject box;
    // Polls the application's top-level windows, as the program may not be on the bus yet; box is
    // still invalid if none matched in time.
    ASSERT_TRUE(waitUntil([&] {
        for (AccessibleObject& window : application().children())
            if (window.name() == "Warning")
                box = window;
        return box.valid();
    })) << application().describe();
    EXPECT_TRUE(box.roleName() == "alert" || box.roleName() == "dialog") << box.roleName();
    // Found by a part of its text and compared in full below, so a wrong wording shows up as a
    // difference rather than as a missing label.
    const AccessibleObject message = box.find([](const AccessibleObject& o) {
        return o.roleName() == "label" && o.name().find("OSKELNT") != std::string::npos;
    });
    ASSERT_TRUE(message.valid()) << box.describe();
    EXPECT_EQ(message.name(), "OSKELNT.SYS not detected. Please copy OSKELNT.SYS into "
                              "[NT]/system32/drivers and re-run this sample.");
    EXPECT_TRUE(box.find("push button", "OK").valid()) << box.describe();

    // This makes the box the window that focusWindow works on, so Return reaches its button. The
    // second wait then moves on to the main window.
    ASSERT_TRUE(program_->waitForWindow("Warning"));
    program_->focusWindow();
    program_->pressKey(XK_Return);
    ASSERT_TRUE(program_->waitForWindow(windowTitle)) << application().describe();

    // The first 15 characters are exactly this sentence; the rest of the log is not checked here.
    EXPECT_TRUE(readsSoon([&] { return logText().substr(0, 15); }, "No cards found."));
    EXPECT_TRUE(list().has(ATSPI_STATE_ENABLED));
    EXPECT_TRUE(logView().has(ATSPI_STATE_ENABLED));
    for (const char* caption : {"Generic", "Change-Of-State", "Watchdog"}) {
        SCOPED_TRACE(caption);
        const AccessibleObject box = group(caption);
        ASSERT_TRUE(box.valid()) << mainWindow().describe();
        // The hidden group is still in the tree, which is why it can be valid and not showing at
        // once.
        EXPECT_FALSE(box.has(ATSPI_STATE_SHOWING));
        const std::vector<AccessibleObject> controls = box.children();
        // Without this check an empty group would pass the loop below with nothing tested.
        EXPECT_FALSE(controls.empty());
        for (const AccessibleObject& control : controls)
            EXPECT_FALSE(control.has(ATSPI_STATE_ENABLED)) << control.describe();
    }
}

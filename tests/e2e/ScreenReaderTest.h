#pragma once
// End-to-end tests that read the real program as a screen reader does, through the AT-SPI
// tree on the accessibility bus that the tests' main started: the program runs with Qt's
// accessibility switched on, and each question goes to it through libatspi.

#include "AtspiClient.h"
#include "ControlClient.h"
#include "EndToEndTest.h"
#include "harness/AccessibilityBus.h"

#include <QProcessEnvironment>
#include <functional>
#include <memory>
#include <string>

class ScreenReaderTest : public EndToEndTest {
public:
    // Set by the main before the tests run.
    static inline AccessibilityBus* bus = nullptr;

protected:
    // The program over the rack file's text, with the rack's control channel open, up to its
    // window (or, when a box comes first, its application) on the accessibility bus.
    void startProgram(const std::string& rack, bool waitForWindow = true);

    // The program's application and its main window in the tree.
    AccessibleObject application() const;
    AccessibleObject mainWindow() const;
    // The first object with this role and name in the main window; invalid if none.
    AccessibleObject control(const std::string& roleName, const std::string& name) const;
    // The group box with this caption, and its labels from top to bottom.
    AccessibleObject group(const std::string& caption) const;
    std::vector<AccessibleObject> labelsIn(const std::string& caption) const;

    // The window's one list, one text view, and whether a group box shows.
    AccessibleObject list() const;
    AccessibleObject logView() const;
    // The list's name, which is its selected entry, and the log view's text.
    std::string comboName() const { return list().name(); }
    std::string logText() const { return logView().text(); }
    bool groupShowing(const std::string& caption) const {
        return group(caption).has(ATSPI_STATE_SHOWING);
    }
    // Readings of the index-th label from the top in a group box: its text and its name.
    std::function<std::string()> labelText(const std::string& caption, std::size_t index) const;
    std::function<std::string()> labelName(const std::string& caption, std::size_t index) const;
    // Waits until read() gives expected; on failure, what it gave last and the tree.
    ::testing::AssertionResult readsSoon(const std::function<std::string()>& read,
                                         const std::string& expected) const;

    // One command to the rack's control channel; its reply.
    std::string rackCommand(const std::string& command);

    std::unique_ptr<ProgramUnderTest> program_;
    std::unique_ptr<ControlClient> rack_;
};

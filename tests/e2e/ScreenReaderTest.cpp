/*
 * Starts the program on a given rack and reads its controls back through the accessibility tree.
 * startProgram has to come first, because a lookup goes from the program's process id to its
 * application, then to the main window and down to the control. Found objects are not kept: a
 * lookup walks the tree again, so polling sees the program's present state.
 */
#include "ScreenReaderTest.h"

#include <algorithm>

void ScreenReaderTest::startProgram(const std::string& rack, bool waitForWindow) {
    QProcessEnvironment variables = bus->environment();
    variables.insert("NORVAX_SIM_RACK", QString::fromStdString(writeFile("rack.json", rack)));
    variables.insert("NORVAX_SIM_CONTROL", QString::fromStdString(filePath("control.sock")));
    program_ = EndToEndTest::startProgram(variables);
    const auto onTheBus = [&] {
        return waitForWindow ? mainWindow().valid() : application().valid();
    };
    // A failed assertion here or below leaves only this function, with rack_ not set, so a caller
    // has to check for a fatal failure before it sends a rack command.
    if (waitForWindow) {
        ASSERT_TRUE(program_->waitForWindow(windowTitle))
            << program_->standardError().toStdString();
    }
    // The program's exit also ends the wait, so a crash need not use up the whole time; the second
    // onTheBus() tells the two endings apart.
    ASSERT_TRUE(waitUntil([&] { return onTheBus() || !program_->running(); }) && onTheBus())
        << "the program is not on the accessibility bus; its tree:\n"
        << application().describe() << "the desktop:\n"
        << AccessibleObject(atspi_get_desktop(0)).describe()
        << program_->standardError().toStdString();
    rack_ = std::make_unique<ControlClient>(filePath("control.sock"), std::chrono::seconds(60));
}

AccessibleObject ScreenReaderTest::application() const {
    return applicationOf(program_->processId());
}

AccessibleObject ScreenReaderTest::mainWindow() const {
    for (AccessibleObject& window : application().children())
        if (window.roleName() == "frame" && window.name() == windowTitle)
            return window;
    return {};
}

AccessibleObject ScreenReaderTest::control(const std::string& roleName,
                                           const std::string& name) const {
    return mainWindow().find(roleName, name);
}

AccessibleObject ScreenReaderTest::group(const std::string& caption) const {
    return control("panel", caption);
}

std::vector<AccessibleObject> ScreenReaderTest::labelsIn(const std::string& caption) const {
    std::vector<AccessibleObject> labels = group(caption).findAll(
        [](const AccessibleObject& object) { return object.roleName() == "label"; });
    // An index means a position on screen only after this sort. Labels at the same height come in
    // no fixed order.
    std::sort(labels.begin(), labels.end(),
              [](const auto& a, const auto& b) { return a.extents().y < b.extents().y; });
    return labels;
}

AccessibleObject ScreenReaderTest::list() const {
    return mainWindow().find([](const AccessibleObject& o) { return o.roleName() == "combo box"; });
}

AccessibleObject ScreenReaderTest::logView() const {
    return mainWindow().find([](const AccessibleObject& o) { return o.roleName() == "text"; });
}

std::function<std::string()> ScreenReaderTest::labelText(const std::string& caption,
                                                         std::size_t index) const {
    // The caption is copied because the reading is called after this function has returned; it
    // also holds this, so it must not outlive the fixture.
    return [this, caption, index] {
        const std::vector<AccessibleObject> labels = labelsIn(caption);
        return index < labels.size() ? labels[index].text() : "<no such label>";
    };
}

std::function<std::string()> ScreenReaderTest::labelName(const std::string& caption,
                                                         std::size_t index) const {
    return [this, caption, index] {
        const std::vector<AccessibleObject> labels = labelsIn(caption);
        return index < labels.size() ? labels[index].name() : "<no such label>";
    };
}

::testing::AssertionResult ScreenReaderTest::readsSoon(const std::function<std::string()>& read,
                                                       const std::string& expected) const {
    if (waitUntil([&] { return read() == expected || !program_->running(); }) && read() == expected)
        return ::testing::AssertionSuccess();
    // read() runs once more here, so the text reported can be newer than the one that failed the
    // comparison.
    return ::testing::AssertionFailure()
           << "reads \"" << read() << "\", not \"" << expected << "\"; the window:\n"
           << mainWindow().describe();
}

std::string ScreenReaderTest::rackCommand(const std::string& command) {
    return rack_->send(command);
}

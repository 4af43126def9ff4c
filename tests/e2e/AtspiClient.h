#pragma once
// The window as a screen reader reads it: accessible objects from the AT-SPI tree of a
// program, through libatspi, with their role, name, text, states and place. Nothing is
// cached: every question goes to the program, so an answer is what it shows at that moment.

#include <atspi/atspi.h>
#include <functional>
#include <string>
#include <vector>

class AccessibleObject {
public:
    AccessibleObject() = default;
    explicit AccessibleObject(AtspiAccessible* owned); // takes over the reference
    AccessibleObject(const AccessibleObject& other);
    AccessibleObject& operator=(AccessibleObject other);
    ~AccessibleObject();

    bool valid() const { return object_ != nullptr; }
    std::string name() const;
    std::string roleName() const; // AT-SPI's words: "push button", "label", ...
    // The whole text of its text interface; empty without one.
    std::string text() const;
    bool hasText() const;
    bool has(AtspiStateType state) const;
    // Left, top, width, height on the screen.
    struct Extents {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Extents extents() const;
    std::vector<AccessibleObject> children() const;

    // The first object below this one, depth first, for which match holds; invalid if none.
    AccessibleObject find(const std::function<bool(const AccessibleObject&)>& match) const;
    std::vector<AccessibleObject>
    findAll(const std::function<bool(const AccessibleObject&)>& match) const;
    // The first with this role and name.
    AccessibleObject find(const std::string& roleName, const std::string& name) const;

    // This object and those below it, one a line, indented by depth: role, name, text, and
    // the states showing, enabled, checked, selected, focused; for failure messages.
    std::string describe(int depth = 0) const;

    AtspiAccessible* raw() const { return object_; }

private:
    AtspiAccessible* object_ = nullptr;
};

// Connects to the accessibility bus, which libatspi asks the session bus for, once per
// process, and tells libatspi to cache nothing.
void connectToAccessibilityBus();
// The application of process pid on the desktop; invalid while it has not registered.
AccessibleObject applicationOf(long pid);

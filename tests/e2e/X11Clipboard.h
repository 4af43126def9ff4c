#pragma once
// The clipboard as another program on the display reads it: what a user would paste after
// copying from one of the program's controls.

#include <X11/Xlib.h>
#include <chrono>
#include <optional>
#include <string>

namespace x11clipboard {

// A small window of the test's own that asks for and receives the clipboard's text.
class ClipboardReader {
public:
    explicit ClipboardReader(Display* display);
    ~ClipboardReader();
    ClipboardReader(const ClipboardReader&) = delete;
    ClipboardReader& operator=(const ClipboardReader&) = delete;

    // Takes the clipboard, so that text found there later was put there after this call.
    void takeClipboard();
    // Waits until another client owns the clipboard and returns its text as UTF-8; nothing
    // when no one else took the clipboard in time or the owner gave no text.
    std::optional<std::string> awaitTextOfNewOwner(std::chrono::milliseconds timeout);

private:
    Display* display_;
    Window window_;
};

} // namespace x11clipboard

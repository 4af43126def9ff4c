#pragma once
// A program started as a user starts it, on an X display without a window manager, and
// watched from outside: the time from its start to its top-level window being mapped (the
// moment it appears on the screen) and to its first drawing showing, and its peak resident
// memory once it has been closed the way a window manager closes a window. Nothing in the
// program is changed for this.

#include <string>
#include <vector>

struct _XDisplay; // Xlib's Display; its macros stay out of the benchmarks

struct WindowProcessRun {
    double msToWindowMapped = 0;
    double msToWindowDrawn = 0; // something other than black in its top-left corner
    long peakResidentKb = 0;    // the ended process's ru_maxrss
    int exitCode = -1;          // -1 when it did not end normally
};

struct WindowProcessOptions {
    std::string program;
    // NAME=value, added to this process's environment (DISPLAY is set by the probe and
    // QT_QPA_PLATFORM removed, so the program uses the display).
    std::vector<std::string> environment;
    // How long the window stays up after it was drawn, before the close request.
    int shownMsBeforeClose = 0;
};

class WindowProcessProbe {
public:
    // displayName as for DISPLAY, such as ":12"; throws std::runtime_error when it cannot
    // be opened.
    explicit WindowProcessProbe(const std::string& displayName);
    ~WindowProcessProbe();
    WindowProcessProbe(const WindowProcessProbe&) = delete;
    WindowProcessProbe& operator=(const WindowProcessProbe&) = delete;

    // Starts the program, waits for its window, closes it and waits for the program to end.
    // Throws std::runtime_error when the program ends without a window, shows none within a
    // minute or does not end within a minute of the close request (it is then killed).
    WindowProcessRun run(const WindowProcessOptions& options);

private:
    _XDisplay* display_ = nullptr;
    std::string displayName_;
};

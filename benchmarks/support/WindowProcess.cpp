/*
 * Starts a program on an X display, times its window from outside and closes it again. run builds
 * the child's arguments and environment, spawns it and then polls in three stages: for the map
 * event, for the first drawing and for the exit. Each stage also asks ended whether the process is
 * gone, and kills the child once a deadline has passed. The probe's one display connection brings
 * the map events and carries the close request, so the runs of a probe must follow one another.
 */
#include "WindowProcess.h"

#include "harness/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using x11windows::hasDrawn;
using x11windows::processOf;
using x11windows::sendCloseRequest;

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(60);

std::string nameOf(const std::string& assignment) {
    return assignment.substr(0, assignment.find('='));
}

// Inherited entries that share a name with an added one are left out rather than kept beside it,
// since a lookup by name could find the old one first. With "A=1" in added, an inherited "A=0" is
// dropped and "A=1" goes in at the end.
std::vector<std::string> childEnvironment(const std::string& displayName,
                                          const std::vector<std::string>& added) {
    std::vector<std::string> replaced = {"DISPLAY", "QT_QPA_PLATFORM"};
    for (const std::string& assignment : added)
        replaced.push_back(nameOf(assignment));
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string assignment = *entry;
        if (std::find(replaced.begin(), replaced.end(), nameOf(assignment)) == replaced.end())
            environment.push_back(assignment);
    }
    environment.push_back("DISPLAY=" + displayName);
    environment.insert(environment.end(), added.begin(), added.end());
    return environment;
}

// The pointers lead into the strings themselves, so the vector must outlive their use and stay
// unchanged meanwhile. The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Waits up to timeout for the next X event; false when none came.
bool nextEvent(Display* display, XEvent& event, std::chrono::milliseconds timeout) {
    // Events that Xlib has already read sit in its own queue, where poll on the socket would not
    // see them, so the queue is asked first.
    if (XPending(display) == 0) {
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        // Bytes on the socket need not make up an event. Without the second XPending, XNextEvent
        // could block past the timeout.
        if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0 || XPending(display) == 0)
            return false;
    }
    XNextEvent(display, &event);
    return true;
}

// Does not block: wait4 gives 0 while the child still runs. Once this returns true the child has
// been reaped, so its pid must not be waited for or killed again.
bool ended(pid_t pid, int& status, rusage& usage) {
    return wait4(pid, &status, WNOHANG, &usage) == pid;
}

} // namespace

WindowProcessProbe::WindowProcessProbe(const std::string& displayName)
    : display_(XOpenDisplay(displayName.c_str()))
    , displayName_(displayName) {
    if (!display_)
        throw std::runtime_error("cannot open the X display " + displayName);
    // Without a window manager every top-level window is a child of the root, so its
    // mapping shows up here.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
}

WindowProcessProbe::~WindowProcessProbe() {
    XCloseDisplay(display_);
}

WindowProcessRun WindowProcessProbe::run(const WindowProcessOptions& options) {
    std::vector<std::string> arguments = {options.program};
    std::vector<std::string> environment = childEnvironment(displayName_, options.environment);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    XSync(display_, True); // forget the windows of earlier runs

    pid_t pid = 0;
    const Clock::time_point started = Clock::now();
    if (posix_spawn(&pid, options.program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + options.program);

    WindowProcessRun result;
    int status = 0;
    rusage usage{};
    Window window = 0;
    // Mapping and drawing share this deadline: a window mapped after 50 seconds has 10 left to
    // draw.
    const Clock::time_point mapDeadline = started + patience;
    while (window == 0) {
        if (ended(pid, status, usage))
            throw std::runtime_error(options.program + " ended without showing a window");
        if (Clock::now() > mapDeadline) {
            kill(pid, SIGKILL);
            // Collects the killed child, so that no zombie stays behind.
            waitpid(pid, &status, 0);
            throw std::runtime_error(options.program + " showed no window within a minute");
        }
        XEvent event;
        // The short timeout brings the loop back to its exit and deadline checks even when no
        // event comes. Override-redirect windows, such as menus and tooltips, do not count as the
        // program's window.
        if (!nextEvent(display_, event, std::chrono::milliseconds(5)) || event.type != MapNotify ||
            event.xmap.override_redirect)
            continue;
        // Read before the window's process is looked up, so that the lookup does not count as
        // mapping time.
        const Clock::time_point mapped = Clock::now();
        if (processOf(display_, event.xmap.window) != static_cast<long>(pid))
            continue;
        window = event.xmap.window;
        result.msToWindowMapped =
            std::chrono::duration<double, std::milli>(mapped - started).count();
    }
    // Looked at every half millisecond: often enough to time it, seldom enough not to hold
    // up the server that draws it.
    while (!hasDrawn(display_, window)) {
        if (ended(pid, status, usage))
            throw std::runtime_error(options.program + " ended before drawing its window");
        if (Clock::now() > mapDeadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            throw std::runtime_error(options.program + " did not draw its window in a minute");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    result.msToWindowDrawn =
        std::chrono::duration<double, std::milli>(Clock::now() - started).count();

    std::this_thread::sleep_for(std::chrono::milliseconds(options.shownMsBeforeClose));
    sendCloseRequest(display_, window);
    // A fresh minute from the close request, so the time the window was kept up does not use it
    // up.
    const Clock::time_point exitDeadline = Clock::now() + patience;
    while (!ended(pid, status, usage)) {
        if (Clock::now() > exitDeadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            throw std::runtime_error(options.program + " did not end after the close request");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // usage was filled by the wait4 call that reaped this child, so earlier runs do not show in
    // the peak.
    result.peakResidentKb = usage.ru_maxrss;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

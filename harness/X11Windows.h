#pragma once
// What the end-to-end tests and the benchmarks ask of a program's top-level windows through
// the X server, as a window manager would: whose window it is, its title, whether it has
// drawn, and the close request.

#include <X11/Xlib.h>
#include <optional>
#include <string>

namespace x11windows {

// The window's owner by _NET_WM_PID.
std::optional<long> processOf(Display* display, Window window);
// The title as a window manager reads it: _NET_WM_NAME, else WM_NAME.
std::string titleOf(Display* display, Window window);
// Whether anything but the unpainted black of a new window shows in its top-left corner.
bool hasDrawn(Display* display, Window window);
// The close request of a window manager: WM_PROTOCOLS with WM_DELETE_WINDOW.
void sendCloseRequest(Display* display, Window window);

} // namespace x11windows

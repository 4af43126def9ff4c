#pragma once
// What the end-to-end tests and the benchmarks ask of a program's top-level windows through
// the X server, as a window manager would: whose window it is, its title, whether it has
// drawn, and the close request.

#include <X11/Xlib.h>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace x11windows {

// The window's owner by _NET_WM_PID.
std::optional<long> processOf(Display* display, Window window);
// The title as a window manager reads it: _NET_WM_NAME, else WM_NAME.
std::string titleOf(Display* display, Window window);
// One image of _NET_WM_ICON, the window's icon as docks and task switchers draw it: its size
// and its pixels as ARGB, row by row.
struct WindowIconImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
std::vector<WindowIconImage> iconsOf(Display* display, Window window);
// WM_CLASS: the instance and class names that docks match to a desktop entry's StartupWMClass.
std::pair<std::string, std::string> classOf(Display* display, Window window);
// Whether anything but the unpainted black of a new window shows in its top-left corner.
bool hasDrawn(Display* display, Window window);
// The close request of a window manager: WM_PROTOCOLS with WM_DELETE_WINDOW.
void sendCloseRequest(Display* display, Window window);

} // namespace x11windows

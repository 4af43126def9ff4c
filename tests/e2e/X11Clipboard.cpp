/*
 * Fetches copied text through the X selection protocol, using an unmapped window as both
 * placeholder owner and receiver. takeClipboard comes before the copy under test;
 * awaitTextOfNewOwner then waits for a different owner, asks it for UTF-8 and reads the answer
 * from a property on the window. Without the first call, an earlier owner's text would be accepted
 * at once.
 */
#include "X11Clipboard.h"

#include <X11/Xatom.h>
#include <climits>
#include <thread>

namespace x11clipboard {

namespace {

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

} // namespace

ClipboardReader::ClipboardReader(Display* display)
    : display_(display)
    , window_(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)) {}

ClipboardReader::~ClipboardReader() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
}

void ClipboardReader::takeClipboard() {
    XSetSelectionOwner(display_, atom(display_, "CLIPBOARD"), window_, CurrentTime);
    // Waits until the server has handled the change, so a copy triggered after this call cannot be
    // overtaken by it.
    XSync(display_, False);
}

std::optional<std::string> ClipboardReader::awaitTextOfNewOwner(std::chrono::milliseconds timeout) {
    // One deadline covers both waits: if the new owner appears after 300 of 1000 ms, 700 ms are
    // left for its answer.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const Atom clipboard = atom(display_, "CLIPBOARD");
    const auto pause = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    for (;;) {
        const Window owner = XGetSelectionOwner(display_, clipboard);
        if (owner != None && owner != window_)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        pause();
    }

    const Atom property = atom(display_, "NORVAX_TEST_CLIPBOARD");
    XConvertSelection(display_, clipboard, atom(display_, "UTF8_STRING"), property, window_,
                      CurrentTime);
    XFlush(display_);
    XEvent event;
    while (!XCheckTypedWindowEvent(display_, window_, SelectionNotify, &event)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        pause();
    }
    // The owner answers with no property when it cannot supply the text as UTF-8.
    if (event.xselection.property == None)
        return std::nullopt;

    Atom type = None;
    int format = 0;
    unsigned long length = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // A card's log comes in one piece; the incremental transfer (INCR) that an owner uses
    // for very large texts is not followed and reads as no text.
    if (XGetWindowProperty(display_, window_, property, 0, LONG_MAX / 4, True, AnyPropertyType,
                           &type, &format, &length, &remaining, &data) != Success)
        return std::nullopt;
    std::optional<std::string> text;
    // Only with format 8 does length count bytes. An empty text gives an empty string, which
    // differs from no text.
    if (type == atom(display_, "UTF8_STRING") && format == 8)
        text.emplace(reinterpret_cast<const char*>(data), length);
    if (data)
        XFree(data);
    return text;
}

} // namespace x11clipboard

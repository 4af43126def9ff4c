/*
 * Reads a window's properties, class hint and corner pixels over the caller's Xlib connection, and
 * sends it one client message. Process id, title and icons come through WindowProperty, which owns
 * the server's reply until the function returns, so results are copied out first. Nothing is kept
 * between calls.
 */
#include "harness/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace x11windows {

namespace {

// One property of a window as the X server answers it, freed with the object.
class WindowProperty {
public:
    // The length counts 32-bit units. A missing property, or one of another type, also answers
    // Success but with no items, so callers check more than data.
    WindowProperty(Display* display, Window window, Atom name, long length, Atom requestedType) {
        unsigned long remaining = 0;
        if (XGetWindowProperty(display, window, name, 0, length, False, requestedType, &type,
                               &format, &count, &remaining, &data) != Success)
            data = nullptr;
    }
    ~WindowProperty() {
        if (data)
            XFree(data);
    }
    WindowProperty(const WindowProperty&) = delete;
    WindowProperty& operator=(const WindowProperty&) = delete;

    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
};

} // namespace

std::optional<long> processOf(Display* display, Window window) {
    const WindowProperty pid(display, window, XInternAtom(display, "_NET_WM_PID", False), 1,
                             XA_CARDINAL);
    // Xlib stores format 32 items as C longs, eight bytes each on 64-bit Linux.
    if (pid.data && pid.count == 1 && pid.format == 32)
        return *reinterpret_cast<const long*>(pid.data);
    return std::nullopt;
}

std::string titleOf(Display* display, Window window) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const WindowProperty netWmName(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                                   1024, utf8);
    // A name of another type falls through to WM_NAME; one of the right type wins even when empty,
    // cut at 4096 bytes.
    if (netWmName.data && netWmName.type == utf8)
        return std::string(reinterpret_cast<const char*>(netWmName.data), netWmName.count);
    std::string title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

std::vector<WindowIconImage> iconsOf(Display* display, Window window) {
    // Longs of 32 bits each on the wire, as Xlib hands format 32 to a client.
    const WindowProperty icon(display, window, XInternAtom(display, "_NET_WM_ICON", False), 1 << 22,
                              XA_CARDINAL);
    std::vector<WindowIconImage> images;
    if (!icon.data || icon.format != 32)
        return images;
    const auto* values = reinterpret_cast<const unsigned long*>(icon.data);
    for (unsigned long at = 0; at + 2 <= icon.count;) {
        WindowIconImage image;
        image.width = static_cast<int>(values[at]);
        image.height = static_cast<int>(values[at + 1]);
        const unsigned long size =
            static_cast<unsigned long>(image.width) * static_cast<unsigned long>(image.height);
        at += 2;
        // The loop condition keeps at within count, so the subtraction cannot wrap. With 8 values,
        // a 2x2 image leaves at = 6; a following 1x1 header then has 0 pixels left, and only the
        // first image is returned.
        if (size > icon.count - at)
            break;
        for (unsigned long i = 0; i < size; ++i)
            image.pixels.push_back(static_cast<uint32_t>(values[at + i]));
        at += size;
        images.push_back(std::move(image));
    }
    return images;
}

std::pair<std::string, std::string> classOf(Display* display, Window window) {
    XClassHint hint{};
    std::pair<std::string, std::string> names;
    if (XGetClassHint(display, window, &hint)) {
        names = {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return names;
}

// The window must be viewable and at least 8x8, or the server answers BadMatch. One non-zero pixel
// is enough; a corner painted black counts as undrawn.
bool hasDrawn(Display* display, Window window) {
    XImage* image = XGetImage(display, window, 0, 0, 8, 8, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool drawn = false;
    for (int y = 0; y < 8 && !drawn; ++y)
        for (int x = 0; x < 8 && !drawn; ++x)
            drawn = XGetPixel(image, x, y) != 0;
    XDestroyImage(image);
    return drawn;
}

void sendCloseRequest(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty mask the event goes to the client that created the window. XSync waits for the
    // server to process it, not for the window to close.
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

} // namespace x11windows

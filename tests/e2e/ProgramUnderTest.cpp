#include "ProgramUnderTest.h"

#include <QFile>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The window's title as the window manager reads it: _NET_WM_NAME, else WM_NAME.
std::string titleOf(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    std::string title;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count,
                           &remaining, &data) == Success &&
        data && type == utf8) {
        title.assign(reinterpret_cast<const char*>(data), count);
    } else {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    if (data)
        XFree(data);
    return title;
}

std::optional<long> processOf(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    std::optional<long> pid;
    if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data) == Success &&
        data && count == 1 && format == 32)
        pid = *reinterpret_cast<const long*>(data);
    if (data)
        XFree(data);
    return pid;
}

// Mapped top-level windows of the process, bottom first.
std::vector<Window> mappedWindowsOf(Display* display, long pid) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return {};
    std::vector<Window> mapped;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        const std::optional<long> owner = processOf(display, children[i]);
        if (owner && *owner == pid)
            mapped.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return mapped;
}

std::optional<Window> findWindow(Display* display, long pid, const std::string& title) {
    for (Window window : mappedWindowsOf(display, pid))
        if (titleOf(display, window) == title)
            return window;
    return std::nullopt;
}

// Whether anything but the unpainted black of a new window shows in its top-left corner.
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

// The program's windows come and go while the test lists and reads them (a list's popup
// closes): a request about a window that has just gone fails, which is no fault of the test.
// Xlib's default handler would end the test process instead; other errors are told and the
// test's own checks fail on what follows from them.
int ignoreGoneWindows(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable ||
        error->error_code == BadMatch)
        return 0;
    char text[256] = {};
    XGetErrorText(error->display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s\n", text);
    return 0;
}

} // namespace

ProgramUnderTest::ProgramUnderTest(const QString& program, const QString& display,
                                   const QProcessEnvironment& variables) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    // Only read by sanitizer builds, whose exit code must tell of the program's own leaks.
    QString leakOptions = environment.value(QStringLiteral("LSAN_OPTIONS"));
    if (!leakOptions.isEmpty())
        leakOptions += ':';
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       leakOptions + QStringLiteral("suppressions=" NORVAX_LSAN_SUPPRESSIONS
                                                    ":print_suppressions=0"));
    environment.insert(variables);
    process_.setProcessEnvironment(environment);
    process_.setProgram(program);
    if (!outputDirectory_.isValid())
        throw std::runtime_error("cannot make a directory for the program's output");
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(outputDirectory_.filePath(QStringLiteral("stderr.txt")));
    process_.start();
    if (!process_.waitForStarted(30000))
        throw std::runtime_error("cannot start " + program.toStdString());

    // A loaded server may refuse a connection for a moment (the program connects at the same
    // time); it is ready, as XvfbDisplay made sure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(display_ = XOpenDisplay(display.toLocal8Bit().constData()))) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("cannot open display " + display.toStdString());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XSetErrorHandler(ignoreGoneWindows);
}

ProgramUnderTest::~ProgramUnderTest() {
    if (running()) {
        process_.kill();
        process_.waitForFinished(10000);
    }
    if (display_)
        XCloseDisplay(display_);
}

bool ProgramUnderTest::waitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const long pid = static_cast<long>(process_.processId());
    while (std::chrono::steady_clock::now() < deadline && running()) {
        if (const std::optional<Window> found = findWindow(display_, pid, title)) {
            window_ = *found;
            // Mapped is not yet ready: input sent before the program has taken the mapping
            // in may be dropped. Its first drawing comes after that.
            if (hasDrawn(display_, window_))
                return true;
        }
        // Also notices the program's end.
        process_.waitForFinished(50);
    }
    return false;
}

bool ProgramUnderTest::waitForMappedWindows(int count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const long pid = static_cast<long>(process_.processId());
    while (running()) {
        if (mappedWindowsOf(display_, pid).size() == static_cast<std::size_t>(count))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        process_.waitForFinished(20);
    }
    return false;
}

std::string ProgramUnderTest::windowTitle() const {
    return titleOf(display_, window_);
}

QSize ProgramUnderTest::windowSize() const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window_, &attributes))
        return {};
    return {attributes.width, attributes.height};
}

QPoint ProgramUnderTest::windowPosition() const {
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &rootX, &rootY,
                          &child);
    return {rootX, rootY};
}

void ProgramUnderTest::clickAt(int x, int y) {
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &rootX, &rootY,
                          &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
    XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
    XSync(display_, False);
}

void ProgramUnderTest::focusWindow() {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
}

void ProgramUnderTest::pressKey(unsigned long keySymbol) {
    const KeyCode code = XKeysymToKeycode(display_, keySymbol);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}

void ProgramUnderTest::requestClose() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &event);
    XSync(display_, False);
}

std::optional<int> ProgramUnderTest::waitForExit(std::chrono::milliseconds timeout) {
    if (running() && !process_.waitForFinished(static_cast<int>(timeout.count())))
        return std::nullopt;
    if (process_.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_.exitCode();
}

QByteArray ProgramUnderTest::standardError() const {
    QFile file(outputDirectory_.filePath(QStringLiteral("stderr.txt")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

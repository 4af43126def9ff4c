/*
 * Runs the program as a child process and acts on it through a second connection to the same X
 * display. The constructor starts the process and opens the connection; waitForWindow then finds
 * the window by process id and title and stores it in window_, which the queries, clicks, focus
 * and close request all use, so it has to succeed before them. Input goes through the XTest
 * extension to the server, as if from real devices, so keys reach whatever holds the focus. Waits
 * poll the display and the process together, so most end early when the program does.
 */
#include "ProgramUnderTest.h"

#include "X11Clipboard.h"
#include "harness/X11Windows.h"

#include <QFile>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using x11windows::hasDrawn;
using x11windows::processOf;
using x11windows::titleOf;

// Mapped top-level windows of the process, bottom first.
std::vector<Window> mappedWindowsOf(Display* display, long pid) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The children of the root come in stacking order, bottom first, and the result keeps that
    // order.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return {};
    std::vector<Window> mapped;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A window may vanish between the listing and this call, which then returns 0; such a
        // window is passed over like one that is not viewable.
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        const std::optional<long> owner = processOf(display, children[i]);
        if (owner && *owner == pid)
            mapped.push_back(children[i]);
    }
    // Xlib allocated the list, and it is null when the root has no children.
    if (children)
        XFree(children);
    return mapped;
}

std::optional<Window> findWindow(Display* display, long pid, const std::string& title) {
    // When several windows share the title, the bottommost is taken.
    for (Window window : mappedWindowsOf(display, pid))
        if (titleOf(display, window) == title)
            return window;
    return std::nullopt;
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
    // The options form one list with colons between them: a caller's "a=1" becomes
    // "a=1:suppressions=...", while an empty value gets no leading colon.
    if (!leakOptions.isEmpty())
        leakOptions += ':';
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       leakOptions + QStringLiteral("suppressions=" NORVAX_LSAN_SUPPRESSIONS
                                                    ":print_suppressions=0"));
    // Inserted last, so a variable given by the test replaces one of the same name set above.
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
    // Xlib keeps one error handler for the whole process, so this one also serves the test's other
    // connections and stays in place after this object is gone.
    XSetErrorHandler(ignoreGoneWindows);
}

ProgramUnderTest::~ProgramUnderTest() {
    // A test that stops early leaves the program running; it is ended here so that it does not
    // outlive the test.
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
            // Stored before the drawing check, so window_ may be set even when the wait ends with
            // false. Each pass looks the window up anew, and a later match replaces it.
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
        // Looked at after the count, so even a timeout of zero gets one check.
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
    // A window that is gone gives the default QSize, which is invalid.
    if (!XGetWindowAttributes(display_, window_, &attributes))
        return {};
    return {attributes.width, attributes.height};
}

std::vector<ProgramUnderTest::Icon> ProgramUnderTest::windowIcons() const {
    std::vector<x11windows::WindowIconImage> images = x11windows::iconsOf(display_, window_);
    // 500 tries with 20 ms between them make up the 10 s.
    for (int tries = 0; images.empty() && tries < 500; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        images = x11windows::iconsOf(display_, window_);
    }
    std::vector<Icon> icons;
    for (x11windows::WindowIconImage& image : images)
        icons.push_back({image.width, image.height, std::move(image.pixels)});
    return icons;
}

std::pair<std::string, std::string> ProgramUnderTest::windowClass() const {
    return x11windows::classOf(display_, window_);
}

QPoint ProgramUnderTest::windowPosition() const {
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    // Translates the window's own 0, 0 to the root, as the position among its attributes would be
    // relative to its parent.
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
    // XTest takes screen coordinates: 10, 20 in a window at 100, 50 becomes 110, 70. The motion
    // must come first, since a button event carries no position and acts where the pointer is.
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
    XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
    // Returns once the server has processed the events, which does not mean that the program has
    // handled them.
    XSync(display_, False);
}

void ProgramUnderTest::focusWindow() {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
}

void ProgramUnderTest::pressKey(unsigned long keySymbol) {
    // No modifier is pressed along with it, so a symbol that needs Shift would arrive as the plain
    // one of its key.
    const KeyCode code = XKeysymToKeycode(display_, keySymbol);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}

void ProgramUnderTest::pressKeyWith(unsigned long modifierSymbol, unsigned long keySymbol) {
    const KeyCode modifier = XKeysymToKeycode(display_, modifierSymbol);
    const KeyCode key = XKeysymToKeycode(display_, keySymbol);
    XTestFakeKeyEvent(display_, modifier, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    // Released last, so that the key goes both down and up with the modifier held.
    XTestFakeKeyEvent(display_, modifier, False, CurrentTime);
    XSync(display_, False);
}

std::optional<std::string> ProgramUnderTest::copyAllTextAt(QPoint point,
                                                           std::chrono::milliseconds timeout) {
    // The clipboard is the test's own until the program copies, so no earlier copy is read.
    x11clipboard::ClipboardReader clipboard(display_);
    clipboard.takeClipboard();
    clickAt(point);
    pressKeyWith(XK_Control_L, XK_a);
    pressKeyWith(XK_Control_L, XK_c);
    return clipboard.awaitTextOfNewOwner(timeout);
}

bool ProgramUnderTest::selectListEntry(QPoint list, int entries,
                                       std::chrono::milliseconds timeout) {
    clickAt(list);
    // Two windows are the main one and the popup, so no other window of the program may be open
    // when this is called.
    if (!waitForMappedWindows(2, timeout))
        return false;
    pressKey(XK_Escape);
    if (!waitForMappedWindows(1, timeout))
        return false;
    // The sign picks the direction: -2 sends Up twice, and 0 sends no key but still opens and
    // closes the popup.
    for (int entry = 0; entry < std::abs(entries); ++entry)
        pressKey(entries > 0 ? XK_Down : XK_Up);
    // The keys have been sent, but the program may not have moved its selection yet.
    return true;
}

void ProgramUnderTest::requestClose() {
    x11windows::sendCloseRequest(display_, window_);
}

void ProgramUnderTest::sendSignal(int signalNumber) {
    ::kill(static_cast<pid_t>(process_.processId()), signalNumber);
}

std::optional<int> ProgramUnderTest::waitForExit(std::chrono::milliseconds timeout) {
    // A program that has already ended must skip the wait, because waitForFinished returns false
    // for it too, which would look like a timeout.
    if (running() && !process_.waitForFinished(static_cast<int>(timeout.count())))
        return std::nullopt;
    if (process_.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_.exitCode();
}

QByteArray ProgramUnderTest::standardError() const {
    QFile file(outputDirectory_.filePath(QStringLiteral("stderr.txt")));
    // Opened afresh on each call, so it gives what has been written up to now; a file that cannot
    // be opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

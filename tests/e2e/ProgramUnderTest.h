#pragma once
// The real program on an X display, driven from outside as a user and a window manager
// would: find its window, click into it, type, ask it to close, wait for it to end.

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay; // Xlib's Display, kept out of the tests' namespace with its macros

class ProgramUnderTest {
public:
    // Starts program with DISPLAY set to display and the given variables added.
    ProgramUnderTest(const QString& program, const QString& display,
                     const QProcessEnvironment& variables);
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    // Waits until the program has mapped a top-level window with this title; false when none
    // appeared in time or the program ended first.
    bool waitForWindow(const std::string& title,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Of the window found by waitForWindow.
    std::string windowTitle() const;
    QSize windowSize() const;
    // Top-left corner of the client area on the screen.
    QPoint windowPosition() const;
    // Its icon as a window manager reads it (_NET_WM_ICON): each image's size and its pixels
    // as ARGB, row by row, once the window has one (the program sets it right after its first
    // drawing; none within 10 s gives none); and its WM_CLASS, instance and class.
    struct Icon {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;
    };
    std::vector<Icon> windowIcons() const;
    std::pair<std::string, std::string> windowClass() const;

    // Waits until the program shows exactly count mapped top-level windows, its main window
    // and popups such as an open drop-down list; false when that does not come in time.
    bool waitForMappedWindows(int count,
                              std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Moves the pointer to x, y of the window's client area and clicks the left button.
    void clickAt(int x, int y);
    void clickAt(QPoint point) { clickAt(point.x(), point.y()); }
    // Gives the window the keyboard focus, as a window manager does on activation.
    void focusWindow();
    // Presses and releases the key of an X key symbol (XK_Tab, XK_Down, ...).
    void pressKey(unsigned long keySymbol);
    // Presses the modifier, then the key, and releases both (XK_Control_L, XK_c).
    void pressKeyWith(unsigned long modifierSymbol, unsigned long keySymbol);
    // Clicks at x, y of the window's client area into a text view, selects all its text and
    // copies it (Ctrl+A, Ctrl+C) as a user does; the text copied, or nothing when the
    // program put none on the clipboard in time.
    std::optional<std::string>
    copyAllTextAt(QPoint point, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Moves the selection of the drop-down list at list by entries (down when positive) from
    // the keyboard, as a user does: a click opens the list's popup and Escape closes it, which
    // leaves the keyboard focus on the list, then one arrow key per entry. Each step waits for
    // the popup to have opened or closed, as a key sent earlier would go to the popup or be
    // lost. False when the popup did not open or close within timeout.
    bool selectListEntry(QPoint list, int entries,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Sends the window manager's close request (WM_DELETE_WINDOW).
    void requestClose();
    // Sends the signal to the program, as kill(1) or a service manager does.
    void sendSignal(int signalNumber);

    // The exit code once the program has ended normally; nothing when it still runs after
    // timeout or was ended by a signal.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool running() const { return process_.state() != QProcess::NotRunning; }
    long processId() const { return static_cast<long>(process_.processId()); }
    // What the program wrote to standard error so far.
    QByteArray standardError() const;

private:
    // Standard error goes to a file, so however much the program writes it never blocks on
    // a full pipe while the test does something else.
    QTemporaryDir outputDirectory_;
    QProcess process_;
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};

#include "harness/XvfbDisplay.h"

#include "harness/ProcessStop.h"

#include <QFile>

#include <X11/Xlib.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto startTimeout = std::chrono::seconds(30);

// Reads the display number that Xvfb writes, with a line break, once it is ready.
std::string readDisplayNumber(int fd) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char c;
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0)
            break;
        if (c == '\n')
            return number;
        number += c;
    }
    return {};
}

} // namespace

XvfbDisplay::XvfbDisplay() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("cannot make a pipe for Xvfb");
    fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);

    // -displayfd makes the server take the first free display number and report it, so
    // tests running at once never race for one.
    server_.setProgram(QStringLiteral("Xvfb"));
    server_.setArguments({QStringLiteral("-displayfd"), QString::number(pipeFds[1]),
                          QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")});
    // It reports each display number it finds taken on standard error; noise unless it fails.
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.setStandardErrorFile(logDirectory_.filePath(QStringLiteral("xvfb.log")));
    server_.start();
    const bool started = server_.waitForStarted(30000);
    close(pipeFds[1]);
    const std::string number = started ? readDisplayNumber(pipeFds[0]) : std::string();
    close(pipeFds[0]);
    if (number.empty())
        fail("Xvfb did not start");
    name_ = QStringLiteral(":") + QString::fromStdString(number);

    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Display* display = XOpenDisplay(name_.toLocal8Bit().constData())) {
            XCloseDisplay(display);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fail("Xvfb does not accept clients on " + name_.toStdString());
}

void XvfbDisplay::fail(const std::string& reason) {
    server_.kill();
    server_.waitForFinished(5000);
    QFile log(logDirectory_.filePath(QStringLiteral("xvfb.log")));
    const QByteArray output = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    throw std::runtime_error(reason + ": " + output.trimmed().toStdString());
}

XvfbDisplay::~XvfbDisplay() {
    stopProcess(server_);
}

#pragma once
// A private X display for one test: an Xvfb server on a display number that it picks itself
// among the free ones, stopped with the object.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <string>

class XvfbDisplay {
public:
    // Starts the server and waits until it accepts clients; throws std::runtime_error when it
    // cannot be started.
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // The value for DISPLAY, such as ":12".
    const QString& name() const { return name_; }

private:
    [[noreturn]] void fail(const std::string& reason);

    QTemporaryDir logDirectory_; // the server's standard error, shown only when it fails
    QProcess server_;
    QString name_;
};

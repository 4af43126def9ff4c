#pragma once
// A private accessibility bus, as a desktop session has one for assistive technology: a
// session bus of its own, and at-spi-bus-launcher on it, which starts the accessibility bus
// that Qt's bridge and AT-SPI clients meet on. Both stop with the object. environment() holds
// what a program needs to take part: the bus addresses, and Qt's accessibility switched on.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <string>

class AccessibilityBus {
public:
    // Starts both and waits until the accessibility bus answers; throws std::runtime_error
    // when that fails. No X display is involved: programs on any display find the bus through
    // the session bus.
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    const QString& sessionBusAddress() const { return sessionAddress_; }
    const QString& accessibilityBusAddress() const { return accessibilityAddress_; }
    // DBUS_SESSION_BUS_ADDRESS and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. Not AT_SPI_BUS_ADDRESS:
    // with it, Qt's bridge connects but never becomes active; it finds the bus through the
    // session bus as in a desktop session.
    QProcessEnvironment environment() const;
    // Puts the same into this process's environment, for an application or client in it.
    void enterIntoThisProcess() const;

private:
    [[noreturn]] void fail(const std::string& reason);

    // The daemons' standard error, shown only when they fail, and the accessibility bus's
    // socket.
    QTemporaryDir logDirectory_;
    QProcess sessionBus_;
    QProcess launcher_;
    QString sessionAddress_;
    QString accessibilityAddress_;
};

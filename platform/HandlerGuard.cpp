/*
 * Runs event handlers behind a catch of every C++ exception and passes the message to one
 * replaceable box function shared by the whole process.
 */
#include "platform/HandlerGuard.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <utility>

namespace HandlerGuard {
namespace {

void showStandardErrorBox(const QString& message) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), message);
}

ErrorBox& currentErrorBox() {
    static ErrorBox box = showStandardErrorBox;
    return box;
}

} // namespace

void runHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        currentErrorBox()(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        currentErrorBox()(QStringLiteral("Unknown error"));
    }
}

ErrorBox setErrorBox(ErrorBox box) {
    // The old box is moved out to the caller, who can pass it back to restore it.
    return std::exchange(currentErrorBox(), std::move(box));
}

} // namespace HandlerGuard

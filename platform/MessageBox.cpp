/*
 * Sends each request for a modal box through one replaceable function, which starts out as a real
 * QMessageBox over the active window.
 */
#include "platform/MessageBox.h"

#include <QApplication>
#include <utility>

namespace MessageBox {
namespace {

QMessageBox::StandardButton showModalBox(const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons) {
    QMessageBox box(QMessageBox::NoIcon, title, text, buttons, QApplication::activeWindow());
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Built at first use, so setBox may come before the first show and both reach the same function.
Box& currentBox() {
    static Box box = showModalBox;
    return box;
}

} // namespace

QMessageBox::StandardButton show(const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons) {
    return currentBox()(title, text, buttons);
}

Box setBox(Box box) {
    return std::exchange(currentBox(), std::move(box));
}

} // namespace MessageBox

#pragma once
// The modal message box. Tests replace the box, not the logic that asks for it.

#include <QMessageBox>
#include <QString>
#include <functional>

// windows.h, which tests on Windows include, names its function so by a macro.
#undef MessageBox

namespace MessageBox {

// Shows a modal box without an icon and returns the button pressed.
QMessageBox::StandardButton show(const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons);

using Box = std::function<QMessageBox::StandardButton(const QString& title, const QString& text,
                                                      QMessageBox::StandardButtons buttons)>;
Box setBox(Box box); // returns the old one

} // namespace MessageBox

#pragma once
// A fresh window for each test, over a simulated rack the test describes. The message box and
// the error box are replaced by recorders, so no box blocks a test and each one shown can be
// checked. Cards is global: every window's FormCreate fills it anew.

#include "app/MainUnit.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "simrack/control/RackControl.h"
#include "support/DriverTrace.h"

#include <QMessageBox>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

struct ShownMessageBox {
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

class MainFormFixture : public ::testing::Test {
protected:
    MainFormFixture();
    ~MainFormFixture() override;

    // Installs the rack, empties the card table and builds a new window, which runs
    // FormCreate. The window is not shown; call show() for tests of geometry or focus.
    // fault, when given, runs once the rack is installed, to make its driver misbehave.
    TMainForm& startWindow(const simrack::RackDescription& rack,
                           const std::function<void()>& fault = {});
    TMainForm& window() const { return *window_; }
    // Destroys the window as close-down does, once every worker the test left behind has
    // ended; later startWindow calls build a new one.
    void destroyWindow();
    // The process's thread count once the window was built, before any worker started.
    std::size_t threadsWithoutWorkers() const { return threadsWithoutWorkers_; }

    // The driver calls made since startWindow began building the window.
    std::vector<TracedCall> driverCallsSinceStart() const;

    // Selects entry index of CardCombo as a user does, from the keyboard, which fires the
    // list's change event.
    void selectCardAsUser(int index);

    // Boxes shown since the fixture was made, oldest first.
    std::vector<ShownMessageBox> messageBoxes;
    std::vector<QString> errorBoxes;
    // The button the recorded message box answers with.
    QMessageBox::StandardButton messageBoxAnswer = QMessageBox::Ok;
    // Runs inside the recorded message box, e.g. to make it throw.
    std::function<void()> insideMessageBox;

private:
    std::unique_ptr<TMainForm> window_;
    std::size_t traceCallsBeforeStart_ = 0;
    std::size_t threadsWithoutWorkers_ = 0;
    MessageBox::Box previousBox_;
    HandlerGuard::ErrorBox previousErrorBox_;
};

// The file that the widget tests' main has the rack trace every driver call into.
void setDriverTracePath(const std::string& path);
std::vector<TracedCall> driverTrace();

// The card's log as the card table holds it.
const std::string& cardLog(int card);
// The messages appended to card's log after its first `from` characters, oldest first.
std::vector<std::string> messagesSince(int card, std::size_t from);
// What the log view shows.
QString shownLog(const TMainForm& form);

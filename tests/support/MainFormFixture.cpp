#include "MainFormFixture.h"

#include "EventPump.h"
#include "ThreadCount.h"
#include "Workers.h"
#include "harness/LogMessages.h"

#include <QTest>
#include <algorithm>

namespace {

std::string& tracePath() {
    static std::string path;
    return path;
}

} // namespace

void setDriverTracePath(const std::string& path) {
    tracePath() = path;
}

std::vector<TracedCall> driverTrace() {
    return readDriverTrace(tracePath());
}

MainFormFixture::MainFormFixture() {
    previousBox_ = MessageBox::setBox(
        [this](const QString& title, const QString& text, QMessageBox::StandardButtons buttons) {
            messageBoxes.push_back({title, text, buttons});
            if (insideMessageBox)
                insideMessageBox();
            return messageBoxAnswer;
        });
    previousErrorBox_ = HandlerGuard::setErrorBox(
        [this](const QString& message) { errorBoxes.push_back(message); });
}

MainFormFixture::~MainFormFixture() {
    destroyWindow();
    MessageBox::setBox(std::move(previousBox_));
    HandlerGuard::setErrorBox(std::move(previousErrorBox_));
}

TMainForm& MainFormFixture::startWindow(const simrack::RackDescription& rack,
                                        const std::function<void()>& fault) {
    destroyWindow();
    simrack::installRack(rack);
    if (fault)
        fault();
    traceCallsBeforeStart_ = driverTrace().size();
    window_ = std::make_unique<TMainForm>();
    threadsWithoutWorkers_ = processThreadCount();
    return *window_;
}

void MainFormFixture::destroyWindow() {
    if (!window_)
        return;
    // A worker the test left behind would report to a window that is gone; each one ends
    // first, its last report still running against this window.
    if (!workers::endEveryWorker(promptBound, threadsWithoutWorkers_))
        ADD_FAILURE() << "a worker the test started did not end";
    window_.reset();
    // Events still queued for the old window's controls go with it.
    pumpPendingEvents();
    Cards.clear();
}

std::vector<TracedCall> MainFormFixture::driverCallsSinceStart() const {
    std::vector<TracedCall> calls = driverTrace();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(
                                                   std::min(traceCallsBeforeStart_, calls.size())));
    return calls;
}

void MainFormFixture::selectCardAsUser(int index) {
    QComboBox* combo = window().CardCombo;
    ASSERT_GE(index, 0);
    ASSERT_LT(index, combo->count());
    // Each key press selects the neighbouring entry and fires the change event, as a user's
    // choice from the keyboard does.
    while (combo->currentIndex() > index)
        QTest::keyClick(combo, Qt::Key_Up);
    while (combo->currentIndex() < index)
        QTest::keyClick(combo, Qt::Key_Down);
}

const std::string& cardLog(int card) {
    return Cards.at(static_cast<std::size_t>(card)).Log;
}

std::vector<std::string> messagesSince(int card, std::size_t from) {
    const std::string_view log = cardLog(card);
    return logmessages::messagesOf(log.substr(std::min(from, log.size())));
}

QString shownLog(const TMainForm& form) {
    return form.LogMemo->toPlainText();
}

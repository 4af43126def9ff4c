#include "app/MainUnit.h"

#include "app/MainFormAccessible.h"
#include "driver/NORVAX.h"
#include "platform/AccessibleFactory.h"
#include "platform/HandlerGuard.h"
#include "platform/TPanel.h"

#include <QCloseEvent>

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent) {
    // Set before any control exists: whatever runs from here on may reach the window.
    MainForm = this;
    installAccessibleFactory<TMainForm, MainFormAccessible>();
    buildControls();
    bindHandlers();
    HandlerGuard::runHandler([this] { FormCreate(this); });
}

TMainForm::~TMainForm() {
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool CanClose = true;
    HandlerGuard::runHandler([this, &CanClose] { FormCloseQuery(this, CanClose); });
    if (CanClose) {
        event->accept();
        emit closeAccepted();
    } else {
        event->ignore();
    }
}

void TMainForm::FormCloseQuery(QObject*, bool&) {
    // The count is asked anew: every pending request the library knows of must end. A worker
    // whose report is queued has no request now; it stays in its hand-over, as no report runs
    // once the close is accepted (see runUntilClosed), so it never waits again.
    const uint32_t cardCount = reportedCardCount();
    for (uint32_t card = 0; card < cardCount; ++card)
        AbortRequest(card);
}

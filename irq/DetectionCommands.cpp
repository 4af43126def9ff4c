// The detection commands: start a worker on the selected card, or abort its pending request.

#include "app/MainUnit.h"
#include "driver/NORVAX.h"
#include "irq/IRQThreadUnit.h"

namespace {

// Started and let go: the worker reports by itself and frees itself when it ends.
void startIRQThread(int32_t card, int32_t cosGroups) {
    auto* worker = new TIRQThread;
    worker->COSGroups = cosGroups;
    worker->CardIndex = card;
    worker->Start();
}

} // namespace

void TMainForm::GenIRQButtonClick(QObject*) {
    const int32_t card = CardCombo->currentIndex();
    startIRQThread(card, 0);
    AddLog(card, "Detecting generic IRQs; generate IRQs to see this sample count them. Press "
                 "\"Abort IRQ Detect\" to cancel when done.");
}

void TMainForm::COSIRQButtonClick(QObject*) {
    const int32_t card = CardCombo->currentIndex();
    startIRQThread(card, Cards.at(static_cast<std::size_t>(card)).COSGroups);
    AddLog(card, "Detecting COS IRQs; change the input data to see the COS data update. Press "
                 "\"Abort IRQ Detect\" to cancel when done.");
}

void TMainForm::AbortButtonClick(QObject*) {
    const int32_t card = CardCombo->currentIndex();
    if (AbortRequest(static_cast<uint32_t>(card)) != 0)
        AddLog(card, "Aborting IRQ detection...");
    else
        AddLog(card, "No IRQ request to abort.");
}

#include "irq/IRQThreadUnit.h"

#include "app/MainUnit.h"
#include "driver/LastError.h"
#include "driver/NORVAX.h"

#include <functional>

// The driver takes the buffer as groups * 3 consecutive bytes.
static_assert(sizeof(TCOSGroup) == 3);

TIRQThread::TIRQThread() {
    // Nothing keeps a reference to a started worker, so it reclaims itself.
    FreeOnTerminate = true;
}

void TIRQThread::Execute() {
    Buffer.resize(static_cast<std::size_t>(COSGroups));
    const std::function<void()> reportIRQ = [this] {
        ReportIRQ();
    };
    // Each report has run before the next wait begins, so the buffer it reads stays as the
    // driver left it.
    while (WaitStep() != 0)
        Synchronize(reportIRQ);
    ErrorCode = GetLastError();
    Synchronize([this] { ReportEnd(); });
}

uint32_t TIRQThread::WaitStep() {
    const auto card = static_cast<uint32_t>(CardIndex);
    if (COSGroups != 0)
        return COSWaitForIRQ(card, static_cast<uint32_t>(COSGroups), Buffer.data()->data());
    return WaitForIRQ(card);
}

void TIRQThread::ReportIRQ() {
    if (COSGroups != 0)
        MainForm->SetCOSData(CardIndex, Buffer); // the card keeps a copy of its own
    else
        MainForm->CountIRQ(CardIndex);
}

void TIRQThread::ReportEnd() {
    switch (ErrorCode) {
    case NORVAX_ERROR_ABORTED:
        MainForm->AddLog(CardIndex, "IRQ request aborted.");
        break;
    case NORVAX_ERROR_PENDING:
        MainForm->AddLog(
            CardIndex, "Error: this card already has a pending IRQ request. IRQ request aborted.");
        break;
    default:
        MainForm->AddLog(CardIndex, "Some error occurred in the driver. IRQ request aborted.");
        break;
    }
}
